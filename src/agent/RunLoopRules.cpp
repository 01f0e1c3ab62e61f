/*
 * Judges a model reply by plain text matching and builds the texts that the loop sends back or
 * shows. cleanReply() strips thinking and cut-off tool calls, the yes-or-no rules look for fixed
 * phrases and so give hints, not a parse, and toolCallDetail() picks a short text for each kind of
 * call. Nothing is remembered between calls; the functions share just the constants of the header,
 * such as cutToolCallText and toolRetryPrefix.
 */
#include "agent/RunLoopRules.h"

#include "agent/AgentText.h"
#include "platform/Text.h"

#include <QRegularExpression>

namespace orvanta::agent::rules {

QString cleanReply(const QString& raw) {
    // The match is lazy, so a block ends at the first closing tag and answer text between two
    // blocks survives. The character class also takes line breaks, which a plain dot would not.
    static const QRegularExpression thinkBlock(QStringLiteral(R"(<think>[\s\S]*?</think>)"));
    QString text = raw;
    text.remove(thinkBlock);
    // Has to come after the closed blocks are removed: a "<think>" still here is taken as
    // unclosed, and everything from it on is thinking. "Hi<think>hm" becomes "Hi".
    if (const qsizetype open = text.indexOf(QLatin1String("<think>")); open >= 0)
        text.truncate(open);
    text = text.trimmed();
    // "Done. <tool_call>{" becomes "Done.", while a reply that was nothing but the cut call gets a
    // fixed text, so that the user isn't left with an empty one. A closing tag anywhere in the
    // text keeps it whole.
    if (text.contains(QLatin1String("<tool_call>")) && !text.contains(QLatin1String("</tool_call>"))) {
        text = text.left(text.indexOf(QLatin1String("<tool_call>"))).trimmed();
        if (text.isEmpty())
            text = cutToolCallText;
    }
    return text;
}

bool isAttemptedToolCall(const QString& reply) {
    const QString t = reply.trimmed();
    // Also catches calls written without the tags or with other key names. The quotation marks are
    // part of the search, so the bare words "name" and "arguments" in prose do not count.
    return t.contains(QLatin1String("<tool_call>")) ||
           (t.contains(QLatin1String("\"name\"")) && t.contains(QLatin1String("\"arguments\""))) ||
           (t.contains(QLatin1String("\"tool\"")) && t.contains(QLatin1String("\"args\"")));
}

bool isGreeting(const QString& reply) {
    const QString lower = reply.toLower();
    // A longer reply may open with a greeting and still carry an answer, so length rules it out
    // first.
    if (text::wordCount(reply) > 8)
        return false;
    for (const char* g : {"hello", "hi", "hey", "how can i help", "what can i"}) {
        if (lower.contains(QLatin1String(g)))
            return true;
    }
    return false;
}

bool readsLikeInstructions(const QString& reply) {
    const QString lower = reply.toLower();
    // The blank at the end of a phrase matters: "you can " does not match "you can't".
    for (const char* p : {"you can ", "try running", "here's how", "you could ", "you should ", "you need to ",
                          "run the command", "use the command"}) {
        if (lower.contains(QLatin1String(p)))
            return true;
    }
    return false;
}

QString toolCallDetail(const ToolCall& call) {
    using A = ToolCallArgs;
    // There is no catch-all overload, so a new kind of arguments in the variant does not compile
    // here until it gets a detail text.
    struct Visitor {
        QString operator()(const A::WebSearch& a) const { return platform::graphemePrefix(a.query, 80); }
        QString operator()(const A::WebFetch& a) const { return platform::graphemePrefix(a.url, 80); }
        QString operator()(const A::FileSearch& a) const { return a.pattern; }
        QString operator()(const A::ShellCommand& a) const { return platform::graphemePrefix(a.command, 100); }
        QString operator()(const A::AskUser& a) const { return platform::graphemePrefix(a.question, 80); }
        QString operator()(const A::ShowResult& a) const { return a.type; }
        QString operator()(const A::AppInstall& a) const { return a.name; }
        QString operator()(const A::OpenURL& a) const { return platform::graphemePrefix(a.url, 80); }
        QString operator()(const A::AppleScript& a) const { return platform::graphemePrefix(a.script, 80); }
        QString operator()(const A::TerminalRead& a) const {
            return a.lines ? QStringLiteral("last ") + QString::number(*a.lines) + QStringLiteral(" lines")
                           : QStringLiteral("visible content");
        }
        QString operator()(const A::TerminalWrite& a) const { return platform::graphemePrefix(a.text, 80); }
        QString operator()(const A::PresentFiles& a) const {
            return QString::number(a.paths.size()) + QStringLiteral(" file(s) PRESENTED");
        }
        QString operator()(const A::WriteFile& a) const { return platform::graphemePrefix(a.path, 80); }
        QString operator()(const A::ReadFile& a) const { return platform::graphemePrefix(a.path, 80); }
        QString operator()(const A::Unknown& a) const { return a.toolName; }
        QString operator()(const A::TerminalGetCwd&) const { return QStringLiteral("get working directory"); }
        QString operator()(const A::TerminalGetCommandOutput&) const {
            return QStringLiteral("get last command output");
        }
    };
    return std::visit(Visitor{}, call.args.value);
}

QString emptyRetryInput(const QString& userText) {
    return QStringLiteral("System: The previous generation was empty. Try again based on this user request: ") +
           userText;
}

bool isToolOutputInput(const QString& input) {
    // Looks at the start alone, so a message that merely quotes the tag further on is not taken
    // for tool output. Retry inputs must begin with toolRetryPrefix exactly to be recognised.
    return input.startsWith(QLatin1String("<tool_response>")) || input.startsWith(toolRetryPrefix);
}

QString inputTooLongText(int tokens, int room) {
    // Each arg() fills the lowest marker left, so tokens has to come before room.
    return QStringLiteral("Your message is too long for me to read: it takes %1 tokens, and the model on this "
                          "computer can take at most %2 tokens of a message. Please shorten it or send it in "
                          "smaller parts.")
        .arg(tokens)
        .arg(room);
}

QString nudgeInput(const QString& userText) {
    return QStringLiteral("You MUST respond with a <tool_call> block containing {\"name\": \"tool_name\", "
                          "\"arguments\": {…}}. Do NOT write any other text. Pick the best tool and act now. User "
                          "request: ") +
           userText;
}

QString unknownToolCorrection(const QString& toolName, const QString& registeredNames) {
    // Joined with + and not with arg(): a "%1" in a tool name made up by the model could otherwise
    // be taken for a place marker.
    return QStringLiteral("ERROR: '") + toolName +
           QStringLiteral("' is NOT a valid tool. You MUST only use these tools: ") + registeredNames +
           QStringLiteral(". Try again with a valid tool inside <tool_call> tags using {\"name\": \"tool_name\", "
                          "\"arguments\": {…}} format.");
}

} // namespace orvanta::agent::rules
