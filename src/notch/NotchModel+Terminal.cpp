// The terminal tabs and panes of the notch. The terminal core builds the tab, pane and widget types and fills
// in these members; until then the notch has no tabs, and the members answer as for a model without them.
#include "notch/NotchModel.h"

namespace orvanta::notch {

void NotchModel::createFirstTerminalSession() {
    // The terminal core creates "Terminal 1" with its pane, widget and shell here, selects it and starts the
    // current-line monitoring.
}

void NotchModel::setSelectedSessionIndex(int index) {
    if (m_selectedSessionIndex == index)
        return;
    m_selectedSessionIndex = index;
    emit selectedSessionIndexChanged(index);
}

terminal::TerminalSession* NotchModel::currentTerminalSession() const {
    if (m_selectedSessionIndex < 0 || m_selectedSessionIndex >= m_terminalSessions.size())
        return nullptr;
    return m_terminalSessions.at(m_selectedSessionIndex);
}

terminal::NotchTerminal* NotchModel::currentTerminal() const {
    return nullptr;
}

QStringList NotchModel::terminalSessionNames() const {
    return {};
}

std::optional<QString> NotchModel::currentSessionLine() const {
    return std::nullopt;
}

std::optional<QString> NotchModel::currentSessionCommand() const {
    return std::nullopt;
}

void NotchModel::addNewSession() {
    updateTouchBar();
}

void NotchModel::refreshCommandDividerSettings() {}

} // namespace orvanta::notch
