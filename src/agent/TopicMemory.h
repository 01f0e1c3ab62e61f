#pragma once
// The short list of conversation topics, most recent first: which messages touch it, the separate small model
// call that judges a message, and the reading of its answer.
#include "agent/ContextBudget.h"
#include "model/ChatSession.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvanta::agent::topics {

inline constexpr int minTopics = 5;
inline constexpr int maxTopics = 10;

enum class Decision { skipContinuation, skipTooShort, initialize, askModel };

// What a sent message does to the topic list (topicsEmpty: the list has no topic yet).
Decision classify(const QString& message, bool topicsEmpty);
bool isContinuation(const QString& lowerTrimmed);

// The list with text moved or inserted at the front (trimmed; nothing changes when it is empty).
QStringList withTopicInFront(QStringList topics, const QString& text);

// The latest messages as short lines, at most 1200 characters.
QString buildRecentHistorySummary(const std::vector<MessageSnapshot>& active);

// The topic call's prompt. Only the template's markers are special tokens; the user's message, the history and
// the topics are plain text.
std::vector<model::PromptSegment> buildMemoryPreCallPrompt(const QStringList& currentTopics,
                                                           const QString& recentHistory, const QString& newMessage);
QString promptText(const std::vector<model::PromptSegment>& segments);

// The new topic list of an update_topics answer; nothing keeps the list.
std::optional<QStringList> parseMemoryToolCall(const QString& reply);

} // namespace orvanta::agent::topics
