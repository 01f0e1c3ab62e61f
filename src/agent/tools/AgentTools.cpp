/*
 * Builds the assistant's tool list and packs that step into the factory the agent core calls once
 * it has a service. Options pass from the caller through the factory into the constructors.
 */
#include "agent/tools/AgentTools.h"

#include "agent/tools/ShellCommandTool.h"

namespace orvanta::agent::tools {

std::vector<std::shared_ptr<AgentTool>> makeAgentTools(AgentService& service, const ToolOptions& options) {
    std::vector<std::shared_ptr<AgentTool>> list;
    list.push_back(std::make_shared<WebSearchTool>(options.web));
    list.push_back(std::make_shared<WebFetchTool>(options.web));
    list.push_back(std::make_shared<FileSearchTool>(&service, options.fileSearch));
    list.push_back(std::make_shared<WriteFileTool>());
    list.push_back(std::make_shared<ReadFileTool>());
    list.push_back(std::make_shared<ShellCommandTool>(&service, options.shellPath));
    list.push_back(std::make_shared<AppInstallTool>(&service, options.shellPath));
    list.push_back(std::make_shared<OpenURLTool>(options.urlOpener));
    // Without a runner the list has 12 tools instead of 13, and the terminal tools move up one
    // place.
    if (options.appleScriptRunner)
        list.push_back(std::make_shared<AppleScriptTool>(&service, options.appleScriptRunner));
    list.push_back(std::make_shared<TerminalReadTool>(&service));
    list.push_back(std::make_shared<TerminalWriteTool>(&service, options.terminalWrite));
    list.push_back(std::make_shared<TerminalGetCwdTool>(&service));
    list.push_back(std::make_shared<TerminalGetCommandOutputTool>(&service));
    return list;
}

AgentService::ToolFactory agentToolFactory(ToolOptions options) {
    // The lambda owns the options, so the factory can be called again after the caller's copy is
    // gone; the tools of each call share one URL opener and one script runner.
    return [options = std::move(options)](AgentService& service) { return makeAgentTools(service, options); };
}

// Replaces a tool factory already set in the dependencies and leaves their other members as given.
AgentService::Dependencies withAgentTools(AgentService::Dependencies dependencies, ToolOptions options) {
    dependencies.toolFactory = agentToolFactory(std::move(options));
    return dependencies;
}

} // namespace orvanta::agent::tools
