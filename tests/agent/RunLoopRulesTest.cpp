/*
 * Checks the text rules of the run loop with fixed inputs and expected outputs. They clean a raw
 * reply, judge whether a plain reply is a greeting, instructions or an attempted tool call, and
 * pick the short detail text for a tool call. No service or model takes part.
 */
#include "agent/RunLoopRules.h"

#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::rules;

TEST(RunLoopRules, CleaningAReply) {
    // An unclosed think or tool_call block is cut through to the end of the text. If nothing but a
    // broken call was there, a fallback sentence takes its place, while blank input stays empty
    // and a closed call is kept as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"<think>plan</think>\n Short answer. ", "Short answer."},
        {"<think>a</think>x<think>b</think>y", "xy"},
        {"Answer first <think>never closed", "Answer first"},
        {"Let me check <tool_call>{\"name\": \"web_search\"", "Let me check"},
        {"<tool_call>{\"name\": ", "I couldn't do it. We can try again."},
        {"<tool_call>{}</tool_call>", "<tool_call>{}</tool_call>"},
        {"  ", ""},
    };
    for (const auto& [raw, cleaned] : cases)
        EXPECT_EQ(cleanReply(QString::fromUtf8(raw)), QString::fromUtf8(cleaned)) << raw;
}

TEST(RunLoopRules, ReadingPlainReplies) {
    EXPECT_TRUE(isGreeting(QStringLiteral("Hello! How can I help?")));
    EXPECT_TRUE(isGreeting(QStringLiteral("this works for me"))); // "hi" inside "this"
    // Ten words are too many for a greeting, although hello is among them.
    EXPECT_FALSE(isGreeting(QStringLiteral("one two three four five six seven eight nine hello")));
    EXPECT_TRUE(readsLikeInstructions(QStringLiteral("You could try running make.")));
    EXPECT_TRUE(readsLikeInstructions(QStringLiteral("Use the command ls")));
    EXPECT_FALSE(readsLikeInstructions(QStringLiteral("You can.")));
    EXPECT_TRUE(isAttemptedToolCall(QStringLiteral(" {\"name\": 1, \"arguments\": 2}")));
    EXPECT_TRUE(isAttemptedToolCall(QStringLiteral("{\"tool\": 1, \"args\": 2}")));
    // The keys must come in matching pairs: name with arguments, or tool with args.
    EXPECT_FALSE(isAttemptedToolCall(QStringLiteral("{\"name\": 1, \"args\": 2}")));
}

TEST(RunLoopRules, ToolCallCardDetail) {
    using A = ToolCallArgs;
    const QString longText(120, QLatin1Char('x'));
    // With 120 characters of input, the expected lengths show the cut: 80 for a web search, 100
    // for a shell command, none for this file search.
    const std::pair<ToolCall, QString> cases[] = {
        {{QStringLiteral("web_search"), A::WebSearch{longText}}, QString(80, QLatin1Char('x'))},
        {{QStringLiteral("shell_command"), A::ShellCommand{longText}}, QString(100, QLatin1Char('x'))},
        {{QStringLiteral("file_search"), A::FileSearch{{}, longText, {}}}, longText},
        {{QStringLiteral("terminal_read"), A::TerminalRead{}}, QStringLiteral("visible content")},
        {{QStringLiteral("terminal_read"), A::TerminalRead{20}}, QStringLiteral("last 20 lines")},
        {{QStringLiteral("present_files"), A::PresentFiles{{QStringLiteral("a"), QStringLiteral("b")}}},
         QStringLiteral("2 file(s) PRESENTED")},
        {{QStringLiteral("x"), A::Unknown{QStringLiteral("frob"), {}}}, QStringLiteral("frob")},
        {{QStringLiteral("terminal_get_cwd"), A::TerminalGetCwd{}}, QStringLiteral("get working directory")},
        {{QStringLiteral("terminal_get_command_output"), A::TerminalGetCommandOutput{}},
         QStringLiteral("get last command output")},
    };
    for (const auto& [call, detail] : cases)
        EXPECT_EQ(toolCallDetail(call), detail) << call.tool.toStdString();
}
