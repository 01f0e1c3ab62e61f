/*
 * Decides whether a new user message should change the list of conversation topics, and handles
 * both sides of asking a model about it. classify settles the simple cases without a model. For
 * the rest, buildRecentHistorySummary condenses the conversation, buildMemoryPreCallPrompt sets it
 * between the current topics and the new message, and parseMemoryToolCall turns the reply into a
 * new list, or into nullopt when the old one should stay. withTopicInFront changes the list with
 * no model involved. The functions keep no topics themselves: the list comes in and goes out by
 * value.
 */
#include "agent/TopicMemory.h"

#include "agent/AgentLog.h"
#include "agent/BoundedJson.h"
#include "agent/AgentText.h"
#include "platform/Text.h"

#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

namespace orvanta::agent::topics {
namespace {

// The tool names and the call format given here are a contract with parseMemoryToolCall, which
// compares against "update_topics" literally and reads the "topics" array. Renaming either in one
// place only would make every update look like a decision to keep the list.
const QString kInstructions = QStringLiteral(
    "You are a conversation topic memory manager. You maintain a list of 5-10 concise topics that describe what the "
    "user has been talking about during this conversation. The topics are ordered from most recent to oldest.\n"
    "\n"
    "You have two tools:\n"
    "- update_topics: Replace the topic list with an updated version. Use this when the conversation has shifted to "
    "a new subject, or existing topics need to be refined.\n"
    "- keep_topics: Keep the current topic list as-is. Use this when the user is continuing the same conversation "
    "thread without any meaningful topic change.\n"
    "\n"
    "Rules:\n"
    "- If the user is asking a follow-up, giving feedback, or refining the same task → keep_topics\n"
    "- If the user starts a genuinely new/different task or introduces a new subject → update_topics\n"
    "- If an existing topic has evolved (e.g. new requirements added) → update_topics with the revised topic\n"
    "- Each topic should be a concise phrase (5-15 words max) capturing the essence of one conversation thread\n"
    "- The first topic in the list should be the CURRENT / most active topic\n"
    "- Keep between 5 and 10 topics. If there are fewer than 5 distinct topics, you may pad with related sub-topics "
    "or aspects of the conversation\n"
    "- Remove topics that are no longer relevant (e.g. completed tasks, abandoned threads)\n"
    "- Do NOT include filler words like \"please\", \"can you\", \"I want to\"\n"
    "- Respond ONLY with a <tool_call> block, nothing else\n"
    "- Use format: {\"name\": \"tool_name\", \"arguments\": {…}}");

// The closing block up to the end of the user turn.
const QString kClosingQuestion = QStringLiteral(
    "\"\n"
    "\n"
    "Should the topic list be updated? Respond with exactly one tool call:\n"
    "- To keep: <tool_call>\n"
    "{\"name\": \"keep_topics\", \"arguments\": {}}\n"
    "</tool_call>\n"
    "- To update: <tool_call>\n"
    "{\"name\": \"update_topics\", \"arguments\": {\"topics\": [\"most recent topic\", \"second topic\", \"...\"]}}\n"
    "</tool_call>");

// The flag separates chat-format markers from ordinary text. Text from the user or the history
// goes through plain, so a message that happens to contain "<|im_end|>" is still passed on as
// unflagged text.
model::PromptSegment marker(const char* text) {
    return {text, true};
}
model::PromptSegment plain(const QString& text) {
    return {text.toStdString(), false};
}

} // namespace

// Expects text already trimmed and lowercased, and compares the whole message: "ok" matches, while
// "ok!" and "yes please" do not. classify still skips those two, through its word limit.
bool isContinuation(const QString& lowerTrimmed) {
    static const QSet<QString> patterns = {
        QStringLiteral("yes"),        QStringLiteral("yeah"),       QStringLiteral("yep"),
        QStringLiteral("yup"),        QStringLiteral("sure"),       QStringLiteral("ok"),
        QStringLiteral("okay"),       QStringLiteral("go ahead"),   QStringLiteral("do it"),
        QStringLiteral("proceed"),    QStringLiteral("continue"),   QStringLiteral("no"),
        QStringLiteral("nope"),       QStringLiteral("cancel"),     QStringLiteral("stop"),
        QStringLiteral("thanks"),     QStringLiteral("thank you"),  QStringLiteral("got it"),
        QStringLiteral("nice"),       QStringLiteral("cool"),       QStringLiteral("great"),
        QStringLiteral("perfect"),    QStringLiteral("awesome"),    QStringLiteral("sounds good"),
        QStringLiteral("that works"), QStringLiteral("never mind"), QStringLiteral("what"),
        QStringLiteral("why"),        QStringLiteral("how"),        QStringLiteral("huh"),
        QStringLiteral("really")};
    return patterns.contains(lowerTrimmed);
}

// The continuation check comes before the length check so that "yes" is reported as a continuation
// and not merely as too short. A message of three or four words that is no continuation, such as
// "fix the build", goes on to the topic decision.
Decision classify(const QString& message, bool topicsEmpty) {
    const QString lower = message.trimmed().toLower();
    const qsizetype words = text::wordCount(lower);
    if (words <= 4) {
        if (isContinuation(lower)) {
            logDebug("Chat memory skip: continuation pattern (%s)", {lower});
            return Decision::skipContinuation;
        }
        if (words <= 2) {
            logDebug("Chat memory skip: too short (%ld words)", {long(words)});
            return Decision::skipTooShort;
        }
    }
    // With no topics yet there is nothing for a model to keep or revise, so the first substantial
    // message is reported as initialize instead.
    return topicsEmpty ? Decision::initialize : Decision::askModel;
}

// Blank text leaves the list untouched, even when it is over the limit.
QStringList withTopicInFront(QStringList topics, const QString& text) {
    const QString topic = text.trimmed();
    if (topic.isEmpty())
        return topics;
    // Removing equal entries first makes a topic that comes up again move instead of appearing
    // twice: A, B, C with B gives B, A, C. The comparison is exact, so a difference in case counts
    // as another topic.
    topics.removeAll(topic);
    topics.prepend(topic);
    // The list runs from newest to oldest, so cutting from the back drops the oldest topics. The
    // loop also shortens a list that came in several entries too long.
    while (topics.size() > maxTopics)
        topics.removeLast();
    return topics;
}

QString buildRecentHistorySummary(const std::vector<MessageSnapshot>& active) {
    QStringList lines;
    // Takes the last ten messages, so active must run from oldest to newest: with 14 messages the
    // loop covers indexes 4 to 13. The size test matters because the subtraction is unsigned and
    // would wrap for a shorter list.
    const size_t first = active.size() > 10 ? active.size() - 10 : 0;
    for (size_t i = first; i < active.size(); ++i) {
        const MessageSnapshot& m = active[i];
        // The window is cut before this filter, so system messages and blank assistant messages
        // use up places in it and the summary can have fewer than ten lines.
        switch (m.role.kind()) {
        case AgentMessageRole::Kind::user:
            lines << QStringLiteral("User: ") + platform::graphemePrefix(m.content, 150);
            break;
        case AgentMessageRole::Kind::assistant: {
            const QString trimmed = m.content.trimmed();
            if (!trimmed.isEmpty())
                lines << QStringLiteral("Assistant: ") + platform::graphemePrefix(trimmed, 150);
            break;
        }
        // Tool output gets a smaller share than the 150 allowed for spoken turns, so that it does
        // not crowd them out of the total.
        case AgentMessageRole::Kind::toolResult:
            lines << QStringLiteral("Tool(") + m.role.toolName() + QStringLiteral("): ") +
                         platform::graphemePrefix(m.content, 80);
            break;
        case AgentMessageRole::Kind::system:
            break;
        }
    }
    const QString joined = lines.join(QLatin1Char('\n'));
    // Ten full assistant lines come to about 1,600 characters, so the total needs its own limit.
    // Keeping the end preserves the newest messages, at the price of a first line that may start
    // in the middle of a message.
    return platform::graphemeCount(joined) > 1200 ? platform::graphemeSuffix(joined, 1200) : joined;
}

// Produces a system turn, a user turn and the opening of an assistant turn. Empty topics leave a
// bare heading, while empty history is spelled out in words.
std::vector<model::PromptSegment> buildMemoryPreCallPrompt(const QStringList& currentTopics,
                                                           const QString& recentHistory, const QString& newMessage) {
    QStringList topicLines;
    for (qsizetype i = 0; i < currentTopics.size(); ++i)
        topicLines << QString::number(i + 1) + QStringLiteral(". ") + currentTopics.at(i);
    QString user =
        QStringLiteral("user\nCurrent topics:\n") + topicLines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    user += recentHistory.isEmpty() ? QStringLiteral("Recent chat history: (no prior messages)")
                                    : QStringLiteral("Recent chat history:\n") + recentHistory;
    // The quotation mark opened here is closed by the first character of kClosingQuestion, so the
    // two must be changed together.
    user += QStringLiteral("\n\nLatest user message: \"") + newMessage + kClosingQuestion;
    // The order is the chat format itself. The assistant turn is left open for the model to
    // continue, and the think block is already opened and closed with nothing in it, so that the
    // reply starts with the answer rather than with reasoning.
    return {marker("<|im_start|>"), plain(QStringLiteral("system\n") + kInstructions),
            marker("<|im_end|>"),   plain(QStringLiteral("\n")),
            marker("<|im_start|>"), plain(user),
            marker("<|im_end|>"),   plain(QStringLiteral("\n")),
            marker("<|im_start|>"), plain(QStringLiteral("assistant\n")),
            marker("<think>"),      plain(QStringLiteral("\n\n")),
            marker("</think>"),     plain(QStringLiteral("\n"))};
}

// Joins the segments in order and drops their marker flags, so the result can't be split back into
// the same segments.
QString promptText(const std::vector<model::PromptSegment>& segments) {
    std::string all;
    for (const model::PromptSegment& s : segments)
        all += s.text;
    return QString::fromStdString(all);
}

// A list is returned only for a well-formed update with at least one topic. A request to keep and
// every failure both give nullopt; only the failures are logged.
std::optional<QStringList> parseMemoryToolCall(const QString& reply) {
    // The lazy group stops at the first closing tag, so only the first of several blocks is read.
    // [\s\S] is used because a plain dot would not cross line breaks.
    static const QRegularExpression tagged(QStringLiteral(R"(<tool_call>\s*([\s\S]*?)\s*</tool_call>)"));
    // The fallback for a reply without tags is greedy: it must run to the last brace, since a lazy
    // match would end at the brace closing the inner arguments object and cut off the outer one.
    static const QRegularExpression bare(QStringLiteral(R"(\{[\s\S]*(?:"name"|"tool")[\s\S]*\})"));
    QString jsonText;
    if (const auto m = tagged.match(reply); m.hasMatch()) {
        jsonText = m.captured(1);
    } else if (const auto b = bare.match(reply); b.hasMatch()) {
        jsonText = b.captured(0);
    } else {
        logError("Chat memory pre-call: could not parse tool call, keeping topics");
        return std::nullopt;
    }
    nlohmann::json object;
    try {
        // When parsing throws, object stays null, so textAt finds no name and the invalid-JSON
        // branch below does the logging.
        object = parseBoundedJson<nlohmann::json>(jsonText.trimmed().toStdString());
    } catch (const std::exception&) {
    }
    const auto textAt = [&](const char* key) -> std::optional<QString> {
        // The contains test must come before the subscript, because on a non-const object the
        // subscript would insert a missing key.
        if (!object.is_object() || !object.contains(key) || !object[key].is_string())
            return std::nullopt;
        return QString::fromStdString(object[key].get<std::string>());
    };
    std::optional<QString> name = textAt("name");
    if (!name)
        name = textAt("tool");
    if (!name) {
        logError("Chat memory pre-call: invalid JSON, keeping topics");
        return std::nullopt;
    }
    // Any other name, keep_topics included, means no change and is not logged as an error.
    if (*name != QLatin1String("update_topics"))
        return std::nullopt;

    // Points into object, which must stay unchanged while args is in use. "args" is tried only
    // when "arguments" is absent or not an object.
    const nlohmann::json* args = nullptr;
    for (const char* key : {"arguments", "args"}) {
        if (object.contains(key) && object[key].is_object()) {
            args = &object[key];
            break;
        }
    }
    QStringList topics;
    bool listOk = args && args->contains("topics") && (*args)["topics"].is_array();
    if (listOk) {
        for (const nlohmann::json& t : (*args)["topics"]) {
            // One entry that is not a string rejects the whole list, whereas blank strings are
            // merely dropped: "A", " ", "B" gives A and B, but "A", 3 gives nullopt.
            if (!t.is_string()) {
                listOk = false;
                break;
            }
            const QString topic = QString::fromStdString(t.get<std::string>()).trimmed();
            if (!topic.isEmpty())
                topics << topic;
        }
    }
    // An empty list counts as a failed update, so a reply cannot wipe out the existing topics.
    if (!listOk || topics.isEmpty()) {
        logError("Chat memory pre-call: update_topics missing/empty topics arg, keeping");
        return std::nullopt;
    }
    return topics;
}

} // namespace orvanta::agent::topics
