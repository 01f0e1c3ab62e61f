#pragma once
// Fitting the conversation into the model's context: archiving old messages into a running summary, choosing which
// messages to keep, turning them into chat turns and compacting the turns. Texts cost what the model's own tokenizer
// says (the session's count), never a guess from their length. These are pure functions over snapshots of the
// messages, taken on the main thread; counting is done on the assistant's thread.
#include "agent/AgentMessage.h"
#include "agent/ModelSession.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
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
    int tokens = 1; // what its turn costs in the prompt (filled in by the rebuild)
    int contextPriority = 0;
    QDateTime timestamp;
    quint64 tokenRevision = 0; // of the message's counted texts when the snapshot was taken

    static MessageSnapshot of(const AgentMessage& message);
};

struct HistoryTurn {
    bool isUser = true;
    QString text;
    bool operator==(const HistoryTurn&) const = default;
};

// A text's tokens as the model counts it.
using CountTokens = std::function<int(const QString&)>;

// What a turn costs: its text's tokens and the template's markers around it.
struct TokenCosts {
    CountTokens text;
    int userTurn = 0;
    int assistantTurn = 0;

    int turn(const HistoryTurn& t) const { return text(t.text) + (t.isUser ? userTurn : assistantTurn); }
};

// Tokens of the context kept free for the model's reply.
int replyTokenReserve(int contextSize);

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

// The turn a message gives the model on its own, if any.
std::optional<HistoryTurn> messageTurn(const MessageSnapshot& message, const BudgetLimits& limits);
// The messages' own turns in order, neighbours of one role joined into one turn.
std::vector<HistoryTurn> mergeTurns(const std::vector<std::optional<HistoryTurn>>& own);
std::vector<HistoryTurn> buildTurns(const std::vector<MessageSnapshot>& selected, const BudgetLimits& limits);
int turnsCost(const std::vector<HistoryTurn>& turns, const TokenCosts& costs);
void compactContextForBudget(std::vector<HistoryTurn>& turns, int budget, const BudgetLimits& limits,
                             const TokenCosts& costs);
// Drops the input about to be sent from the end of the history and closes a trailing user turn.
void finishHistory(std::vector<HistoryTurn>& turns, const QString& currentInput);
// Drops turns from the front until the history costs at most `limit`; the last turn dropped keeps the head of its
// text that fits, when that is worth keeping.
void fitHistory(std::vector<HistoryTurn>& turns, int limit, const TokenCosts& costs);
// The longest head of `text` (whole characters) that costs at most `maxTokens`.
QString headWithinTokens(const QString& text, int maxTokens, const CountTokens& count);
// "U→B→…" for the log.
QString rolesText(const std::vector<HistoryTurn>& turns);

QString truncateToolResponses(const QString& text, int maxLen);
QString compressToolCallForHistory(const QString& toolCall, const BudgetLimits& limits);
// A tool's output wrapped for the model, cut to what the context can hold.
QString buildToolResponse(const QString& content, int contextSize);
// A tool's output sent as the model's input (a tool response, or a failed run's retry), cut to `maxTokens`: the
// head of its text stays, with a note of the lines left out.
QString capToolOutput(const QString& input, int maxTokens, const CountTokens& count);

} // namespace orvanta::agent
