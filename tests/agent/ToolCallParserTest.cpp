/*
 * Feeds ToolCallParser sample replies and checks the call it returns, the message it keeps for a
 * failed one and the lines it logs. parseToolCall takes a whole reply and must first find a
 * candidate in tags, a code fence or a bare object, while decodeToolCall starts from the candidate
 * itself and so reaches the repair of broken JSON directly. The message from lastToolCallError
 * belongs to the latest parse, so it has to be read before the parser is used again. The table
 * tests make a new parser for each case, and others reuse one on purpose to check that nothing is
 * carried over.
 */
#include "agent/ToolCallParser.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace orvanta::agent;

namespace {

// The tools in alphabetical order, just as the messages print them. A tool added to or removed
// from the parser's schemas changes this text and with it the expected messages below.
const QString kTools = QStringLiteral(
    "app_install, apple_script, ask_user, file_search, open_url, present_files, read_file, shell_command, show_result, "
    "terminal_get_command_output, terminal_get_cwd, terminal_read, terminal_write, web_fetch, web_search, write_file");

ToolCall call(const char* tool, ToolCallArgs args) {
    return ToolCall{QString::fromUtf8(tool), std::move(args)};
}

} // namespace

// Covers where a call may stand, which spellings of its keys are accepted and what fills in for
// missing arguments. Both "name" with "arguments" and "tool" with "args" work inside tags, and
// argument keys may be in camel case or snake case: startLine and end_line are mixed in one call.
TEST(ToolCallParser, FindsCallsInEveryAcceptedForm) {
    using A = ToolCallArgs;
    struct Case {
        const char* reply;
        // No value means that the reply must be taken as plain text.
        std::optional<ToolCall> expected;
    };
    // Shared by the first four cases, which differ only in how the call is wrapped.
    const auto weather = call("web_search", A::WebSearch{QStringLiteral("weather")});
    // Missing arguments do not always lose the call: web_search comes back with an empty query and
    // file_search with the pattern "*". For write_file the third value tells whether content was
    // given, which keeps a missing content apart from an empty one, and the fourth carries
    // createDirectories. A title beside "type" in show_result ends up in its data. An unknown tool
    // that has arguments is returned as Unknown with its JSON kept.
    const Case cases[] = {
        {R"(Sure. <tool_call>{"name": "web_search", "arguments": {"query": "weather"}}</tool_call>)", weather},
        {R"(<tool_call>
  {"tool": "web_search", "args": {"query": "weather"}}
</tool_call>)",
         weather},
        {"Here:\n```json\n{\"name\": \"web_search\", \"arguments\": {\"query\": \"weather\"}}\n```", weather},
        {R"({"tool": "web_search", "args": {"query": "weather"}})", weather},
        // "name" outside tags and fences gives no candidate at all.
        {R"({"name": "web_search", "arguments": {"query": "weather"}})", std::nullopt},
        // The first tag block fails; the second is not tried as a block, but the flat-object search finds it.
        {R"(<tool_call>garbage</tool_call> then <tool_call>{"tool": "terminal_get_cwd"}</tool_call>)",
         call("terminal_get_cwd", A::TerminalGetCwd{})},
        // Tag confusion: a bracket where the brace belongs.
        {R"(<tool_call><"name": "terminal_get_cwd", "arguments": {}}</tool_call>)",
         call("terminal_get_cwd", A::TerminalGetCwd{})},
        {R"(<tool_call>{"name": "shell_command", "arguments": "ls -la"}</tool_call>)",
         call("shell_command", A::ShellCommand{QStringLiteral("ls -la")})},
        {R"(<tool_call>{"name": "web_search", "arguments": {}}</tool_call>)", call("web_search", A::WebSearch{})},
        {R"(<tool_call>{"name": "file_search", "arguments": {"directory": "~"}}</tool_call>)",
         call("file_search", A::FileSearch{QStringLiteral("~"), QStringLiteral("*"), std::nullopt})},
        {R"(<tool_call>{"name": "file_search", "arguments": {"pattern": "a", "contentType": "pdf"}}</tool_call>)",
         call("file_search", A::FileSearch{std::nullopt, QStringLiteral("a"), QStringLiteral("pdf")})},
        {R"(<tool_call>{"name": "write_file", "arguments": {"path": "a", "content": "b"}}</tool_call>)",
         call("write_file", A::WriteFile{QStringLiteral("a"), QStringLiteral("b"), true})},
        {R"(<tool_call>{"name": "write_file", "arguments": {"path": "a", "createDirectories": false}}</tool_call>)",
         call("write_file", A::WriteFile{QStringLiteral("a"), QString(), false, false})},
        {R"(<tool_call>{"name": "read_file", "arguments": {"path": "a", "startLine": 3, "end_line": 9}}</tool_call>)",
         call("read_file", A::ReadFile{QStringLiteral("a"), 3, 9})},
        {R"(<tool_call>{"name": "terminal_read", "arguments": {"lines": 40}}</tool_call>)",
         call("terminal_read", A::TerminalRead{40})},
        {R"(<tool_call>{"name": "present_files", "arguments": {"files": ["/a", "/b"]}}</tool_call>)",
         call("present_files", A::PresentFiles{{QStringLiteral("/a"), QStringLiteral("/b")}})},
        {R"(<tool_call>{"name": "ask_user", "arguments": {"question": "Which?", "options": ["x", "y"]}}</tool_call>)",
         call("ask_user", A::AskUser{QStringLiteral("Which?"), QStringList{QStringLiteral("x"), QStringLiteral("y")}})},
        {R"(<tool_call>{"name": "show_result", "arguments": {"type": "options", "title": "T"}}</tool_call>)",
         call("show_result", A::ShowResult{QStringLiteral("options"), ShowResultData{QStringLiteral("T"), {}, {}}})},
        {R"(<tool_call>{"name": "frobnicate", "arguments": {"level": 11}}</tool_call>)",
         call("frobnicate", A::Unknown{QStringLiteral("frobnicate"), Json::parse(R"({"level": 11})")})},
    };
    for (const Case& c : cases) {
        ToolCallParser parser;
        EXPECT_EQ(parser.parseToolCall(QString::fromUtf8(c.reply)), c.expected) << c.reply;
        // Only successful cases must have no message; for the reply without a candidate the table
        // makes no claim about it.
        if (c.expected) {
            EXPECT_EQ(parser.lastToolCallError(), std::nullopt) << c.reply;
        }
    }
}

// Each message names what is wrong and shows the right format, with as much detail as the reply
// allows: a known tool gets its own arguments, an unknown or missing name gets the list of tools.
TEST(ToolCallParser, CorrectionMessages) {
    struct Case {
        const char* reply;
        QString error;
    };
    // A bare string is accepted for shell_command but not for write_file, which needs both content
    // and path, so one string cannot fill it. The unknown tool fails here because it has no
    // arguments at all; with them it would come back as Unknown.
    const Case cases[] = {
        {R"(<tool_call>{"name": "write_file", "arguments": "hello"}</tool_call>)",
         QStringLiteral("Tool 'write_file' is missing \"arguments\". Correct format: <tool_call>{\"name\": "
                        "\"write_file\", \"arguments\": {\"content\", \"path\"}}</tool_call>")},
        {R"(<tool_call>{"name": "frobnicate"}</tool_call>)",
         QStringLiteral("Unknown tool 'frobnicate'. Available tools: ") + kTools +
             QStringLiteral(". Format: <tool_call>{\"name\": \"tool_name\", \"arguments\": {...}}</tool_call>")},
        {R"(<tool_call>{"arguments": {"query": "x"}}</tool_call>)",
         QStringLiteral("Tool call JSON is missing the \"name\" key. Correct format: <tool_call>{\"name\": "
                        "\"tool_name\", \"arguments\": {...}}</tool_call>. Available tools: ") +
             kTools},
    };
    for (const Case& c : cases) {
        ToolCallParser parser;
        EXPECT_EQ(parser.parseToolCall(QString::fromUtf8(c.reply)), std::nullopt) << c.reply;
        EXPECT_EQ(parser.lastToolCallError(), c.error) << c.reply;
    }

    // Decoding failures carry the JSON reader's description between fixed parts.
    ToolCallParser parser;
    // The JSON is well formed and the tool is known, but the item holds only a description and
    // cannot be decoded. The message can therefore quote the typed argument list of show_result.
    EXPECT_EQ(
        parser.parseToolCall(QStringLiteral(
            R"(<tool_call>{"name": "show_result", "arguments": {"type": "options", "data": {"items": [{"description": "d"}]}}}</tool_call>)")),
        std::nullopt);
    const QString known = parser.lastToolCallError().value_or(QString());
    EXPECT_TRUE(known.startsWith(QStringLiteral("Tool 'show_result' call failed: "))) << known.toStdString();
    EXPECT_TRUE(
        known.endsWith(QStringLiteral(". Correct format: <tool_call>{\"name\": \"show_result\", \"arguments\": "
                                      "{\"type\": <String>, \"data\": <ShowResultData?> (optional)}}</tool_call>")))
        << known.toStdString();

    // The text breaks off inside a key, so the JSON cannot be read. The message then does not name
    // web_search, although the name is visible in the reply, and lists the available tools.
    EXPECT_EQ(
        parser.parseToolCall(QStringLiteral(R"(<tool_call>{"name": "web_search", "arguments": {"qu</tool_call>)")),
        std::nullopt);
    const QString other = parser.lastToolCallError().value_or(QString());
    EXPECT_TRUE(other.startsWith(QStringLiteral("Failed to decode tool call: "))) << other.toStdString();
    EXPECT_TRUE(other.endsWith(QStringLiteral(". Available tools: ") + kTools));

    // Required arguments come first, then the optional ones with a question mark after the type.
    // "(optional)" stands once, at the end of the list, and not after each argument.
    EXPECT_EQ(ToolCallParser::typedList(*ToolSchema::find(QStringLiteral("read_file"))),
              QStringLiteral("\"path\": <String>, \"end_line\": <Int?>, \"start_line\": <Int?> (optional)"));
}

// Fixes both sides of the limit. The extra argument "x" is unknown to web_search and is ignored as
// long as the nesting is allowed.
TEST(ToolCallParser, NestingBeyond64LevelsIsAnUnreadableCall) {
    // The object and its arguments are two levels; the rest is an extra argument nested in arrays.
    const auto reply = [](int levels) -> QString {
        // For 64 levels this gives 62 arrays inside the 2 objects, which is just accepted; 65
        // gives 63 arrays and is refused.
        const QString extra = QStringLiteral("[").repeated(levels - 2) + QStringLiteral("]").repeated(levels - 2);
        return QStringLiteral(R"(<tool_call>{"name": "web_search", "arguments": {"query": "q", "x": )") + extra +
               QStringLiteral("}}</tool_call>");
    };
    ToolCallParser parser;
    EXPECT_EQ(parser.parseToolCall(reply(64)), call("web_search", ToolCallArgs::WebSearch{QStringLiteral("q")}));
    // The huge depth makes sure that the limit takes effect before nesting can exhaust the stack,
    // and that it gives the same message as one level too many.
    for (const int levels : {65, 100000}) {
        EXPECT_EQ(parser.parseToolCall(reply(levels)), std::nullopt) << levels;
        const QString error = parser.lastToolCallError().value_or(QString());
        EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to decode tool call: JSON is nested more than 64 levels "
                                                    "deep. Correct format: <tool_call>")))
            << error.left(200).toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral(". Available tools: ") + kTools));
    }
}

TEST(ToolCallParser, RepairedCallLeavesNoStaleCorrection) {
    // One parser for all the steps, because the point is what remains in it between parses.
    ToolCallParser parser;
    // The strict reading complains that arguments are missing; the repair recovers the call.
    EXPECT_EQ(parser.parseToolCall(QStringLiteral(R"(<tool_call>{"name": "terminal_get_cwd"}</tool_call>)")),
              call("terminal_get_cwd", ToolCallArgs::TerminalGetCwd{}));
    EXPECT_EQ(parser.lastToolCallError(), std::nullopt);
    // A new parse starts clean even when the previous one left a message.
    EXPECT_EQ(parser.parseToolCall(QStringLiteral(R"(<tool_call>{"name": "frobnicate"}</tool_call>)")), std::nullopt);
    // Makes sure there is a message to clear; without it the last check would pass for nothing.
    ASSERT_TRUE(parser.lastToolCallError());
    EXPECT_EQ(parser.parseToolCall(QStringLiteral("Just an answer.")), std::nullopt);
    EXPECT_EQ(parser.lastToolCallError(), std::nullopt);
}

TEST(ToolCallParser, LogsNormalisationsAndValidation) {
    // Must exist before the parses whose lines it is to collect. The returned calls are ignored
    // here, as only the log matters.
    orvanta::test::LogCapture logs;
    ToolCallParser parser;
    parser.parseToolCall(QStringLiteral(R"(<tool_call><"name": "terminal_get_cwd", "arguments": {}}</tool_call>)"));
    parser.parseToolCall(QStringLiteral(R"(<tool_call>{"name": "shell_command", "arguments": "ls"}</tool_call>)"));
    parser.parseToolCall(
        QStringLiteral(R"(<tool_call>{"name": "present_files", "arguments": {"files": []}}</tool_call>)"));
    // Validation only reports: the same reply yields a web_search call with an empty query in the
    // table of accepted forms.
    parser.parseToolCall(QStringLiteral(R"(<tool_call>{"name": "web_search", "arguments": {}}</tool_call>)"));
    const QStringList lines = logs.texts(QStringLiteral("Pellwick.Orvanta.Agent"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Tool call JSON: normalized '<name\"' → '{\"name\"' (tag confusion)")));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Tool 'shell_command': coerced bare string argument into {\"command\": ...}")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Tool 'present_files': normalized 'files' alias to 'paths'")));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Tool 'web_search' failed schema validation: Missing required argument: 'query'")));
}

// Candidates that strict JSON reading rejects or finds incomplete, given without tags. What can be
// rebuilt with certainty becomes a call, and anything else must give none, since a wrongly guessed
// command would be run.
TEST(ToolCallParser, StructuralRepair) {
    using A = ToolCallArgs;
    struct Case {
        const char* candidate;
        std::optional<ToolCall> expected;
    };
    // In the first case the quotes around hi are not escaped, and the command still comes out as
    // echo "hi". Missing closing braces are made good after a string, as for web_search, but not
    // after the number in read_file. A tool without arguments may leave them out, whereas
    // web_fetch may not. A "name" inside the arguments must not be mistaken for the tool's name,
    // and text after a complete object spoils it, while text before one does not.
    const Case cases[] = {
        {R"({"name": "shell_command", "arguments": {"command": "echo "hi""}})",
         call("shell_command", A::ShellCommand{QStringLiteral("echo \"hi\"")})},
        {R"({"name": "write_file", "arguments": {"path": "/tmp/a.txt", "content": "say "hi""}})",
         call("write_file", A::WriteFile{QStringLiteral("/tmp/a.txt"), QStringLiteral("say \"hi\""), true})},
        {R"({"name": "web_search", "arguments": {"query": "weather radar")",
         call("web_search", A::WebSearch{QStringLiteral("weather radar")})},
        {R"(Calling now {"name": "shell_command", "arguments": "grep "x" file"})",
         call("shell_command", A::ShellCommand{QStringLiteral("grep \"x\" file")})},
        {R"({"name": "terminal_get_command_output"})",
         call("terminal_get_command_output", A::TerminalGetCommandOutput{})},
        {R"({"name": "web_fetch"})", std::nullopt},
        {R"({"name": "read_file", "arguments": {"path": "notes.txt", "start_line": 5)", std::nullopt},
        {R"({"name": "shell_command", "arguments": {"command": "echo \q "x""}})", std::nullopt},
        {R"({"name": "web-search", "arguments": {"query": "x""}})", std::nullopt},
        {R"({"arguments": {"name": "firefox"}, "name": "app_install")", std::nullopt},
        {R"({"name": "web_search", "args": 5)", std::nullopt},
        {R"({"name": "web_search", "arguments": {"query": "x"}} trailing)", std::nullopt},
    };
    for (const Case& c : cases) {
        ToolCallParser parser;
        EXPECT_EQ(parser.decodeToolCall(QString::fromUtf8(c.candidate)), c.expected) << c.candidate;
    }

    // Starts after the loop, which has already decoded the same candidate, so the line found below
    // can only come from the call that follows.
    orvanta::test::LogCapture logs;
    ToolCallParser parser;
    // Escaping the inner quotes is not enough here, because \q is no valid JSON escape. The
    // rebuilt text is parsed again and fails, and the call is given up.
    parser.decodeToolCall(QStringLiteral(R"({"name": "shell_command", "arguments": {"command": "echo \q "x""}})"));
    EXPECT_TRUE(logs.contains(QStringLiteral("Structural extraction: rebuilt JSON still invalid for shell_command")));
}

TEST(ToolCallParser, QuoteHelpers) {
    // Both quotes get a backslash, so the 8 characters become 10.
    EXPECT_EQ(ToolCallParser::escapeUnescapedQuotes(QStringLiteral(R"(say "hi")")), QStringLiteral(R"(say \"hi\")"));
    // Quotes that are already escaped stay as they are, so applying the function twice does no
    // harm.
    EXPECT_EQ(ToolCallParser::escapeUnescapedQuotes(QStringLiteral(R"(say \"hi\")")), QStringLiteral(R"(say \"hi\")"));
    // A backslash at the very end has nothing after it to escape and is kept, without reading past
    // the end.
    EXPECT_EQ(ToolCallParser::escapeUnescapedQuotes(QStringLiteral("end\\")), QStringLiteral("end\\"));
    // Skipping back over braces, blanks and line breaks from index 12 leads to the quote at index
    // 8, which closes "b".
    EXPECT_EQ(ToolCallParser::findLastQuoteBeforeTrailingBraces(QStringLiteral("{\"a\": \"b\" }\n}")), 8);
    // The character before the brace is 1, not a quote, so the search stops there and does not go
    // on to the quotes around a.
    EXPECT_EQ(ToolCallParser::findLastQuoteBeforeTrailingBraces(QStringLiteral("{\"a\": 1}")), -1);
    // Nothing is left after skipping the brace and the blanks, which must also give -1.
    EXPECT_EQ(ToolCallParser::findLastQuoteBeforeTrailingBraces(QStringLiteral("  }")), -1);
}
