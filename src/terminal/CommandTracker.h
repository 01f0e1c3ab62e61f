#pragma once
// Follows the commands of a shell through the shell-integration marks (OSC 133) that the emulator reads in the
// shell's output, each at its place in the stream as the emulator parses it: L carries the command's text, C starts
// its output, D ends it with its exit status. A command's output is what the screen shows of it when its D mark
// comes: the rows from where the C mark found the cursor to where the D mark finds it, scrollback included, read as a
// copied selection of them reads (wrapped lines joined, trailing blanks dropped). Rows that were erased whole or reset
// since are no longer the command's: the output then starts where they did. Main thread only.
#include <QByteArray>
#include <QMetaObject>
#include <QString>

#include <optional>

namespace orvanta::terminal {

namespace emulator {
class TerminalScreen;
}

class CommandTrackerDelegate {
  public:
    virtual ~CommandTrackerDelegate() = default;
    virtual void commandDidStart(const std::optional<QString>& command) = 0;
    virtual void commandDidEnd(const std::optional<QString>& command, const QString& output, int exitCode) = 0;
};

class CommandTracker {
  public:
    // The most cells of the screen one output is read from: its newest rows (5,000 rows of 200 columns, or more of
    // the shorter rows most output prints), far more than the analysis and the assistant read of it.
    static constexpr qsizetype maxOutputCells = 1024 * 1024;

    // Reads the marks of `screen`, which outlives the tracker.
    explicit CommandTracker(emulator::TerminalScreen* screen);
    ~CommandTracker();
    CommandTracker(const CommandTracker&) = delete;
    CommandTracker& operator=(const CommandTracker&) = delete;

    // Not owned; the widget that owns the tracker is its delegate.
    void setDelegate(CommandTrackerDelegate* delegate) { m_delegate = delegate; }
    CommandTrackerDelegate* delegate() const { return m_delegate; }

    bool isCapturing() const { return m_outputStart.has_value(); }
    int lastExitCode() const { return m_lastExitCode; }
    const std::optional<QString>& currentCommand() const { return m_currentCommand; }

  private:
    // Where a command's output starts: a line counted from the first the screen ever had (it stays put while old
    // lines leave the scrollback), a column, and the screen it was on.
    struct Position {
        qint64 line = 0;
        int column = 0;
        bool alternate = false;
    };

    void handleMark(const QByteArray& payload);
    Position cursorPosition() const;
    // The rows from `start` up to the cursor, as the screen shows them now.
    QString shownSince(const Position& start) const;

    emulator::TerminalScreen* m_screen;
    QMetaObject::Connection m_marks;
    QMetaObject::Connection m_erased;
    QMetaObject::Connection m_reset;
    CommandTrackerDelegate* m_delegate = nullptr;
    std::optional<Position> m_outputStart;
    int m_lastExitCode = 0;
    std::optional<QString> m_currentCommand;
};

} // namespace orvanta::terminal
