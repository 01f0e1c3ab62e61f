#pragma once
// The text rules of the run loop: cleaning a reply, telling an attempted tool call, a greeting or a reply that
// only tells the user what to do, and the one-line detail of a tool-call card.
#include "agent/ToolProtocol.h"

#include <QString>

namespace orvanta::agent::rules {

// Thinking blocks removed (an unclosed one cut off), trimmed, and an unclosed tool call cut off.
QString cleanReply(const QString& raw);
// The reply holds "<tool_call>", or "name" and "arguments" keys, or "tool" and "args" keys.
bool isAttemptedToolCall(const QString& reply);
// Eight words or fewer with a greeting in them.
bool isGreeting(const QString& reply);
// Tells the user what to run instead of doing it.
bool readsLikeInstructions(const QString& reply);
QString toolCallDetail(const ToolCall& call);
// The input is a tool's output: a tool response, or a failed run given back for a retry.
bool isToolOutputInput(const QString& input);

// Texts the loop sends to the model or shows.
QString emptyRetryInput(const QString& userText);
QString nudgeInput(const QString& userText);
QString unknownToolCorrection(const QString& toolName, const QString& registeredNames);

inline const QString modelNotAvailableText =
    QStringLiteral("Agent AI model is not ready. Please download it from Settings.");
// A file that is there but could not be checked is not to be downloaded again: `why` says what to mend.
inline QString modelNotCheckedText(const QString& why) {
    return QStringLiteral("The model file could not be checked: ") + why;
}
inline const QString limitReachedText =
    QStringLiteral("I've been working on this for a while but I'm having trouble completing the task. I can continue "
                   "if you want; and, you can guide me more.");
inline const QString secondEmptyText =
    QStringLiteral("I'm not sure how to help with that. Could you rephrase your request?");
inline const QString cutToolCallText = QStringLiteral("I couldn't do it. We can try again.");
inline const QString parseErrorPrefix = QStringLiteral("ERROR: Your tool call could not be parsed. ");
inline const QString rejectedInput = QStringLiteral("User rejected the tool call. Continue.");
inline const QString toolRetryPrefix = QStringLiteral("[Tool failed, retrying] ");
// A message that cannot fit the model's context even with nothing else in it.
QString inputTooLongText(int tokens, int room);

} // namespace orvanta::agent::rules
