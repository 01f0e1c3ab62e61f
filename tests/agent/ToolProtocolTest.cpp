/*
 * Checks how tool calls are validated and converted between JSON and typed arguments, using
 * literals and no service. ToolSchema::validate works on the raw arguments of a named tool and
 * returns error texts meant to be compared word for word. ToolCallArgs::fromJson has no tool name
 * to go by and picks the argument type from the keys present. The two sides spell keys
 * differently: the schema has start_line where toJson writes startLine.
 */
#include "agent/ToolProtocol.h"

#include <gtest/gtest.h>

using namespace orvanta::agent;

TEST(ToolProtocol, SchemaTableHoldsTheSixteenTools) {
    EXPECT_EQ(ToolSchema::schemas().size(), 16u);
    const ToolSchema* read = ToolSchema::find(QStringLiteral("read_file"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->requiredArgs, std::set<QString>{QStringLiteral("path")});
    // The trailing question mark in a type name marks an argument that may be left out.
    EXPECT_EQ(read->argTypes.at(QStringLiteral("start_line")), QStringLiteral("Int?"));
    EXPECT_EQ(ToolSchema::find(QStringLiteral("keep_topics")), nullptr);
}

// Compares whole error lists, so both the wording and the order count: for write_file the missing
// 'content' is reported before 'path', in alphabetical order.
TEST(ToolProtocol, Validate) {
    struct Case {
        const char* tool;
        const char* args;
        QStringList errors;
    };
    // Some rows pin down leniency: a numeric string passes for Int?, list elements are not checked
    // ([1,2] passes for [String]?), and present_files tolerates an extra "files". Null is accepted
    // for the optional directory but refused for the optional options.
    const Case cases[] = {
        {"web_search", "{}", {QStringLiteral("Missing required argument: 'query'")}},
        {"web_search", R"({"query":"x","limit":3})", {QStringLiteral("Unexpected argument: 'limit' (allowed: query)")}},
        {"terminal_get_cwd", R"({"x":1})", {QStringLiteral("Unexpected argument: 'x' (allowed: )")}},
        {"file_search", R"({"pattern":"*.pdf","directory":null})", {}},
        {"file_search",
         R"({"pattern":null})",
         {QStringLiteral("Argument 'pattern' has wrong type. Expected String, got null")}},
        {"ask_user", R"({"question":"q","options":[1,2]})", {}},
        {"ask_user",
         R"({"question":"q","options":null})",
         {QStringLiteral("Argument 'options' has wrong type. Expected [String]?, got null")}},
        {"read_file", R"({"path":"a","start_line":"3"})", {}},
        {"write_file",
         "{}",
         {QStringLiteral("Missing required argument: 'content'"), QStringLiteral("Missing required argument: 'path'")}},
        {"present_files", R"({"paths":["a"],"files":["b"]})", {}},
        {"shell_command",
         R"({"command":5})",
         {QStringLiteral("Argument 'command' has wrong type. Expected String, got number")}},
    };
    for (const Case& c : cases) {
        // The result of find is dereferenced unchecked, so each row must name a tool that is in
        // the table.
        const ToolSchema::Validation v = ToolSchema::find(QString::fromUtf8(c.tool))->validate(Json::parse(c.args));
        EXPECT_EQ(v.errors, c.errors) << c.tool << " " << c.args;
        EXPECT_EQ(v.isValid, c.errors.isEmpty());
    }
}

// Compares the dumped text because key order matters here. Unset optionals are written as null
// rather than left out.
TEST(ToolProtocol, ArgsJsonFormKeepsOrderNullsAndIntegers) {
    const ToolCallArgs search = ToolCallArgs::FileSearch{std::nullopt, QStringLiteral("*.pdf"), QStringLiteral("pdf")};
    EXPECT_EQ(search.toJson().dump(), R"({"directory":null,"pattern":"*.pdf","contentType":"pdf"})");
    const ToolCallArgs read = ToolCallArgs::ReadFile{QStringLiteral("a.txt"), 3, std::nullopt};
    EXPECT_EQ(read.toJson().dump(), R"({"path":"a.txt","startLine":3,"endLine":null})");
    EXPECT_EQ(ToolCallArgs(ToolCallArgs::TerminalGetCwd{}).toJson().dump(), "{}");
    const ToolCall call{QStringLiteral("web_search"), ToolCallArgs::WebSearch{QStringLiteral("q")}};
    EXPECT_EQ(call.toJson().dump(), R"({"tool":"web_search","args":{"query":"q"}})");
    EXPECT_EQ(ToolCall::fromJson(call.toJson()), call);
}

TEST(ToolProtocol, ArgsDecodedFromJsonFormByKeys) {
    struct Case {
        const char* json;
        ToolCallArgs expected;
    };
    const Case cases[] = {
        {R"({"query":"q","url":"u"})", ToolCallArgs::WebFetch{QStringLiteral("u")}},
        {R"({"query":"q","command":"ls"})", ToolCallArgs::ShellCommand{QStringLiteral("ls")}},
        {R"({"query":"q"})", ToolCallArgs::WebSearch{QStringLiteral("q")}},
        {R"({"pattern":"p","directory":7})", ToolCallArgs::FileSearch{std::nullopt, QStringLiteral("p"), std::nullopt}},
        {R"({"question":"q","options":"x"})", ToolCallArgs::AskUser{QStringLiteral("q"), std::nullopt}},
        {R"({"type":"options","data":{"title":"T"}})",
         ToolCallArgs::ShowResult{QStringLiteral("options"), ShowResultData{QStringLiteral("T"), {}, {}}}},
        {R"({"name":"firefox"})", ToolCallArgs::AppInstall{QStringLiteral("firefox"), {}, {}}},
        {R"({"lines":2.5})", ToolCallArgs::TerminalRead{std::nullopt}},
        {R"({"files":["a"]})", ToolCallArgs::PresentFiles{{QStringLiteral("a")}}},
        {R"({"url":"u"})", ToolCallArgs::OpenURL{QStringLiteral("u")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolCallArgs::fromJson(Json::parse(c.json)), c.expected) << c.json;

    // Each of these must throw: no known key, path together with content, and a required value of
    // the wrong type. Only the message for the empty object is fixed.
    for (const char* bad : {"{}", R"({"path":"a","content":"b"})", R"({"command":5})"}) {
        try {
            ToolCallArgs::fromJson(Json::parse(bad));
            ADD_FAILURE() << bad;
        } catch (const std::exception& e) {
            if (std::string(bad) == "{}") {
                EXPECT_STREQ(e.what(), "Cannot decode tool args");
            }
        }
    }
}

TEST(ToolProtocol, ShowResultDataRejectsItemsWithoutTitle) {
    EXPECT_THROW(ShowResultData::fromJson(Json::parse(R"({"items":[{"description":"d"}]})")), std::exception);
    const ShowResultData d = ShowResultData::fromJson(Json::parse(R"({"items":[{"title":"a","actionLabel":"Go"}]})"));
    ASSERT_TRUE(d.items);
    EXPECT_EQ(d.items->at(0).actionLabel, QStringLiteral("Go"));
    // Unlike the tool arguments, unset fields are left out here instead of being written as null.
    EXPECT_EQ(d.toJson().dump(), R"({"items":[{"title":"a","actionLabel":"Go"}]})");
}
