#pragma once
// "shell_command": checks a command and asks for confirmation; once accepted, the runner runs it in the
// user's login shell (`<shell> -l -i -c <command>` in the home folder) and streams its output into a live
// ShellOutputData while it runs. The runner also serves the application-install tool and the agent core.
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

// "Output:\n…", "Errors:\n…" or "(no output)", then "\nExit code: <n>"; cut to 3,000 characters.
QString shellResultText(const QString& out, const QString& err, int exitCode);

class ShellCommandTool : public ToolBase<ConfirmableAgentTool>, public ShellCommandRunner {
  public:
    // shellPath: the login shell to run commands in (empty: the user's).
    explicit ShellCommandTool(AgentService* agentService, QString shellPath = {});

    std::shared_ptr<ShellOutputData> lastStructuredResult() const override;
    void setLastStructuredResult(std::shared_ptr<ShellOutputData> result) override;

    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;
    QString executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) override;
    // Runs the command and returns the result text; never fails. Without streamingResult it makes its own live
    // output (kept as lastStructuredResult); without messageId it registers the process under the service's
    // current tool-status message, if there is one. Stop (a cancelled request) ends the command's whole group.
    QString runCommand(const QString& command, std::shared_ptr<ShellOutputData> streamingResult,
                       std::optional<QUuid> messageId, std::stop_token stop) override;

    QString shellPath() const { return m_shellPath; }

  private:
    QString m_shellPath;
    mutable std::mutex m_mutex;
    std::shared_ptr<ShellOutputData> m_lastStructuredResult;
};

} // namespace orvanta::agent::tools
