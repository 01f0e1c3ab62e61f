#pragma once
// Driving a pane's real shell from a test: wait until it shows its first prompt, run a line and wait for
// its command to finish, wait for text on its screen.
#include "notch/NotchModel.h"
#include "terminal/NotchTerminal.h"
#include "terminal/ui/PageFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace orvanta::test {

inline bool waitForShell(terminal::NotchTerminal* widget) {
    return QTest::qWaitFor([&] { return widget->hasReceivedOSC133(); }, uiDeadlineMs);
}

// Types `line` and Return into the pane and waits for the command to finish.
inline bool runInPane(notch::NotchModel& model, terminal::NotchTerminal* widget, const QString& line) {
    if (!waitForShell(widget))
        return false;
    QSignalSpy finished(&model, &notch::NotchModel::terminalCommandFinished);
    widget->sendText(line + QLatin1Char('\r'));
    return finished.wait(uiDeadlineMs) || !finished.isEmpty();
}

inline bool screenShows(terminal::NotchTerminal* widget, const QString& text) {
    return QTest::qWaitFor(
        [&] {
            return widget->screen()->bufferText(terminal::emulator::TerminalScreen::Buffer::normal).contains(text);
        },
        uiDeadlineMs);
}

} // namespace orvanta::test
