/*
 * Checks the functions that turn a conversation into model history of limited size: choosing
 * messages, merging them into alternating turns, removing the pending input, and shortening tool
 * calls, tool output and old turns. Each test builds its own input by hand and calls the functions
 * directly, so the tests share no mutable state and may run in any order. Most of them use plain
 * character arithmetic so that the expected cuts can be worked out on paper. The last one counts
 * with the Qwen vocabulary and therefore checks bounds and not exact strings.
 */
#include "agent/ContextBudget.h"
#include "support/QwenVocabulary.h"
#include "support/SampleTexts.h"

#include <gtest/gtest.h>

using namespace orvanta::agent;

namespace {

// The two tiers differ in how far compaction may go: with the same kind of turns the 8 GiB limits
// let it drop down to two turns, the 16 GiB limits stop at four.
const BudgetLimits kSmall = BudgetLimits::forTier(MemoryTier{8.0});
const BudgetLimits kLarge = BudgetLimits::forTier(MemoryTier{16.0});
// Four characters a token, no markers: sizes easy to follow.
const TokenCosts kQuarters{[](const QString& text) { return int(text.size() / 4); }, 0, 0};

// The token figure is given by the caller and not derived from the text, so a one-letter message
// can cost 50. The timestamp is the same for every snapshot; a test about the order of equal
// priorities has to set its own.
MessageSnapshot snap(AgentMessageRole role, const QString& content, int priority = 0, int tokens = 1) {
    MessageSnapshot s;
    s.id = QUuid::createUuid();
    s.role = role;
    s.content = content;
    s.tokens = tokens;
    s.contextPriority = priority;
    s.timestamp = QDateTime::fromMSecsSinceEpoch(1000);
    return s;
}

// The bool is true for a user turn and false for an assistant turn. Text goes through UTF-8, so
// literals may hold non-ASCII characters.
std::vector<HistoryTurn> turns(std::initializer_list<std::pair<bool, const char*>> list) {
    std::vector<HistoryTurn> out;
    for (const auto& [user, text] : list)
        out.push_back({user, QString::fromUtf8(text)});
    return out;
}

} // namespace

TEST(ContextBudget, ArchiveLinesAndSummary) {
    // The limit of 120 applies to the content alone: 130 characters become 120, and the "User: "
    // prefix comes on top.
    EXPECT_EQ(archiveLine(snap(AgentMessageRole::user(), QString(130, 'u'))),
              QStringLiteral("User: ") + QString(120, 'u'));
    EXPECT_EQ(archiveLine(snap(AgentMessageRole::assistant(), QStringLiteral("  ok  "))), QStringLiteral("Agent: ok"));
    // Text that is empty after trimming gives no line at all, not a bare "Agent: " prefix.
    EXPECT_EQ(archiveLine(snap(AgentMessageRole::assistant(), QStringLiteral(" \n"))), std::nullopt);
    // Tool results have a tighter limit than user text, 80 characters against 120, and carry the
    // tool's name in the prefix.
    EXPECT_EQ(archiveLine(snap(AgentMessageRole::toolResult(QStringLiteral("read_file")), QString(90, 'r'))),
              QStringLiteral("Tool(read_file): ") + QString(80, 'r'));
    EXPECT_EQ(archiveLine(snap(AgentMessageRole::system(), QStringLiteral("x"))), std::nullopt);

    // 590 characters, a newline and 29 more make 620. The summary holds 600, so 20 characters go
    // from its old end at the front and the new line survives whole.
    const QString summary(590, 's');
    const QString next = appendToSummary(summary, {QString(29, 'n')});
    EXPECT_EQ(next.size(), 600);
    EXPECT_TRUE(next.endsWith(QLatin1Char('\n') + QString(29, 'n')));
    // With no earlier summary there is no leading newline; newlines stand just between the lines.
    EXPECT_EQ(appendToSummary(QString(), {QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a\nb"));
    // An empty summary must stay empty, or the model would be given a heading with nothing below
    // it.
    EXPECT_EQ(buildContextSummary(QString()), QString());
    EXPECT_EQ(buildContextSummary(QStringLiteral("x")), QStringLiteral("Previous conversation context:\nx"));
}

TEST(ContextBudget, SelectionKeepsTheLatestAndThenByPriority) {
    const auto user = AgentMessageRole::user();
    const auto bot = AgentMessageRole::assistant();
    // Sixteen and seventeen lie on either side of the count at which selection starts. At one
    // token a message both lists are far below 100, so the result must be complete either way.
    std::vector<MessageSnapshot> sixteen(16, snap(user, QStringLiteral("hi"), 10));
    EXPECT_EQ(selectMessages(sixteen, 100).size(), 16u);
    std::vector<MessageSnapshot> seventeen(17, snap(user, QStringLiteral("hi"), 10));
    EXPECT_EQ(selectMessages(seventeen, 100).size(), 17u); // through the selection, all fit

    // The last user message and the last four alone exceed the budget: only they are kept.
    std::vector<MessageSnapshot> heavy = {snap(user, "a", 10, 1), snap(user, "b", 10, 50), snap(bot, "c", 5, 50),
                                          snap(bot, "d", 5, 50), snap(bot, "e", 5, 50)};
    // Messages 1 to 4 cost 200 against a budget of 100 and are kept all the same. Message 0 costs
    // a single token but is left out, because the budget is already spent.
    EXPECT_EQ(selectMessages(heavy, 100), (std::vector<size_t>{1, 2, 3, 4}));

    // Equal priority: the newer one first. A large message that does not fit is skipped, smaller ones still fit.
    std::vector<MessageSnapshot> mixed;
    // Rising timestamps make "newer" well defined among equal priorities. No user message is in
    // this list, so just the last four are kept regardless of budget.
    for (int i = 0; i < 20; ++i) {
        MessageSnapshot s = snap(bot, QStringLiteral("m"), 5, 10);
        s.timestamp = QDateTime::fromMSecsSinceEpoch(1000 + i);
        mixed.push_back(s);
    }
    // Messages 2 and 3 stand out from the common priority of 5, so they are considered before the
    // newer ones.
    mixed[2].contextPriority = 8;
    mixed[2].tokens = 500; // high priority, too big
    mixed[3].contextPriority = 6;
    // Budget: last four (40) + 25 left: message 3 (10, priority 6), then the newest of priority 5 (index 15).
    const std::vector<size_t> chosen = selectMessages(mixed, 65);
    // Indices come back in conversation order, not in the order of choice. After message 3 and
    // message 15 the 25 spare tokens are down to 5, too few for another message of 10.
    EXPECT_EQ(chosen, (std::vector<size_t>{3, 15, 16, 17, 18, 19}));
}

TEST(ContextBudget, TurnsMergeRolesAndSkipWhatTheModelNeedNotSee) {
    // A tool call card with neither text nor recorded call content: the turn has to be made from
    // the tool's name alone.
    MessageSnapshot call = snap(AgentMessageRole::assistant(), QString());
    call.card = MessageSnapshot::Card::toolCall;
    call.cardTool = QStringLiteral("terminal_get_cwd");
    MessageSnapshot callWithText = call;
    // The blanks around the JSON are there to show that recorded call content is trimmed before it
    // is wrapped in the tags.
    callWithText.toolCallContent = QStringLiteral(" {\"name\": \"web_search\", \"arguments\": {\"query\": \"x\"}} ");
    MessageSnapshot confirm =
        snap(AgentMessageRole::toolResult(QStringLiteral("shell_command")), QStringLiteral("Run?"));
    // The role is that of a tool result, yet a confirmation card must not reach the model; the
    // card decides here, not the role.
    confirm.card = MessageSnapshot::Card::confirmation;
    const std::vector<MessageSnapshot> messages = {
        snap(AgentMessageRole::user(), QStringLiteral("where am I")),
        snap(AgentMessageRole::assistant(), QStringLiteral("Checking.")),
        call,
        snap(AgentMessageRole::assistant(), QStringLiteral("  ")),
        snap(AgentMessageRole::toolResult(QStringLiteral("terminal_get_cwd")), QStringLiteral("/home")),
        snap(AgentMessageRole::system(), QStringLiteral("ignored")),
        snap(AgentMessageRole::user(), QStringLiteral("and now?")),
        callWithText,
        confirm,
    };
    // Nine messages become four turns. The call joins "Checking." since both are the assistant's,
    // and the blank message adds nothing. Tool output counts as a user turn and merges with "and
    // now?" across the ignored system message, which keeps the roles alternating.
    const std::vector<HistoryTurn> expected = {
        {true, QStringLiteral("where am I")},
        {false, QStringLiteral("Checking.\n<tool_call>{\"name\": \"terminal_get_cwd\"}</tool_call>")},
        {true, QStringLiteral("<tool_response tool=\"terminal_get_cwd\">\n/home\n</tool_response>\nand now?")},
        {false, QStringLiteral("<tool_call>{\"name\": \"web_search\", \"arguments\": {\"query\": \"x\"}}</tool_call>")},
    };
    EXPECT_EQ(buildTurns(messages, kLarge), expected);
}

// The current input is sent separately, so it must not appear in the history as well. What remains
// has to end with an assistant turn, otherwise two user turns would follow each other; a short
// "Understood." fills the gap.
TEST(ContextBudget, FinishHistoryDropsTheInputAndClosesUserTurns) {
    struct Case {
        std::vector<HistoryTurn> before;
        QString input;
        std::vector<HistoryTurn> after;
    };
    // The input is removed as the tail of the last user turn. If nothing or only whitespace is
    // left, the turn disappears, and no "Understood." is needed when an assistant turn or nothing
    // comes before it. In the third case a tool response is left over, so the filler is added.
    const Case cases[] = {
        {turns({{true, "hello"}}), QStringLiteral("hello"), {}},
        {turns({{true, "a"}, {false, "b"}, {true, "hello"}}), QStringLiteral("hello"),
         turns({{true, "a"}, {false, "b"}})},
        {turns({{true, "<tool_response>x</tool_response>\nhello"}}), QStringLiteral("hello"),
         turns({{true, "<tool_response>x</tool_response>"}, {false, "Understood."}})},
        {turns({{true, "older"}}), QStringLiteral("new input"), turns({{true, "older"}, {false, "Understood."}})},
        {turns({{true, "  \nhello"}}), QStringLiteral("hello"), {}},
    };
    for (const Case& c : cases) {
        // finishHistory edits the vector in place, and the cases are const.
        std::vector<HistoryTurn> t = c.before;
        finishHistory(t, c.input);
        EXPECT_EQ(t, c.after);
    }
    EXPECT_EQ(rolesText(turns({{true, "a"}, {false, "b"}})), QStringLiteral("U→B"));
}

TEST(ContextBudget, ToolResponseCutting) {
    const QString body(20, 'x');
    const QString block =
        QStringLiteral("<tool_response tool=\"read_file\">\n") + body + QStringLiteral("\n</tool_response>");
    // The limit counts the body, not the tags: five of the twenty characters stay, the tool
    // attribute is preserved and the text around the block is untouched.
    EXPECT_EQ(truncateToolResponses(QStringLiteral("before ") + block + QStringLiteral(" after"), 5),
              QStringLiteral("before <tool_response tool=\"read_file\">\nxxxxx\n[truncated]\n</tool_response> after"));
    // A body of exactly the limit is not cut and gets no note.
    EXPECT_EQ(truncateToolResponses(block, 20), block);
    const QString plain = QStringLiteral("<tool_response>\n") + body + QStringLiteral("\n</tool_response>");
    EXPECT_EQ(truncateToolResponses(plain, 3), QStringLiteral("<tool_response>\nxxx\n[truncated]\n</tool_response>"));
    const QString unclosed = QStringLiteral("<tool_response>\n") + body;
    // An opening without its closing ends the scan; the rest is copied unchanged.
    EXPECT_EQ(truncateToolResponses(plain + QStringLiteral(" ") + unclosed, 3),
              QStringLiteral("<tool_response>\nxxx\n[truncated]\n</tool_response> ") + unclosed);

    // The whole output fits up to contextSize × 2.8 characters.
    const QString exact(11468, 'y');
    EXPECT_EQ(buildToolResponse(exact, 4096),
              QStringLiteral("<tool_response>\n") + exact + QStringLiteral("\n</tool_response>"));
    // The limit for a context of 4096 is 11468 characters: 11466 z, the newline and the "a" of
    // "ab". The line that was cut in two is not counted as missing, so the note speaks of two
    // lines, "cd" and "ef".
    const QString lines = QString(11466, 'z') + QStringLiteral("\nab\ncd\nef");
    EXPECT_EQ(buildToolResponse(lines, 4096), QStringLiteral("<tool_response>\n") + QString(11466, 'z') +
                                                  QStringLiteral("\na\n[truncated — 2 more lines]\n</tool_response>"));
}

TEST(ContextBudget, ToolCallShortening) {
    // 203 characters in all, but 200 after trimming. The length is judged on the trimmed text, so
    // nothing is cut; one character more, as in the next check, brings the dots.
    const QString exact = QStringLiteral("  ") + QString(200, 'a') + QStringLiteral("\n");
    EXPECT_EQ(compressToolCallForHistory(exact, kSmall), QString(200, 'a'));
    EXPECT_EQ(compressToolCallForHistory(QString(201, 'b'), kSmall), QString(200, 'b') + QStringLiteral("..."));

    const QString line40(40, 'l');
    const QString fiveLines = QStringList(5, line40).join(QLatin1Char('\n'));
    // A raw line break is not allowed inside a JSON string, so the newlines are written as the two
    // characters of the escape. The copy is needed because replace() changes its object.
    const QString call =
        QStringLiteral("{\"name\": \"write_file\", \"arguments\": {\"path\": \"/tmp/x\", \"content\": \"") +
        QString(fiveLines).replace(QLatin1Char('\n'), QStringLiteral("\\n")) + QStringLiteral("\"}}");
    // The content is 5 × 40 characters plus 4 newlines, 204 in all. Two lines take 81 characters
    // and a third would reach 122, past the 120 kept of a long value, so the rest is counted in
    // the note. Keys come out in alphabetical order because QJsonObject sorts them.
    EXPECT_EQ(compressToolCallForHistory(call, kSmall),
              QStringLiteral("{\"arguments\":{\"content\":\"") + line40 + QStringLiteral("\\n") + line40 +
                  QStringLiteral("\\n[3 more lines ...]\",\"path\":\"/tmp/x\"},\"name\":\"write_file\"}"));

    const QString one =
        QString(59, 'p') + QStringLiteral("\\n") + QString(59, 'q') + QStringLiteral("\\n") + QString(30, 'r');
    // The keys "tool" and "args" are handled like "name" and "arguments". The number and the short
    // "pad" string must pass through unchanged.
    const QString call2 = QStringLiteral("{\"tool\": \"write_file\", \"args\": {\"content\": \"") + one +
                          QStringLiteral("\", \"n\": 7}, \"pad\": \"") + QString(60, ' ') + QStringLiteral("\"}");
    // Two lines of 59 with their newline make 119 characters and fit; the third does not. One
    // missing line takes the singular "line".
    EXPECT_EQ(compressToolCallForHistory(call2, kSmall),
              QStringLiteral("{\"args\":{\"content\":\"") + QString(59, 'p') + QStringLiteral("\\n") +
                  QString(59, 'q') + QStringLiteral("\\n[1 more line ...]\",\"n\":7},\"pad\":\"") + QString(60, ' ') +
                  QStringLiteral("\",\"tool\":\"write_file\"}"));

    // A single line of 250 characters has no break to cut at, so the value is cut at 120
    // characters and ends in dots, while the JSON around it stays valid.
    const QString longLine = QStringLiteral("{\"name\": \"shell_command\", \"arguments\": {\"command\": \"") +
                             QString(250, 'c') + QStringLiteral("\"}}");
    EXPECT_EQ(compressToolCallForHistory(longLine, kSmall), QStringLiteral("{\"arguments\":{\"command\":\"") +
                                                                QString(120, 'c') +
                                                                QStringLiteral("...\"},\"name\":\"shell_command\"}"));
}

TEST(ContextBudget, ADeeplyNestedToolCallIsOnlyCut) {
    // One hundred thousand nested arrays. The expected result is the plain cut at 200 characters,
    // with no attempt at shortened JSON, so input of this shape must not exhaust the stack.
    const QString deep = QStringLiteral(R"({"name": "write_file", "arguments": {"content": )") +
                         QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']')) + QStringLiteral("}}");
    EXPECT_EQ(compressToolCallForHistory(deep, kSmall), deep.left(200) + QStringLiteral("..."));
}

TEST(ContextBudget, CompactionCutsToolResponsesThenDropsOldestTurns) {
    const QString big = QStringLiteral("<tool_response>\n") + QString(4000, 'x') + QStringLiteral("\n</tool_response>");
    std::vector<HistoryTurn> t = {{true, big}, {false, QStringLiteral("ok")}};
    // The response alone costs about 1008 tokens, 4033 characters divided by four, against a
    // budget of 200. Two turns are below this tier's minimum of four, so shortening the response
    // is the one way to save.
    compactContextForBudget(t, 200, kLarge, kQuarters);
    EXPECT_EQ(t.size(), 2u);
    EXPECT_TRUE(t[0].text.contains(QStringLiteral("[truncated]")));

    std::vector<HistoryTurn> many;
    for (int i = 0; i < 8; ++i)
        many.push_back({i % 2 == 0, QString(400, char('a' + i))}); // 100 tokens each
    // 800 tokens against 250. Dropping stops at four turns although these still cost 400: the
    // minimum wins over the budget.
    compactContextForBudget(many, 250, kLarge, kQuarters);
    ASSERT_EQ(many.size(), 4u); // never fewer than four on this tier
    // Turns were dropped from the front: "a" to "d" are gone and "e", the fifth, leads.
    EXPECT_EQ(many.front().text.front(), QLatin1Char('e'));

    std::vector<HistoryTurn> small = many;
    // The smaller tier goes down to two turns. They cost 200, still above the 150 asked for.
    compactContextForBudget(small, 150, kSmall, kQuarters);
    EXPECT_EQ(small.size(), 2u);
}

// Cuts measured by the Qwen3.5 tokenizer: what is kept fits, and no more is cut than needed.
TEST(ContextBudget, CutsByTheModelsTokensKeepAllThatFits) {
    const auto tokenizer = orvanta::test::qwenTokenizer();
    ASSERT_TRUE(tokenizer) << "run scripts/setup";
    // Holds the tokenizer by reference, so the counter and the costs built from it must not
    // outlive this test body.
    const CountTokens count = [&](const QString& t) { return int(tokenizer->text(t.toStdString()).size()); };
    const TokenCosts costs{count, 5, 5};
    const QString chinese = orvanta::test::repeatedProse(orvanta::test::chineseParagraph(), 6000);
    const QString japanese = orvanta::test::repeatedProse(orvanta::test::japaneseParagraph(), 6000);
    const QString shell = orvanta::test::shellListing(20000);
    // Each repetition is 13 UTF-16 units: a family of four surrogate pairs with three joiners,
    // then an e with a combining accent. Most cut positions would split a character.
    const QString emoji = QStringLiteral("👩‍👩‍👧‍👦e\u0301").repeated(500);

    for (const QString& text : {chinese, japanese, shell, emoji}) {
        const int whole = count(text);
        // The limits cover the smallest head, two ordinary cuts, one token too few and an exact
        // fit.
        for (const int limit : {1, 100, whole / 2, whole - 1, whole}) {
            SCOPED_TRACE(text.left(20).toStdString() + " to " + std::to_string(limit));
            const QString head = headWithinTokens(text, limit, count);
            EXPECT_TRUE(text.startsWith(head));
            // The head is tokenized again, because text cut at another place may split into
            // different tokens than the same stretch did inside the whole.
            EXPECT_LE(count(head), limit);
            if (limit == whole) {
                EXPECT_EQ(head, text);
            } else if (limit >= 100) {
                // The allowed loss grows with the limit. At 100 it is max(4, 1) + 8 = 12, so at
                // least 88 tokens must be used.
                EXPECT_GE(count(head), limit - std::max(4, limit / 64) - 8) << "cut more than needed";
            }
            // Never inside a character: a surrogate pair or a grapheme's marks stay whole.
            if (!head.isEmpty() && head.size() < text.size()) {
                // Looks at the first character left out: a low surrogate or a combining mark there
                // would mean that its beginning was kept without it.
                EXPECT_FALSE(text.at(head.size()).isLowSurrogate() ||
                             text.at(head.size()).category() == QChar::Mark_NonSpacing);
            }
        }
    }

    // A tool's output as the model's input: its head within the limit, the wrapper and a note of what was left.
    const QString response = buildToolResponse(shell, 16384);
    // The cap covers the wrapper and the note too, so the head has to leave room for them; 900 is
    // the least that counts as good use of the 1000.
    const QString capped = capToolOutput(response, 1000, count);
    EXPECT_LE(count(capped), 1000);
    EXPECT_GE(count(capped), 900);
    EXPECT_TRUE(capped.startsWith(QStringLiteral("<tool_response>\n-rw-r--r--")));
    EXPECT_TRUE(capped.contains(QStringLiteral(" more lines]\n</tool_response>")));
    EXPECT_EQ(capToolOutput(response, count(response), count), response);
    // Text without the response tags has to be capped as well.
    const QString retry = QStringLiteral("[Tool failed, retrying] read_file: ") + chinese;
    EXPECT_LE(count(capToolOutput(retry, 500, count)), 500);

    // A history over its limit loses its oldest turns; the last one dropped keeps the head that fits.
    std::vector<HistoryTurn> history = {{true, chinese},
                                        {false, QStringLiteral("It is the database pool.")},
                                        {true, shell},
                                        {false, QStringLiteral("Restart php-fpm.")}};
    // The cost of the three newest turns with their markers. Limits written as last3 plus
    // something state directly how much is left for the oldest turn.
    const int last3 = costs.turn(history[1]) + costs.turn(history[2]) + costs.turn(history[3]);
    std::vector<HistoryTurn> fitted = history;
    fitHistory(fitted, last3 + 600, costs);
    ASSERT_EQ(fitted.size(), 4u);
    EXPECT_LE(turnsCost(fitted, costs), last3 + 600);
    EXPECT_GE(turnsCost(fitted, costs), last3 + 500);
    EXPECT_TRUE(fitted[0].text.endsWith(QStringLiteral("\n[truncated]")));
    // The newline and "[truncated]" are 12 characters; without them the turn must be a pure
    // beginning of the original.
    EXPECT_TRUE(chinese.startsWith(fitted[0].text.chopped(12)));
    fitted = history;
    fitHistory(fitted, last3 + 10, costs); // no head worth keeping: the turn goes
    // The history now starts with an assistant turn, so the shell listing has moved from index 2
    // to 1.
    ASSERT_EQ(fitted.size(), 3u);
    EXPECT_EQ(fitted[1].text, shell);
    fitted = history;
    // 200 tokens are too few for the shell listing, so even recent turns may be cut or dropped,
    // but the newest must remain.
    fitHistory(fitted, 200, costs);
    EXPECT_LE(turnsCost(fitted, costs), 200);
    ASSERT_FALSE(fitted.empty());
    EXPECT_EQ(fitted.back().text, QStringLiteral("Restart php-fpm."));
}
