#pragma once
// "shell_command": checks a command and asks for confirmation; once accepted, the runner runs it in the
// user's login shell (`<shell> -l -i -c <command>` in the home folder) under orvanta-subreaper, and streams its
// output into a live ShellOutputData while it runs. The runner also serves the application-install tool and the
// agent core. Everything the command starts stays below the subreaper, whatever it does to its session, group or
// environment: a stop ends all of it, and the result names what is left, also what the command left running in
// the background when it ended (which keeps running).
#include "agent/ProcessTree.h"
#include "agent/tools/ToolSupport.h"

#include <QByteArray>
#include <QStringList>

#include <mutex>

namespace orvanta::agent::tools {

// What one run keeps of each stream for the result text: at most maxBytes (plus the chunk that crosses it).
class OutputAccumulator {
  public:
    static constexpr qint64 maxBytes = 512000;

    // The text when the chunk was accepted, nothing when the stream is already full.
    std::optional<QString> appendOut(const QString& text, qint64 byteCount);
    std::optional<QString> appendErr(const QString& text, qint64 byteCount);
    QString joinedOut() const;
    QString joinedErr() const;

  private:
    std::optional<QString> append(QStringList& chunks, qint64& bytes, const QString& text, qint64 byteCount);

    mutable std::mutex m_lock;
    QStringList m_outChunks;
    QStringList m_errChunks;
    qint64 m_outBytes = 0;
    qint64 m_errBytes = 0;
};

// How a command came to its end, as its result tells it.
struct CommandEnd {
    enum class Kind { exited, signalled, stopped, unknown };
    Kind kind = Kind::exited;
    int value = 0; // the exit code, or the signal
    static CommandEnd exitCode(int code) { return {Kind::exited, code}; }
};
// "Output:\n…", "Errors:\n…" or "(no output)", then "\nExit code: <n>"; "\nEnded by signal <n> (SIG<NAME>)" for a
// command a signal ended, "\nStopped." for one that was stopped, "\nExit code: unknown" when nothing could tell;
// cut to 3,000 characters.
QString shellResultText(const QString& out, const QString& err, CommandEnd end);
// The lines a result ends with for the processes still running when the command ended or was stopped, one
// "<pid> <command line>" each (at most 20, each on one line); empty when there are none. With `notAllFound` (what
// kept track of the command's processes was ended before the command was done), a line saying so comes first:
// what is named is then only what could be found.
QString stillRunningText(const std::vector<processes::ProcessInfo>& running, bool afterStop, bool notAllFound = false);

// How a login shell's command text reaches the arguments that follow it: "$1"… in sh-like shells, $argv[1]… in
// fish (known by its file name).
enum class ShellDialect { posix, fish };
ShellDialect shellDialectOf(const QString& shellPath);
// The text that stands for argument `index` (from 1) in the command text.
QString shellArgument(ShellDialect dialect, int index);

class ShellCommandTool : public ToolBase<ConfirmableAgentTool>, public ShellCommandRunner {
  public:
    // shellPath: the login shell to run commands in (empty: the user's); subreaperPath: orvanta-subreaper (empty:
    // the one beside the running executable).
    explicit ShellCommandTool(AgentService* agentService, QString shellPath = {}, QString subreaperPath = {});

    std::shared_ptr<ShellOutputData> lastStructuredResult() const override;
    void setLastStructuredResult(std::shared_ptr<ShellOutputData> result) override;

    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;
    QString executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) override;
    // Runs the command and returns the result text; never fails. Without streamingResult it makes its own live
    // output (kept as lastStructuredResult); without messageId it registers the process under the service's
    // current tool-status message, if there is one. Stop (a cancelled request) ends the command as the chat's stop
    // button does: its process tree and its group.
    QString runCommand(const QString& command, std::shared_ptr<ShellOutputData> streamingResult,
                       std::optional<QUuid> messageId, std::stop_token stop) override;
    // The same with arguments for the command text, which reaches them as the shell's own (see shellArgument):
    // they are handed over as they are and never read as shell text.
    QString runCommandWithArguments(const QString& command, const QStringList& arguments,
                                    std::shared_ptr<ShellOutputData> streamingResult, std::optional<QUuid> messageId,
                                    std::stop_token stop);

    QString shellPath() const { return m_shellPath; }

  private:
    QString m_shellPath;
    QString m_subreaperPath;
    mutable std::mutex m_mutex;
    std::shared_ptr<ShellOutputData> m_lastStructuredResult;
};

} // namespace orvanta::agent::tools
