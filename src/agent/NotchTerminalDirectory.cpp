/*
 * Answers the assistant's questions about terminal panes by searching the tabs of the notch model
 * afresh on each call, so no pane or widget is remembered here. Lookups by pane id go through the
 * tabs' pane trees, while the widget comes from the model's own map. The last function links the
 * other way, giving the model callbacks into the shared agent service.
 */
#include "agent/NotchTerminalDirectory.h"

#include "agent/AgentService.h"
#include "notch/NotchModel.h"
#include "terminal/NotchTerminal.h"
#include "terminal/PaneNode.h"
#include "terminal/TerminalSession.h"

namespace orvanta::agent {

notch::NotchModel& NotchTerminalDirectory::model() const {
    // A model passed to the constructor takes precedence over the global one and must outlive this
    // object, which holds a bare pointer.
    return m_model ? *m_model : notch::notchModel();
}

std::optional<QUuid> NotchTerminalDirectory::tabContainingPane(const QUuid& paneId) const {
    for (const terminal::TerminalSessionPtr& session : model().terminalSessions()) {
        if (terminal::findPane(paneId, session->rootPane()))
            return session->id();
    }
    return std::nullopt;
}

std::optional<AttachedPaneInfo> NotchTerminalDirectory::paneInfo(const QUuid& paneId) const {
    for (const terminal::TerminalSessionPtr& session : model().terminalSessions()) {
        if (const terminal::TerminalPanePtr pane = terminal::findPane(paneId, session->rootPane()))
            return AttachedPaneInfo{pane->cwd(), pane->currentCommand(), pane->lastCommand()};
    }
    return std::nullopt;
}

std::optional<QString> NotchTerminalDirectory::paneName(const QUuid& paneId) const {
    for (const terminal::TerminalSessionPtr& session : model().terminalSessions()) {
        if (terminal::findPane(paneId, session->rootPane()))
            return paneTitle(*session, paneId);
    }
    return std::nullopt;
}

// The number is the pane's current position, so it can change when panes are added or closed. The
// second of three panes named "build" gives "build (Pane 2)"; alone in its tab it gives "build".
QString paneTitle(const terminal::TerminalSession& tab, const QUuid& paneId) {
    const std::vector<terminal::TerminalPanePtr> panes = terminal::allPanes(tab.rootPane());
    for (size_t i = 0; i < panes.size(); ++i) {
        if (panes[i]->id() == paneId)
            return panes[i]->name() + (panes.size() > 1 ? QStringLiteral(" (Pane %1)").arg(i + 1) : QString());
    }
    return {};
}

terminal::NotchTerminal* NotchTerminalDirectory::terminal(const QUuid& paneId) const {
    return model().terminals().value(paneId, nullptr);
}

std::optional<QByteArray> NotchTerminalDirectory::activeBufferText(const QUuid& paneId) const {
    const terminal::NotchTerminal* widget = terminal(paneId);
    // A pane without a widget gives nullopt, which callers can tell apart from a buffer with no
    // text.
    if (!widget)
        return std::nullopt;
    return widget->screen()->bufferText(terminal::emulator::TerminalScreen::Buffer::active).toUtf8();
}

void connectAssistantToTerminals(notch::NotchModel& model) {
    model.setAssistantAttachment({
        [] { return AgentService::shared().attachedTerminalPaneId(); },
        [] { AgentService::shared().detachTerminal(); },
        [](const QUuid& paneId) { AgentService::shared().attachTerminal(paneId); },
    });
    // With the model as context object, Qt drops the connection when the model is destroyed. Call
    // this once per model: a second call would add a second connection and notify twice for each
    // change.
    QObject::connect(&AgentService::shared(), &AgentService::attachedTerminalPaneIdChanged, &model,
                     &notch::NotchModel::notifyAssistantAttachmentChanged);
}

} // namespace orvanta::agent
