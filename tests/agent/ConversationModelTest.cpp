/*
 * Checks the conversation's data types without running the service: token estimates and priorities
 * of messages, the texts shown for shell output and tool results, the identifiers of rich content,
 * change signals, and reading attached files. Most tests are tables of input and expected value,
 * walked by one loop. Objects are created fresh in each test; the exception to pure memory work is
 * the attachment test, which writes real files to the test home directory.
 */
#include "agent/AgentMessage.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvanta::agent;

namespace {

// Without the third argument the message has no rich content, which matters for its priority.
AgentMessagePtr message(AgentMessageRole role, const QString& content, std::optional<AgentRichContent> rich = {}) {
    return AgentMessage::create(role, content, std::move(rich));
}

QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = orvanta::test::testHome() + QLatin1Char('/') + name;
    QFile f(path);
    // EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // The file is closed and flushed when f is destroyed on return, so callers can read the path
    // at once.
    return path;
}

} // namespace

// Four characters make one token, rounded down and with a minimum of one: seven characters give 1,
// eight give 2, and an empty message still costs 1.
TEST(ConversationModel, EstimatedTokensCountCharactersOfContentAndToolCall) {
    struct Case {
        QString content, toolCall;
        int tokens;
    };
    const Case cases[] = {
        {QStringLiteral("ab"), QStringLiteral("c"), 1},
        {QStringLiteral("abcd"), {}, 1},
        {QStringLiteral("abcd"), QStringLiteral("efgh"), 2},
        {QStringLiteral("abcdefg"), {}, 1},
        {{}, {}, 1},
        // Grapheme clusters, not code units: four family emoji and four accented letters are eight characters.
        {QStringLiteral("👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧"),
         QStringLiteral("e\u0301e\u0301e\u0301e\u0301"), 2},
        {QStringLiteral("line\r\nend"), {}, 2}, // CR LF is one character
    };
    for (const Case& c : cases) {
        auto m = message(AgentMessageRole::assistant(), c.content);
        // Set after creation, so the estimate must take in the tool call even though the message
        // was made without it.
        m->setToolCallContent(c.toolCall);
        EXPECT_EQ(m->estimatedTokens(), c.tokens) << c.content.toStdString();
    }
    auto m = message(AgentMessageRole::user(), QStringLiteral("abcd"));
    m->setThinkingContent(QStringLiteral("thinking is not counted at all"));
    // Four characters of content give 1; with the thinking text included the result would be
    // higher.
    EXPECT_EQ(m->estimatedTokens(), 1);
    m->setContent(QStringLiteral("abcdefgh")); // the cached estimate follows the text
    EXPECT_EQ(m->estimatedTokens(), 2);
}

// The priority depends on role, content, rich content and pinning together, so each row changes
// little from its neighbours to show which part decides.
TEST(ConversationModel, ContextPriorityTable) {
    const auto status = AgentRichContent::toolStatus(QStringLiteral("web_search"), QStringLiteral("Done"));
    const auto files = AgentRichContent::fileList({});
    struct Case {
        AgentMessageRole role;
        QString content;
        std::optional<AgentRichContent> rich;
        bool pinned;
        int priority;
    };
    // Pinning lifts a message to 100. A status card pulls even a long answer down to 1, the same
    // as a very short text, while "five!" reaches 5 with its five characters after trimming. For a
    // tool result the name "system" outweighs the file list and gives 2; for read_file the list
    // raises 6 to 8.
    const Case cases[] = {
        {AgentMessageRole::user(), QStringLiteral("hi"), {}, true, 100},
        {AgentMessageRole::user(), QStringLiteral("hi"), {}, false, 10},
        {AgentMessageRole::assistant(), QStringLiteral("a long answer"), status, false, 1},
        {AgentMessageRole::assistant(), QStringLiteral("ok"), {}, false, 1},
        {AgentMessageRole::assistant(), QStringLiteral("  \nfive!\n "), {}, false, 5},
        {AgentMessageRole::system(), QStringLiteral("x"), {}, false, 3},
        {AgentMessageRole::toolResult(QStringLiteral("system")), QStringLiteral("x"), files, false, 2},
        {AgentMessageRole::toolResult(QStringLiteral("read_file")), QStringLiteral("x"), files, false, 8},
        {AgentMessageRole::toolResult(QStringLiteral("read_file")), QStringLiteral("x"), {}, false, 6},
    };
    for (const Case& c : cases) {
        auto m = message(c.role, c.content, c.rich);
        m->setIsPinned(c.pinned);
        EXPECT_EQ(m->contextPriority(), c.priority) << c.content.toStdString();
    }
}

TEST(ConversationModel, ShellOutputDisplayText) {
    auto running = ShellOutputData::create(QStringLiteral("ls"));
    // While the command runs, empty output stays empty; "(no output)" may appear only after it has
    // ended, when nothing more can come.
    EXPECT_EQ(running->displayText(), QString());
    running->setIsRunning(false);
    EXPECT_EQ(running->displayText(), QStringLiteral("(no output)"));
    EXPECT_TRUE(running->isSuccess());
    // The exit code 1 makes this a failure, and error text alone is shown without a leading
    // newline.
    auto errOnly = ShellOutputData::create(QStringLiteral("x"), {}, QStringLiteral("boom"), 1, false);
    EXPECT_EQ(errOnly->displayText(), QStringLiteral("boom"));
    EXPECT_FALSE(errOnly->isSuccess());
    // The exit code is already 0, but success also requires that the command has ended.
    auto both = ShellOutputData::create(QStringLiteral("x"), QStringLiteral("out"), QStringLiteral("err"), 0, true);
    EXPECT_EQ(both->displayText(), QStringLiteral("out\nerr"));
    EXPECT_FALSE(both->isSuccess()); // still running
}

TEST(ConversationModel, ToolResultDisplayMessageAndStatusRawValues) {
    // The fields are given by position, so a change of their order in ToolResult also has to be
    // made here.
    ToolResult timeout{
        ToolResultStatus::timeout, QStringLiteral("content"), {}, QStringLiteral("took too long"), {}, false, {}};
    // An error message takes the place of the content and gets the status as a label. Without one,
    // as in the next case, the content is shown bare, even for a failure.
    EXPECT_EQ(timeout.displayMessage(), QStringLiteral("[Timeout] took too long"));
    ToolResult failed{ToolResultStatus::failure, QStringLiteral("content"), {}, {}, {}, false, {}};
    EXPECT_EQ(failed.displayMessage(), QStringLiteral("content"));
    EXPECT_EQ(toolResultStatusFromRawValue(QStringLiteral("partial_success")), ToolResultStatus::partialSuccess);
    // Raw values are matched with their case: "Success" is not a known value and yields nothing,
    // not a default.
    EXPECT_EQ(toolResultStatusFromRawValue(QStringLiteral("Success")), std::nullopt);
    EXPECT_EQ(toRawValue(ToolResultStatus::failure), QStringLiteral("failure"));
}

// Some ids are built from a name, title or UUID, while lists use a fixed word whatever they hold.
// Two cards of the same tool therefore share an id.
TEST(ConversationModel, RichContentIds) {
    auto confirmation = AgentConfirmation::create(QStringLiteral("Run?"), QStringLiteral("ls"));
    auto shell = ShellOutputData::create(QStringLiteral("ls"));
    EXPECT_EQ(AgentRichContent::toolStatus(QStringLiteral("web_search"), QStringLiteral("Done")).id(),
              QStringLiteral("tool-web_search"));
    EXPECT_EQ(AgentRichContent::fileList({AgentFileItem{}}).id(), QStringLiteral("files"));
    EXPECT_EQ(AgentRichContent::optionCards({}).id(), QStringLiteral("options"));
    EXPECT_EQ(AgentRichContent::webResults({}).id(), QStringLiteral("web"));
    EXPECT_EQ(AgentRichContent::toolCall(QStringLiteral("read_file"), {}).id(), QStringLiteral("toolcall-read_file"));
    EXPECT_EQ(AgentRichContent::progress(QStringLiteral("Loading"), 0.5).id(), QStringLiteral("progress-Loading"));
    const QString confirmId = AgentRichContent::confirmation(confirmation).id();
    EXPECT_EQ(confirmId, QStringLiteral("confirm-") + confirmation->id().toString(QUuid::WithoutBraces).toUpper());
    // 8 characters for "confirm-" and 36 for a UUID without braces, 32 digits and 4 hyphens.
    EXPECT_EQ(confirmId.size(), 8 + 36);
    EXPECT_EQ(AgentRichContent::shellOutput(shell).id(), QStringLiteral("shell-") + uuidText(shell->id()));
}

TEST(ConversationModel, NotificationsOnlyOnChangeExceptRichContentAndAttachments) {
    auto m = message(AgentMessageRole::assistant(), QString());
    // The spies must be connected before the first change, since they record only the signals sent
    // after that.
    QSignalSpy content(m.get(), &AgentMessage::contentChanged);
    QSignalSpy rich(m.get(), &AgentMessage::richContentChanged);
    QSignalSpy streaming(m.get(), &AgentMessage::isStreamingChanged);
    m->setContent(QStringLiteral("same"));
    m->setContent(QStringLiteral("same"));
    // A new message is not streaming, so this sets the value it already has and must send nothing.
    m->setIsStreaming(false);
    const auto card = AgentRichContent::toolStatus(QStringLiteral("t"), QStringLiteral("Done"));
    m->setRichContent(card);
    // The same card again still sends a signal, unlike equal content: two calls, two signals.
    m->setRichContent(card);
    EXPECT_EQ(content.count(), 1);
    EXPECT_EQ(streaming.count(), 0);
    EXPECT_EQ(rich.count(), 2);
}

TEST(ConversationModel, ReadTextContent) {
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 storedSize;
        qint64 maxBytes;
        std::optional<QString> expected;
    };
    const QByteArray big(20000, 'a');
    // The three bytes of the euro sign lie at 8191 to 8193, so reading 8192 bytes takes in just
    // its first one. The file has 8191 + 3 + 100 = 8294 bytes, shown as 8.3 kB.
    const QByteArray euro = QByteArray(8191, 'b') + QByteArray("\xE2\x82\xAC") + QByteArray(100, 'c'); // € at 8191
    // The PDF is refused by its extension though its bytes are plain text, and "NOTES.MD" shows
    // that case does not matter there. The note about truncation needs the stored size: with 0 the
    // text is cut just the same, but no total is given.
    const Case cases[] = {
        {"doc.pdf", "text", 4, 8192, std::nullopt},
        {"NOTES.MD", "# Title", 7, 8192, QStringLiteral("# Title")},
        {"big.txt", big, 20000, 8192,
         QString::fromLatin1(big.left(8192)) + QStringLiteral("\n[...truncated, 20.0 kB total]")},
        {"unknown-size.txt", big, 0, 8192, QString::fromLatin1(big.left(8192))},
        {"binary.txt", QByteArray("ok\xFF\xFEok"), 6, 8192, std::nullopt},
        // A cut inside a multi-byte character drops the partial character instead of rejecting the file.
        {"cut.txt", euro, euro.size(), 8192,
         QString::fromLatin1(euro.left(8191)) + QStringLiteral("\n[...truncated, 8.3 kB total]")},
        // A file that really ends with a broken sequence is still not text.
        {"broken.txt", QByteArray("abc\xE2\x82"), 5, 8192, std::nullopt},
    };
    for (const Case& c : cases) {
        AgentAttachment a;
        a.url = QUrl::fromLocalFile(writeFile(QString::fromLatin1(c.name), c.bytes));
        a.name = QString::fromLatin1(c.name);
        // The stored size is set by hand and need not match the file, which allows the case of an
        // unknown size.
        a.fileSize = c.storedSize;
        EXPECT_EQ(a.readTextContent(c.maxBytes), c.expected) << c.name;
    }
    // A file that does not exist gives nullopt, which is distinct from an empty text.
    AgentAttachment missing;
    missing.url = QUrl::fromLocalFile(orvanta::test::testHome() + QStringLiteral("/nothing.txt"));
    EXPECT_EQ(missing.readTextContent(8192), std::nullopt);
}

// Units are decimal: 20480 bytes are 20.48 kB, rounded to 20.5, and not 20 as with steps of 1024.
// Bytes have no decimals, and a single one takes the singular.
TEST(ConversationModel, FileSizeFormat) {
    EXPECT_EQ(formatFileSize(0), QStringLiteral("0 bytes"));
    EXPECT_EQ(formatFileSize(1), QStringLiteral("1 byte"));
    EXPECT_EQ(formatFileSize(999), QStringLiteral("999 bytes"));
    EXPECT_EQ(formatFileSize(20480), QStringLiteral("20.5 kB"));
    EXPECT_EQ(formatFileSize(1234567), QStringLiteral("1.2 MB"));
}
