#pragma once
// The assistant's view of the notch's terminal tabs, and the hook through which closing a tab or pane detaches
// the assistant from it.
#include "agent/TerminalDirectory.h"

namespace orvanta::notch {
class NotchModel;
}
namespace orvanta::terminal {
class TerminalSession;
}

namespace orvanta::agent {

// Reads the tabs, panes and widgets of the global notch model (looked up on each call, on the main thread).
class NotchTerminalDirectory final : public TerminalDirectory {
  public:
    explicit NotchTerminalDirectory(notch::NotchModel* model = nullptr) : m_model(model) {}

    std::optional<QUuid> tabContainingPane(const QUuid& paneId) const override;
    std::optional<AttachedPaneInfo> paneInfo(const QUuid& paneId) const override;
    terminal::NotchTerminal* terminal(const QUuid& paneId) const override;
    std::optional<QByteArray> activeBufferText(const QUuid& paneId) const override;
    std::optional<QString> paneName(const QUuid& paneId) const override;

  private:
    notch::NotchModel& model() const;
    notch::NotchModel* m_model;
};

// A pane's name as the terminal picker shows it: its own name, followed in a tab of several panes by " (Pane N)",
// N its place among the tab's panes in leaf order, counted from 1. Empty when the tab does not hold the pane.
QString paneTitle(const terminal::TerminalSession& tab, const QUuid& paneId);

// Lets the notch model ask which pane the shared assistant is attached to and detach it when that pane or its tab
// closes.
void connectAssistantToTerminals(notch::NotchModel& model);

} // namespace orvanta::agent
