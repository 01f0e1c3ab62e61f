/*
 * Builds the result shapes the tools return and resolves their texts and service. A confirmation
 * is a success result carrying a card, so it passes through successResult.
 */
#include "agent/tools/ToolSupport.h"

#include "platform/Logging.h"

namespace orvanta::agent::tools {

void toolLog(QtMsgType type, const char* format, std::initializer_list<LogArg> args) {
    logToCategory(lcAgentTools(), type, format, args);
}

ToolResult failureResult(const QString& content, const std::optional<QString>& errorMessage, bool retryable) {
    ToolResult r;
    r.status = ToolResultStatus::failure;
    r.content = content;
    r.errorMessage = errorMessage;
    r.isRetryable = retryable;
    return r;
}

// Sets no status, leaving the one a new ToolResult starts with; success results are marked
// retryable too.
ToolResult successResult(const QString& content, std::optional<AgentRichContent> richContent,
                         std::optional<QMap<QString, QString>> metadata) {
    ToolResult r;
    r.content = content;
    r.richContent = std::move(richContent);
    r.metadata = std::move(metadata);
    r.isRetryable = true;
    return r;
}

ToolResult confirmationResult(const QString& content, const QString& message, const std::optional<QString>& command,
                              const std::optional<QString>& preview, const std::optional<QString>& subject,
                              bool typedCommand) {
    // The command is what the card offers to run, kept apart from content, which only describes
    // it.
    const auto card = AgentConfirmation::create(message, command, preview);
    card->setSubject(subject);
    card->setIsTypedCommand(typedCommand);
    return successResult(content + QStringLiteral("\nAwaiting user confirmation."),
                         AgentRichContent::confirmation(card));
}

// An unlisted name still gives usable texts: the name itself, an empty description and "{}" as
// schema.
ToolTexts textsOf(const QString& name) {
    return toolTexts(name).value_or(ToolTexts{name, QString(), QStringLiteral("{}")});
}

AgentService& ServiceLink::serviceOrShared() const {
    // The fallback crosses to the main thread only when the registering service is gone.
    if (AgentService* s = m_service.data())
        return *s;
    return *onMainThread([]() -> AgentService* { return &AgentService::shared(); });
}

} // namespace orvanta::agent::tools
