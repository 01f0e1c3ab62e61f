#pragma once
// Reads the shell-integration marks (OSC 133) out of the raw output of a shell, before the emulator sees it:
// L carries the command's text, C starts its output, D ends it with its exit status. The output between C and
// D is captured (the last 4 MB of it), read as the text the screen shows for it (OutputText.h: no escape or
// control sequence of any kind) and reported with the command's text and status. Marks are taken in stream
// order, also when several arrive in one chunk or one is cut between chunks. Main thread only.
#include "terminal/OutputTail.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace orvanta::terminal {

class CommandTrackerDelegate {
  public:
    virtual ~CommandTrackerDelegate() = default;
    virtual void commandDidStart(const std::optional<QString>& command) = 0;
    virtual void commandDidEnd(const std::optional<QString>& command, const QString& output, int exitCode) = 0;
};

class CommandTracker {
  public:
    // The newest output kept for one command.
    static constexpr qsizetype maxCapturedBytes = 4 * 1024 * 1024;
    // A mark whose end does not come within this many bytes is not a mark.
    static constexpr qsizetype maxMarkLength = 64 * 1024;

    // Not owned; the widget that owns the tracker is its delegate.
    void setDelegate(CommandTrackerDelegate* delegate) { m_delegate = delegate; }
    CommandTrackerDelegate* delegate() const { return m_delegate; }

    // One chunk of shell output, in arrival order.
    void process(QByteArrayView data);

    bool isCapturing() const { return m_isCapturing; }
    int lastExitCode() const { return m_lastExitCode; }
    const std::optional<QString>& currentCommand() const { return m_currentCommand; }

    // The text a command's raw output shows (outputText()), trimmed: shell-integration marks, the working
    // directory reports zsh sends from inside a command, colours and every other sequence leave nothing.
    static QString cleanOutput(QByteArrayView raw);

  private:
    void capture(const char* begin, const char* end);
    void resetCapture();
    void handleMark(const QByteArray& payload);

    CommandTrackerDelegate* m_delegate = nullptr;
    OutputTail m_commandBuffer{maxCapturedBytes};
    bool m_isCapturing = false;
    int m_lastExitCode = 0;
    std::optional<QString> m_currentCommand;

    // Scanner state across chunks: how much of the mark introducer has been seen at the end of the last
    // chunk, and the payload of a mark whose terminator has not come yet.
    int m_prefixMatched = 0;
    bool m_inMark = false;
    QByteArray m_markPayload;
};

} // namespace orvanta::terminal
