#pragma once
// A chat panel's surroundings for tests: a real assistant on scripted model sessions, the real model-file
// service (against a loopback server when a test downloads), a notch model on a clock the test advances, and a
// file opener that records instead of opening.
#include "agent/AgentService.h"
#include "agent/AgentTestSupport.h"
#include "agent/ui/AgentView.h"
#include "agent/ui/AgentViewContext.h"
#include "model/LLMService.h"
#include "notch/NotchModel.h"
#include "overlay/PerformanceManager.h"
#include "platform/AppPaths.h"
#include "platform/Scheduler.h"
#include "settings/AppSettings.h"
#include "support/AppFakes.h"
#include "support/HttpServer.h"
#include "support/TinyGguf.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace orvanta::agent::ui::test {

using orvanta::agent::test::MemoryOverride;

// A model host on loopback: the model file stalls halfway through, is not found, or comes whole.
struct LoopbackModelHost {
    enum class Mode { stalls, missing, whole };
    std::atomic<Mode> mode{Mode::stalls};
    const QByteArray body = orvanta::test::tinyGgufBytes(); // the service keeps only a whole GGUF
    orvanta::test::HttpServer server{[this](const orvanta::test::HttpRequest&) {
        if (mode == Mode::missing)
            return orvanta::test::HttpResponse::notFound();
        orvanta::test::HttpResponse r;
        r.body = body;
        r.writeSize = 16 * 1024;
        r.writeInterval = std::chrono::milliseconds(30);
        if (mode == Mode::stalls)
            r.stallAfter = 128 * 1024;
        return r;
    }};
};

class ChatFixture : public ::testing::Test {
  protected:
    ChatFixture() : performance(&lowPower, &clock) {
        qputenv("SHELL", "/bin/bash");
        // Each test starts without the settings or a model file another test of this process left.
        QDir(platform::applicationSupportPath()).removeRecursively();
        notch::NotchModel::Environment environment;
        environment.scheduler = &clock;
        environment.workspace = &workspace;
        environment.performanceManager = &performance;
        environment.mainScreenFrame = [this] { return screen; };
        notchModel = std::make_unique<notch::NotchModel>(nullptr, environment);
        script = std::make_shared<agent::test::Script>();
        modelFiles = std::make_shared<agent::test::FakeModelFiles>();
        AgentService::Dependencies deps;
        deps.sessionFactory = agent::test::scriptedFactory(script);
        deps.modelFiles = modelFiles;
        deps.terminals = std::make_shared<agent::test::FakeTerminals>();
        deps.toolFactory = [](AgentService&) { return std::vector<std::shared_ptr<AgentTool>>{}; };
        deps.machineInfo = &agent::test::testMachine;
        service = std::make_unique<AgentService>(std::move(deps));
        makeLLM({});
    }
    ~ChatFixture() override {
        views.clear();
        service.reset();
    }

    void makeLLM(const QUrl& host) {
        model::LLMServiceConfiguration configuration;
        if (host.isValid())
            configuration.modelHost = host;
        configuration.progressInterval = std::chrono::milliseconds(10);
        llm = std::make_unique<model::LLMService>(notchModel->appSettings(), configuration);
    }

    // The model file in place, as a finished download leaves it.
    void placeModelFile() {
        const QString path = llm->agentModelFilePath();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("GGUF") + QByteArray(64, '\0'));
        file.close();
        llm->checkAgentModelExistence();
        ASSERT_TRUE(llm->agentModelState().isUsable());
    }

    AgentViewContext context(bool popover = false) {
        AgentViewContext c;
        c.service = service.get();
        c.llm = llm.get();
        c.notchModel = notchModel.get();
        c.scheduler = &clock;
        c.openFile = [this](const QUrl& url) { openedFiles << url; };
        c.isInPopover = popover;
        return c;
    }

    AgentView* makeView(QSize size = QSize(970, 728), bool popover = false) {
        auto view = std::make_unique<AgentView>(context(popover));
        view->resize(size);
        views.push_back(std::move(view));
        return views.back().get();
    }

    // Shows the view and lets every due step run.
    void show(AgentView* view) {
        view->show();
        settle();
    }
    // Runs what is due and a few frames of the chat's list.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            clock.advance(1.0 / 60.0);
        }
    }

    void append(AgentMessagePtr message) { AgentServiceProbe::append(*service, std::move(message)); }

    // The widget drawn over the chat's dark background.
    static QImage grab(QWidget* widget) {
        QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(QColor(18, 18, 20));
        QPainter painter(&image);
        widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        return image;
    }
    // Saves a picture of the view when ORVANTA_UI_SNAPSHOTS names a folder.
    void snapshot(QWidget* widget, const QString& name) {
        settle();
        const QString folder = qEnvironmentVariable("ORVANTA_UI_SNAPSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        grab(widget).save(folder + u'/' + name + QStringLiteral(".png"));
    }

    platform::ManualScheduler clock;
    orvanta::test::FakeWorkspace workspace;
    orvanta::test::FakeLowPowerMode lowPower;
    overlay::PerformanceManager performance;
    std::optional<QRectF> screen = QRectF(0, 0, 1600, 1000);
    std::unique_ptr<notch::NotchModel> notchModel;
    std::shared_ptr<agent::test::Script> script;
    std::shared_ptr<agent::test::FakeModelFiles> modelFiles;
    std::unique_ptr<AgentService> service;
    std::unique_ptr<model::LLMService> llm;
    std::vector<std::unique_ptr<AgentView>> views;
    QList<QUrl> openedFiles;
};

} // namespace orvanta::agent::ui::test
