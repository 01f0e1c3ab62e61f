// The model status row shows what a model file says about itself as written: a file whose architecture is HTML
// is quoted by the download's error and by the assistant's load failure, and neither draws a heading or a link.
#include "settings/SettingsPageFixture.h"

#include "model/AIModelType.h"
#include "model/ModelLoadReports.h"
#include "platform/AppPaths.h"
#include "settings/page/ModelStatusRow.h"
#include "support/HttpServer.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gguf.h>

namespace orvanta::test {
namespace {

using settings::page::ModelStatusRow;
using Section = settings::page::NotchSettingsView::SettingsSection;
using State = orvanta::model::LLMService::State;

const QString markup = QStringLiteral("<h1 style='color:red'>Your model licence has expired</h1>"
                                      "<a href='https://evil.example/renew'>Renew now</a>");

// A GGUF of metadata alone whose architecture is `architecture`: llama.cpp refuses it and quotes the name.
QByteArray ggufWithArchitecture(const QString& architecture) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.gguf"));
    gguf_context* gguf = gguf_init_empty();
    gguf_set_val_str(gguf, "general.architecture", architecture.toStdString().c_str());
    const bool written = gguf_write_to_file(gguf, QFile::encodeName(path).constData(), false);
    gguf_free(gguf);
    QFile file(path);
    return written && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pixels of the label's area whose colour leans to red or to blue: a red heading or a link, where the row's
// caption is drawn in grey.
int tintedPixels(const QImage& image, const QRect& area) {
    int tinted = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int grey = std::min({c.red(), c.green(), c.blue()});
            tinted += c.red() - grey > 60 || c.blue() - grey > 60;
        }
    return tinted;
}

class ModelRowMarkup : public SettingsPageFixture {
  public:
    ModelStatusRow* row() { return view->sectionPage()->findChild<ModelStatusRow*>(); }
    QString modelsFolder() { return platform::applicationSupportPath() + QStringLiteral("Models/"); }
};

TEST_F(ModelRowMarkup, AFileThatQuotesMarkupIsShownAsWritten) {
    const QByteArray body = ggufWithArchitecture(markup);
    ASSERT_FALSE(body.isEmpty());
    HttpServer server;
    server.route(orvanta::model::downloadPath(orvanta::model::currentAIModelType()).toUtf8(), [&](const HttpRequest&) {
        HttpResponse r;
        r.body = body;
        return r;
    });
    orvanta::model::LLMService::Configuration configuration;
    configuration.modelHost = server.url();
    rebuild(configuration);
    open(Section::ai);
    ASSERT_TRUE(row());

    struct Case {
        const char* name;
        std::function<void()> trigger;
        QString lead;
    };
    const QString path = modelsFolder() + orvanta::model::fileName(orvanta::model::currentAIModelType());
    const Case cases[] = {
        {"the download's error",
         [&] {
             QTest::mouseClick(row()->control(QStringLiteral("download")), Qt::LeftButton);
             ASSERT_TRUE(QTest::qWaitFor([&] { return service->agentModelState().kind == State::Kind::error; },
                                         60000));
         },
         QStringLiteral("Error: ")},
        {"the assistant's load failure",
         [&] {
             QDir().mkpath(modelsFolder());
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(body);
             file.close();
             service->checkAgentModelExistence();
             ASSERT_TRUE(QTest::qWaitFor([&] { return service->agentModelState().isUsable(); }, 20000));
             orvanta::model::ModelLoadReports::instance().report(
                 path, QStringLiteral("unknown model architecture: '") + markup + QStringLiteral("'"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return !service->agentModelLoadError().isEmpty(); }, 20000));
         },
         QStringLiteral("Model failed to load: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.trigger();
        if (::testing::Test::HasFatalFailure())
            return;
        QApplication::processEvents();
        const QString shown = row()->shownText();
        EXPECT_TRUE(shown.startsWith(c.lead)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(markup)) << "the reason quotes the file: " << shown.toStdString();

        QLabel* caption = nullptr;
        for (QLabel* label : row()->findChildren<QLabel*>())
            if (label->text() == shown)
                caption = label;
        ASSERT_TRUE(caption);
        QImage picture(row()->size(), QImage::Format_ARGB32);
        picture.fill(QColor(30, 30, 30));
        row()->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren); // on the page's dark fill
        if (const QByteArray dir = qgetenv("ORVANTA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            picture.save(QDir(QString::fromLocal8Bit(dir))
                             .filePath(QStringLiteral("model-row-markup-%1.png").arg(&c - cases)));
            QTest::qWait(250); // past the page's cross-fade
            QImage page(view->size(), QImage::Format_ARGB32);
            page.fill(QColor(30, 30, 30));
            view->render(&page, QPoint(), QRegion(), QWidget::DrawChildren);
            page.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("page-%1.png").arg(&c - cases)));
        }
        // In the row's grey, its tags as text: no red heading, no blue link.
        EXPECT_EQ(caption->textFormat(), Qt::PlainText);
        const QRect area = QRect(caption->mapTo(row(), QPoint()), caption->size()) & picture.rect();
        EXPECT_EQ(tintedPixels(picture, area), 0);
        // However long the reason, the row's buttons stay on the page.
        QWidget* viewport = view->sectionPage()->parentWidget();
        for (QAbstractButton* button : row()->findChildren<QAbstractButton*>()) {
            if (button->isVisible()) {
                EXPECT_LE(button->mapTo(viewport, QPoint(button->width(), 0)).x(), viewport->width())
                    << button->objectName().toStdString();
            }
        }
    }
    QDir(modelsFolder()).removeRecursively();
}

} // namespace
} // namespace orvanta::test
