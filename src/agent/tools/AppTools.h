#pragma once
// "apple_script" runs a script through an AppleScript runner; no such runner exists on Linux, so the tool is
// only registered where one is given. "app_install" installs a Homebrew formula (`brew install -- <name>`:
// Homebrew on Linux has no casks) through the shell runner, after checking that Homebrew is there. The name is
// never put into shell text: the login shell gets a fixed command and the name as that command's argument.
#include "agent/tools/ToolSupport.h"

namespace orvanta::agent::tools {

// What running one script gives: an error (its message and number, when the runner names them), or a result
// (with its text, when it has one), or neither.
struct AppleScriptOutcome {
    struct Error {
        std::optional<QString> message;
        std::optional<int> number;
    };
    struct Result {
        std::optional<QString> stringValue;
    };
    std::optional<Error> error;
    std::optional<Result> result;
};

class AppleScriptRunner {
  public:
    virtual ~AppleScriptRunner() = default;
    // Runs the source; called on a worker thread, never on the main thread.
    virtual AppleScriptOutcome run(const QString& source) = 0;
};

class AppleScriptTool : public ToolBase<ConfirmableAgentTool> {
  public:
    AppleScriptTool(AgentService* agentService, std::shared_ptr<AppleScriptRunner> runner);

    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;
    QString executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) override;
    // The result text of one script; never fails.
    QString runAppleScript(const QString& source);

  private:
    std::shared_ptr<AppleScriptRunner> m_runner;
};

class AppInstallTool : public ToolBase<ConfirmableAgentTool> {
  public:
    // shellPath: the login shell for the Homebrew check and the install (empty: the user's).
    explicit AppInstallTool(AgentService* agentService, QString shellPath = {});

    // Throws ToolError when the Homebrew check cannot be started.
    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;
    QString executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) override;

    // The command text the login shell runs, and the card shows: `brew install -- "$1"` (in fish
    // `brew install -- $argv[1]`), where the argument is the name.
    static QString installCommand(const QString& shellPath);

  private:
    QString m_shellPath;
};

} // namespace orvanta::agent::tools
