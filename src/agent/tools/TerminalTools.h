#pragma once
// The tools that act on the terminal pane attached to the assistant: "terminal_write" types a command line
// into it (into the pane its confirmation card named, fixed when the card was shown) and reports what the command
// printed (through the shell's OSC 133 command marks when it sends them, otherwise by watching the screen); "terminal_read", "terminal_get_cwd" and "terminal_get_command_output"
// only look. Every access to the terminal happens on the main thread.
#include "agent/tools/ToolSupport.h"

#include <QStringList>

#include <chrono>
#include <vector>

namespace orvanta::terminal {
class NotchTerminal;
}

namespace orvanta::agent::tools {

// The screen's rows, top to bottom, trailing blanks removed; empty rows at the bottom dropped. Main thread.
QStringList screenRows(const terminal::NotchTerminal* terminal);
// The directory the shell last reported to the terminal through OSC 7; none before the first report.
std::optional<QString> reportedDirectory(const terminal::NotchTerminal* terminal);

struct TerminalWriteTiming {
    std::chrono::milliseconds commandTimeout{120000};
    // The screen is looked at after each of these waits when the shell sends no command marks.
    std::vector<std::chrono::milliseconds> pollWaits{std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
                                                     std::chrono::milliseconds(1500), std::chrono::milliseconds(2000)};
};

class TerminalWriteTool : public ToolBase<ConfirmableAgentTool> {
  public:
    using Timing = TerminalWriteTiming;

    explicit TerminalWriteTool(AgentService* agentService, Timing timing = {});

    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;
    QString executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) override;

    // "Command output (exit code: n):\n…" (the last 4,000 characters) or "Command executed (exit code: n). No output."
    static QString formatCommandOutput(const QString& output, int exitCode);
    // What is typed for `text`: the text, and an Enter (a line feed) unless it ends with one.
    static QString textToSend(const QString& text);

  private:
    QString executeWithOSC133(terminal::NotchTerminal* terminal, const QString& textToSend, std::stop_token stop);
    QString executeWithBufferPolling(terminal::NotchTerminal* terminal, const QString& textToSend,
                                     std::stop_token stop);

    Timing m_timing;
};

class TerminalReadTool : public ToolBase<AgentTool> {
  public:
    explicit TerminalReadTool(AgentService* agentService);
    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;
};

class TerminalGetCwdTool : public ToolBase<AgentTool> {
  public:
    explicit TerminalGetCwdTool(AgentService* agentService);
    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;
};

class TerminalGetCommandOutputTool : public ToolBase<AgentTool> {
  public:
    explicit TerminalGetCommandOutputTool(AgentService* agentService);
    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;
};

} // namespace orvanta::agent::tools
