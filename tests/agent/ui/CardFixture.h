#pragma once
// Cards on their own: a rich content view of one payload, shown at a chat's width, beside a real assistant that
// runs this machine's tools on scripted model replies.
#include "ChatFixture.h"
#include "agent/tools/AgentTools.h"
#include "agent/ui/AgentRichContentView.h"

#include <QBoxLayout>

namespace orvanta::agent::ui::test {

class CardFixture : public ChatFixture {
  protected:
    CardFixture() {
        AgentService::Dependencies deps;
        deps.sessionFactory = agent::test::scriptedFactory(script);
        deps.modelFiles = modelFiles;
        deps.terminals = std::make_shared<agent::test::FakeTerminals>();
        deps.toolFactory = tools::agentToolFactory();
        deps.machineInfo = &agent::test::testMachine;
        service = std::make_unique<AgentService>(std::move(deps));
    }
    ~CardFixture() override {
        hosts.clear();
        service.reset();
    }

    // The view of `content` laid out at `width` and shown.
    AgentRichContentView* card(const AgentRichContent& content, const QUuid& messageId = QUuid::createUuid(),
                               int width = 600) {
        auto host = std::make_unique<QWidget>();
        auto* view = new AgentRichContentView(content, messageId, context(), host.get());
        host->resize(width, 800);
        QObject::connect(view, &AgentRichContentView::contentChanged, host.get(), [view, width] {
            view->setGeometry(0, 0, width, view->heightForWidth(width));
        });
        view->setGeometry(0, 0, width, view->heightForWidth(width));
        host->show();
        QApplication::processEvents();
        view->setGeometry(0, 0, width, view->heightForWidth(width));
        hosts.push_back(std::move(host));
        return view;
    }

    // Lays the card out again, as the message list does after contentChanged, until it asks for nothing more.
    static void relayout(AgentRichContentView* view) {
        bool asked = true;
        for (int pass = 0; asked && pass < 10; ++pass) {
            asked = false;
            const QMetaObject::Connection watch =
                QObject::connect(view, &AgentRichContentView::contentChanged, [&asked] { asked = true; });
            QApplication::processEvents();
            view->setGeometry(0, 0, view->width(), view->heightForWidth(view->width()));
            QApplication::processEvents();
            QObject::disconnect(watch);
        }
    }

    // Whether `w` is on screen (it and every parent up to the window).
    static bool shown(const QWidget* w) { return w && w->isVisible(); }

    std::vector<std::unique_ptr<QWidget>> hosts;
};

} // namespace orvanta::agent::ui::test
