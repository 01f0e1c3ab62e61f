/*
 * Holds a pane's state and announces its changes, with every setter going through one helper that
 * compares, stores and then signals.
 */
#include "terminal/TerminalPane.h"

namespace orvanta::terminal {

namespace {
// The member is written before emitChange runs, so a slot that reads the pane back sees the new
// value.
template <typename T, typename Emit> void assign(T& member, const T& value, Emit emitChange) {
    if (member == value)
        return;
    member = value;
    emitChange();
}
} // namespace

// The random id keeps panes with equal names apart, and the update time starts at now rather than
// null.
TerminalPane::TerminalPane(const QString& name)
    : m_id(QUuid::createUuid()), m_name(name), m_lastLineUpdateTime(QDateTime::currentDateTimeUtc()) {}

void TerminalPane::setName(const QString& name) {
    assign(m_name, name, [&] { emit nameChanged(m_name); });
}

void TerminalPane::setCwd(const std::optional<QString>& cwd) {
    // An empty string and no value differ, so going from one to the other signals.
    assign(m_cwd, cwd, [&] { emit cwdChanged(); });
}

void TerminalPane::setCurrentCommand(const std::optional<QString>& command) {
    assign(m_currentCommand, command, [&] { emit currentCommandChanged(); });
}

void TerminalPane::setLastCommand(const std::optional<QString>& command) {
    assign(m_lastCommand, command, [&] { emit lastCommandChanged(); });
}

void TerminalPane::setCurrentLine(const std::optional<QString>& line) {
    assign(m_currentLine, line, [&] { emit currentLineChanged(); });
}

void TerminalPane::setLastLineUpdateTime(const QDateTime& time) {
    // Date-times compare as instants: the same moment in another time zone is no change.
    assign(m_lastLineUpdateTime, time, [&] { emit lastLineUpdateTimeChanged(); });
}

void TerminalPane::setLastLineContent(const QString& content) {
    assign(m_lastLineContent, content, [&] { emit lastLineContentChanged(); });
}

void TerminalPane::setLineUpdateCount(int count) {
    assign(m_lineUpdateCount, count, [&] { emit lineUpdateCountChanged(m_lineUpdateCount); });
}

} // namespace orvanta::terminal
