#pragma once
// Driving a pane's real shell from a test: wait until it shows its first prompt, run a line and wait for
// its command to finish, wait for text on its screen.
#include "notch/NotchModel.h"
#include "terminal/NotchTerminal.h"
#include "terminal/ui/PageFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace orvanta::test {

// The first prompt's marks, and a moment for the line editor to take the terminal: text typed before that
// is echoed twice.
inline bool waitForShell(terminal::NotchTerminal* widget) {
    if (!QTest::qWaitFor([&] { return widget->hasReceivedOSC133(); }, uiDeadlineMs))
        return false;
    QTest::qWait(250);
    return true;
}

// Types `line` and Return into the pane and waits for the command to finish.
inline bool runInPane(notch::NotchModel& model, terminal::NotchTerminal* widget, const QString& line) {
    if (!waitForShell(widget))
        return false;
    // The first prompt reports a command end of its own, a turn later: only this line's end counts.
    QSignalSpy finished(&model, &notch::NotchModel::terminalCommandFinished);
    widget->sendText(line + QLatin1Char('\r'));
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& end : std::as_const(finished)) {
                const auto command = end.at(2).value<std::optional<QString>>();
                if (end.at(0).toUuid() == widget->pane()->id() && command && command->trimmed() == line.trimmed())
                    return true;
            }
            return false;
        },
        uiDeadlineMs);
}

// The line editor turns bracketed paste off while a command runs and on again just before its prompt: a paste
// made in between reaches the shell as typed text, so a test pastes only once the bracket is back on.
inline bool waitForPasteBracket(terminal::NotchTerminal* widget) {
    return QTest::qWaitFor([&] { return widget->screen()->isBracketedPasteEnabled(); }, uiDeadlineMs);
}

inline bool screenShows(terminal::NotchTerminal* widget, const QString& text) {
    return QTest::qWaitFor(
        [&] {
            return widget->screen()->bufferText(terminal::emulator::TerminalScreen::Buffer::normal).contains(text);
        },
        uiDeadlineMs);
}

} // namespace orvanta::test
