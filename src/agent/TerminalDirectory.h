#pragma once
// What the agent core reads of the terminal core: which tab holds a pane, the pane's recorded state and its
// terminal widget. Everything is read on the main thread. The terminal core provides the real directory over
// its tabs, split trees and widgets.
#include "agent/SystemPrompt.h"

#include <QByteArray>
#include <QUuid>

#include <optional>

namespace orvanta::terminal {
class NotchTerminal;
}

namespace orvanta::agent {

class TerminalDirectory {
  public:
    virtual ~TerminalDirectory() = default;
    // The id of the first tab, in tab order, whose split tree holds the pane (searched depth first).
    virtual std::optional<QUuid> tabContainingPane(const QUuid& paneId) const = 0;
    // The pane's working directory and commands, as the terminal core records them; none when no tab holds it.
    virtual std::optional<AttachedPaneInfo> paneInfo(const QUuid& paneId) const = 0;
    // The pane's terminal widget, when it has been created.
    virtual terminal::NotchTerminal* terminal(const QUuid& paneId) const = 0;
    // The whole text of the pane's terminal's active buffer, scrollback included, as UTF-8; none without a widget.
    virtual std::optional<QByteArray> activeBufferText(const QUuid& paneId) const = 0;
    // The pane's name as the terminal picker shows it; none when the directory cannot tell.
    virtual std::optional<QString> paneName(const QUuid& paneId) const {
        Q_UNUSED(paneId);
        return std::nullopt;
    }
};

} // namespace orvanta::agent
