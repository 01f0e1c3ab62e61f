#pragma once
// A terminal widget running a real shell through the generated start-up files, in the test's private HOME.
#include "settings/AppSettings.h"
#include "terminal/NotchTerminal.h"
#include "terminal/ShellLaunch.h"

#include <QProcessEnvironment>
#include <QTest>

#include <functional>
#include <memory>

namespace orvanta::test {

constexpr int shellDeadlineMs = 30000;

struct FinishedCommand {
    std::optional<QString> command;
    QString output;
    int exitCode = 0;
};

class RealShell {
  public:
    // `beforeStart` may change the prepared launch or its files before the shell starts.
    explicit RealShell(const QString& shell, int columns = 100, int rows = 30,
                       const std::function<void(const terminal::ShellLaunch&)>& beforeStart = {})
        : pane(std::make_shared<terminal::TerminalPane>(QStringLiteral("Terminal 1"))), terminal(pane, &settings) {
        terminal.resize(int(columns * terminal.cellSize().width()), int(rows * terminal.cellSize().height()));
        terminal.setOnCommandFinished([this](const QString& output, int exitCode) {
            finished.append({terminal.lastCommand(), output, exitCode});
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SHELL"), shell);
        launch = terminal::prepareShellLaunch(terminal::currentUserAccount(), env);
        terminal.setStartupFiles(launch.files);
        if (beforeStart)
            beforeStart(launch);
        started = terminal::startShell(terminal, launch);
    }

    // The first prompt reports a command end of its own; the prompt's text comes after that mark.
    bool waitForPrompt() {
        return started && QTest::qWaitFor([&] { return !finished.isEmpty() && !cursorLine().trimmed().isEmpty(); },
                                          shellDeadlineMs);
    }

    QString cursorLine() const { return terminal.screen()->lineText(terminal.screen()->cursorBufferRow()); }

    // Types a line and waits until its command has finished.
    bool run(const QString& line) {
        const qsizetype before = finished.size();
        terminal.sendText(line + QLatin1Char('\r'));
        return QTest::qWaitFor([&] { return finished.size() > before; }, shellDeadlineMs);
    }

    int findLine(const QString& text) const {
        for (int row = terminal.screen()->lineCount() - 1; row >= 0; --row) {
            if (terminal.screen()->lineText(row) == text)
                return row;
        }
        return -1;
    }

    settings::AppSettings settings;
    terminal::TerminalPanePtr pane;
    terminal::NotchTerminal terminal;
    terminal::ShellLaunch launch;
    bool started = false;
    QList<FinishedCommand> finished;
};

} // namespace orvanta::test
