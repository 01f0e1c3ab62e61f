#pragma once
// Fitting the conversation into the model's history token budget: archiving old messages into a running
// summary, choosing which messages to keep, turning them into chat turns and compacting the turns.
// These are pure functions over snapshots of the messages, taken on the main thread.
#include "agent/AgentMessage.h"
#include "agent/ModelSession.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace orvanta::agent {

// What the budget needs of one message.
struct MessageSnapshot {
    enum class Card { none, toolCall, toolStatus, confirmation, other };

    QUuid id;
    AgentMessageRole role = AgentMessageRole::user();
    QString content;
    QString toolCallContent;
    Card card = Card::none;
    QString cardTool; // tool of a toolCall card
    QList<AgentAttachment> attachments;
    int estimatedTokens = 1;
    int contextPriority = 0;
    QDateTime timestamp;

    static MessageSnapshot of(const AgentMessage& message);
};

struct HistoryTurn {
    bool isUser = true;
    QString text;
    bool operator==(const HistoryTurn&) const = default;
};

// Limits that depend on the memory tier.
struct BudgetLimits {
    int toolResponseCut; // L: tool-response body kept by compaction
    int keptTurns;       // K: turns compaction never drops below
    int toolCallLimit;   // T: tool-call text kept in history
    int argumentLimit;   // F: long text argument kept in history

    static BudgetLimits forTier(const MemoryTier& tier);
};

// "[Attached file: …]" block with the file's text, or with its type when the text cannot be read.
QString attachmentBlock(const AgentAttachment& attachment);
// A user message's content followed by its attachment blocks.
QString userTextWithAttachments(const QString& content, const QList<AgentAttachment>& attachments);

// The line an archived message adds to the summary, if any.
std::optional<QString> archiveLine(const MessageSnapshot& message);
// The summary with the new lines appended, cut to its last 600 characters.
QString appendToSummary(const QString& summary, const QStringList& lines);
// The text given to the system prompt; empty when the summary is.
QString buildContextSummary(const QString& summary);

// Indexes of the messages to send, in conversation order.
std::vector<size_t> selectMessages(const std::vector<MessageSnapshot>& active, int budget);

std::vector<HistoryTurn> buildTurns(const std::vector<MessageSnapshot>& selected, const BudgetLimits& limits);
int turnsCost(const std::vector<HistoryTurn>& turns);
void compactContextForBudget(std::vector<HistoryTurn>& turns, int budget, const BudgetLimits& limits);
// Drops the input about to be sent from the end of the history and closes a trailing user turn.
void finishHistory(std::vector<HistoryTurn>& turns, const QString& currentInput);
// "U→B→…" for the log.
QString rolesText(const std::vector<HistoryTurn>& turns);

QString truncateToolResponses(const QString& text, int maxLen);
QString compressToolCallForHistory(const QString& toolCall, const BudgetLimits& limits);
// A tool's output wrapped for the model, cut to what the context can hold.
QString buildToolResponse(const QString& content, int contextSize);

} // namespace orvanta::agent
