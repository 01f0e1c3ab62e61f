#pragma once
// The assistant's tools, made for the agent core: AgentService::Dependencies::toolFactory.
#include "agent/AgentService.h"
#include "agent/tools/AppTools.h"
#include "agent/tools/FileSearchTool.h"
#include "agent/tools/FileTools.h"
#include "agent/tools/TerminalTools.h"
#include "agent/tools/WebTools.h"

namespace orvanta::agent::tools {

struct ToolOptions {
    // The login shell of commands, the Homebrew check and installs (empty: the user's).
    QString shellPath;
    WebOptions web;
    FileSearchOptions fileSearch{QStringLiteral("/usr/bin/find"), FileSearchOptions::installedLocate()};
    TerminalWriteTool::Timing terminalWrite;
    std::shared_ptr<UrlOpener> urlOpener = std::make_shared<DesktopUrlOpener>();
    // No AppleScript runtime exists on Linux: without a runner the tool is not made.
    std::shared_ptr<AppleScriptRunner> appleScriptRunner;
};

// The tools in the order the system prompt lists them; tools that act through the service hold it weakly.
std::vector<std::shared_ptr<AgentTool>> makeAgentTools(AgentService& service, const ToolOptions& options = {});
AgentService::ToolFactory agentToolFactory(ToolOptions options = {});

// The given dependencies with this machine's tools.
AgentService::Dependencies withAgentTools(AgentService::Dependencies dependencies, ToolOptions options = {});

} // namespace orvanta::agent::tools
