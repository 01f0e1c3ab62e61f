/*
 * Checks the tools that read files, write files and open links, mostly by comparing their exact
 * texts. Reading answers at once. Writing, and opening anything but a web link, takes two steps:
 * execute() only returns a confirmation card, and executeAfterConfirmation() acts. For writes the
 * card's actionArgs carry the call over to the second step, so that the tool can tell whether the
 * file is still the one the card described. Arguments are checked in both steps, and a stop
 * requested beforehand keeps the second step from doing anything. Files live below home(), and
 * FakeOpener records links instead of opening them.
 */
#include "agent/tools/FileTools.h"
#include "agent/tools/ShellCommandTool.h"
#include "agent/tools/ToolTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvanta::agent;
using namespace orvanta::agent::tools;
using namespace orvanta::agent::tools::test;

namespace {

// start and end count lines from 1 and include both ends; leaving one out means the first or the
// last line.
ToolResult read(const QString& path, std::optional<int> start = std::nullopt, std::optional<int> end = std::nullopt) {
    ReadFileTool tool;
    return offMain([&] { return tool.execute(ToolCallArgs::ReadFile{path, start, end}, {}); });
}

// There is no line feed after the last line. With one, the tool would count 11 lines, as it counts
// an empty piece after a final line feed.
QString tenLines() {
    QStringList lines;
    for (int i = 1; i <= 10; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// Records each URL before it answers, so an attempt that is answered with false is recorded too.
// Tests set answer to play a desktop that cannot open the link.
class FakeOpener : public UrlOpener {
  public:
    bool open(const QUrl& url) override {
        opened << url.toString();
        return answer;
    }
    QStringList opened;
    bool answer = true;
};

} // namespace

TEST(ReadFileTool, LinesAndRanges) {
    const QString ten = home() + QStringLiteral("/ten.txt");
    writeBytes(ten, tenLines().toUtf8());
    const QString three = home() + QStringLiteral("/three.txt");
    writeBytes(three, "a\nb\nc");

    const ToolResult whole = read(three);
    EXPECT_EQ(whole.status, ToolResultStatus::success);
    EXPECT_TRUE(whole.isRetryable);
    EXPECT_EQ(whole.content, QStringLiteral("File: ") + quoted(three) + QStringLiteral(" (3 lines)\n\na\nb\nc"));
    EXPECT_EQ(whole.metadata, (QMap<QString, QString>{{QStringLiteral("path"), three},
                                                      {QStringLiteral("totalLines"), QStringLiteral("3")}}));

    const QStringList all = tenLines().split(QLatin1Char('\n'));
    const struct {
        std::optional<int> start;
        std::optional<int> end;
        QString note;
        QString text;
    } ranges[] = {
        {0, std::nullopt, QStringLiteral(" (lines 1-10 of 10)"), all.join(QLatin1Char('\n'))},
        {-5, 2, QStringLiteral(" (lines 1-2 of 10)"), all.mid(0, 2).join(QLatin1Char('\n'))},
        {2, 99, QStringLiteral(" (lines 2-10 of 10)"), all.mid(1).join(QLatin1Char('\n'))},
        {std::nullopt, 3, QStringLiteral(" (lines 1-3 of 10)"), all.mid(0, 3).join(QLatin1Char('\n'))},
        {10, 10, QStringLiteral(" (lines 10-10 of 10)"), QStringLiteral("line 10")},
    };
    for (const auto& c : ranges)
        EXPECT_EQ(read(ten, c.start, c.end).content,
                  QStringLiteral("File: ") + quoted(ten) + c.note + QStringLiteral("\n\n") + c.text)
            << c.note.toStdString();

    // A missing bound is filled in before the check, so start 12 alone reads as 12-10 and end 0
    // alone as 1-0. Only a start that is too low and an end that is too high are clamped; a range
    // that is still reversed after that is refused.
    const struct {
        std::optional<int> start;
        std::optional<int> end;
        const char* content;
    } invalid[] = {
        {12, std::nullopt, "Invalid line range: 12-10 (file has 10 lines)"},
        {std::nullopt, 0, "Invalid line range: 1-0 (file has 10 lines)"},
        {5, 4, "Invalid line range: 5-4 (file has 10 lines)"},
    };
    for (const auto& c : invalid) {
        const ToolResult r = read(ten, c.start, c.end);
        EXPECT_EQ(r.status, ToolResultStatus::failure);
        EXPECT_EQ(r.content, QString::fromUtf8(c.content));
        EXPECT_EQ(r.errorMessage, QStringLiteral("Invalid line range"));
        EXPECT_FALSE(r.isRetryable);
    }
}

TEST(ReadFileTool, LineEndsAndEncodings) {
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<int> start;
        QString note;
        QString text;
    } cases[] = {
        {"trailing.txt", "a\nb\n", std::nullopt, QStringLiteral(" (3 lines)"), QStringLiteral("a\nb\n")},
        {"empty.txt", "", std::nullopt, QStringLiteral(" (1 lines)"), QString()},
        // Carriage returns stay with their lines.
        {"crlf.txt", "a\r\nb\r\nc", std::nullopt, QStringLiteral(" (3 lines)"), QStringLiteral("a\r\nb\r\nc")},
        {"crlf2.txt", "a\r\nb\r\nc", 2, QStringLiteral(" (lines 2-3 of 3)"), QStringLiteral("b\r\nc")},
        {"utf8.txt", "caf\xc3\xa9 \xf0\x9f\x98\x80", std::nullopt, QStringLiteral(" (1 lines)"),
         QStringLiteral("caf\u00e9 \U0001F600")},
    };
    for (const auto& c : cases) {
        const QString path = home() + QLatin1Char('/') + QString::fromUtf8(c.name);
        writeBytes(path, c.bytes);
        EXPECT_EQ(read(path, c.start).content,
                  QStringLiteral("File: ") + quoted(path) + c.note + QStringLiteral("\n\n") + c.text)
            << c.name;
    }
}

TEST(ReadFileTool, CapsTheTextAt50000Characters) {
    // 60,000 characters of three bytes each ("e" and a combining accent): characters, not bytes or code units,
    // and some of them cut between two reads of the file.
    const QString path = home() + QStringLiteral("/long.txt");
    // Every hundredth character is a line feed, so there are 600 of them and 601 lines, the last
    // one empty.
    QByteArray bytes;
    for (int i = 0; i < 60000; ++i)
        bytes += (i % 100 == 99) ? QByteArray("\n") : QByteArray("e\xcc\x81");
    writeBytes(path, bytes);
    // Lines of 99 accented letters and a line feed: 100 characters, 199 UTF-16 units each.
    const QString text = QString::fromUtf8(bytes);
    // 50,000 characters are 500 lines of 100, which is 500 * 199 = 99,500 UTF-16 units. A cap
    // counted in units would cut after about 251 lines, one counted in bytes after about 167. The
    // line count and the total still describe the whole file, not just the part that is shown.
    EXPECT_EQ(read(path).content, QStringLiteral("File: ") + quoted(path) + QStringLiteral(" (601 lines)\n\n") +
                                      text.left(500 * 199) +
                                      QStringLiteral("\n... (truncated, 60000 total characters)"));
}

TEST(ReadFileTool, OnlyRegularFilesAreRead) {
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // The tool has to recognise the pipe without waiting on it, or this test would hang.
    const QString fifo = home() + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    writeBytes(home() + QStringLiteral("/file.txt"), "x");
    // The byte E9 opens a three-byte sequence in UTF-8, but a line feed follows, so the text
    // cannot be decoded. The tool reports that instead of returning replacement characters.
    writeBytes(home() + QStringLiteral("/latin1.txt"), "caf\xe9\n");
    QDir(home()).mkpath(QStringLiteral("folder"));

    const struct {
        QString path;
        QString content;
        QString error;
    } cases[] = {
        {home() + QStringLiteral("/missing.txt"),
         QStringLiteral("File not found: ") + quoted(home() + QStringLiteral("/missing.txt")),
         QStringLiteral("File not found")},
        // A file stands where a folder should be.
        {home() + QStringLiteral("/file.txt/inner.txt"),
         QStringLiteral("File not found: ") + quoted(home() + QStringLiteral("/file.txt/inner.txt")),
         QStringLiteral("File not found")},
        {fifo, QStringLiteral("Failed to read file: Not a regular file"), QStringLiteral("Not a regular file")},
        {QStringLiteral("/dev/zero"), QStringLiteral("Failed to read file: Not a regular file"),
         QStringLiteral("Not a regular file")},
        {home() + QStringLiteral("/folder"), QStringLiteral("Failed to read file: Is a directory"),
         QStringLiteral("Is a directory")},
        {home() + QStringLiteral("/latin1.txt"),
         QStringLiteral("Failed to read file: The file is not valid UTF-8 text."),
         QStringLiteral("The file is not valid UTF-8 text.")},
    };
    // None of these failures is retryable. Reading /dev/zero would never reach an end, so it too
    // must be refused by its kind and not by its content.
    for (const auto& c : cases) {
        const ToolResult r = read(c.path);
        EXPECT_EQ(r.status, ToolResultStatus::failure) << c.path.toStdString();
        EXPECT_EQ(r.content, c.content);
        EXPECT_EQ(r.errorMessage, c.error);
        EXPECT_FALSE(r.isRetryable);
    }
    ReadFileTool tool;
    const ToolResult wrong = tool.execute(ToolCallArgs::WebSearch{QStringLiteral("x")}, {});
    EXPECT_EQ(wrong.content, QStringLiteral(R"(Invalid arguments for read_file. Expected: {"path": "..."})"));
    EXPECT_EQ(wrong.errorMessage, QStringLiteral(R"(Expected: {"path": "..."})"));
    EXPECT_FALSE(wrong.isRetryable);
}

TEST(ReadFileTool, PreparesThePathLikeTheOtherFileTools) {
    const QString path = home() + QStringLiteral("/My Notes/today.txt");
    writeBytes(path, "hello");
    const QString expected = QStringLiteral("File: ") + quoted(path) + QStringLiteral(" (1 lines)\n\nhello");
    // A quoted path with a tilde and one with an escaped space both lead to the same file, and the
    // answer shows the full path rather than the one that was written.
    for (const QString& written :
         {path, QStringLiteral("\"~/My Notes/today.txt\""), QStringLiteral("~/My\\ Notes/today.txt")})
        EXPECT_EQ(read(written).content, expected) << written.toStdString();
}

TEST(WriteFileTool, AsksThenWrites) {
    WriteFileTool tool;
    const QString existing = home() + QStringLiteral("/existing.txt");
    writeBytes(existing, "old");
    // The two flags say that missing folders may be created and that content was given. This step
    // only produces the card.
    const auto ask = [&](const QString& path) {
        return offMain([&] {
            return tool.execute(ToolCallArgs::WriteFile{path, QStringLiteral("x"), true, true}, {});
        });
    };

    const ToolResult overwrite = ask(QStringLiteral("~/existing.txt"));
    EXPECT_EQ(overwrite.status, ToolResultStatus::success);
    EXPECT_EQ(overwrite.content, QStringLiteral("Ready to overwrite file: ") + quoted(existing) +
                                     QStringLiteral("\nAwaiting user confirmation."));
    ASSERT_TRUE(overwrite.richContent && overwrite.richContent->is<AgentRichContent::Confirmation>());
    const auto& card = overwrite.richContent->get<AgentRichContent::Confirmation>()->confirmation;
    // The message and the command quote the path, while the subject carries it bare.
    EXPECT_EQ(card->message(), QStringLiteral("Overwrite this file?\n") + quoted(existing));
    EXPECT_EQ(card->subject(), existing) << "the card shows the path exactly";
    EXPECT_EQ(card->command(), QStringLiteral("write_file ") + quoted(existing));
    EXPECT_EQ(readBytes(existing), QByteArray("old")); // nothing written yet

    const QString fresh = home() + QStringLiteral("/new/deep/notes.txt");
    const ToolResult create = ask(fresh);
    EXPECT_EQ(create.content, QStringLiteral("Ready to create file: ") + quoted(fresh) +
                                  QStringLiteral("\nAwaiting user confirmation."));
    EXPECT_EQ(create.richContent->get<AgentRichContent::Confirmation>()->confirmation->message(),
              QStringLiteral("Create this file?\n") + quoted(fresh));

    // The second step returns plain text, not a ToolResult, so success and failure are told apart
    // by how the text begins.
    const auto write = [&](const QString& path, const QString& content, bool createDirectories = true) {
        return offMain([&] {
            return tool.executeAfterConfirmation(ToolCallArgs::WriteFile{path, content, createDirectories, true}, {});
        });
    };
    // Lines are counted as in the read tool: "a\nb\n" is 4 bytes and 3 lines. The folders new/deep
    // did not exist and are made on the way.
    EXPECT_EQ(write(fresh, QStringLiteral("a\nb\n")),
              QStringLiteral("File written successfully: ") + quoted(fresh) + QStringLiteral(" (4 bytes, 3 lines)"));
    EXPECT_EQ(readBytes(fresh), QByteArray("a\nb\n"));
    // The size is that of the UTF-8 bytes on disk: four letters, of which the accented one takes
    // two bytes, give 5.
    EXPECT_EQ(write(QStringLiteral("~/existing.txt"), QStringLiteral("caf\u00e9")),
              QStringLiteral("File written successfully: ") + quoted(existing) + QStringLiteral(" (5 bytes, 1 lines)"));
    EXPECT_EQ(readBytes(existing), QByteArray("caf\xc3\xa9"));

    // With createDirectories off, the missing parent makes the write itself fail, and no folder is
    // made to help it.
    const QString noParent = home() + QStringLiteral("/absent/notes.txt");
    EXPECT_TRUE(write(noParent, QStringLiteral("x"), false).startsWith(QLatin1String("Failed to write file: ")));
    EXPECT_FALSE(QFile::exists(noParent));
    // A file stands where a folder should be.
    EXPECT_TRUE(write(existing + QStringLiteral("/inner/notes.txt"), QStringLiteral("x"))
                    .startsWith(QLatin1String("Failed to create directories: ")));
    EXPECT_EQ(readBytes(existing), QByteArray("caf\xc3\xa9"));
}

TEST(WriteFileTool, TheCardNamesTheFileThatChanges) {
    // Relative paths are read against the working folder; links are what cloned repositories and archives hold.
    const WorkingFolder working(home());
    const QString h = home();
    // Writing these files also creates the folders that hold them; keep exists only so that a/b
    // does.
    writeBytes(h + QStringLiteral("/victim/.bashrc"), "old");
    writeBytes(h + QStringLiteral("/a/b/keep"), "");
    QDir(h).mkpath(QStringLiteral("repo"));
    QDir(h).mkpath(QStringLiteral("real"));
    // A relative link target is read from the folder that holds the link, so this one leads to
    // victim/.bashrc below home(). chain reaches the same file through README.md, and the target
    // of dangling does not exist.
    QFile::link(QStringLiteral("../victim/.bashrc"), h + QStringLiteral("/repo/README.md"));
    QFile::link(QStringLiteral("README.md"), h + QStringLiteral("/repo/chain"));
    QFile::link(QStringLiteral("../victim/missing"), h + QStringLiteral("/repo/dangling"));
    QFile::link(QStringLiteral("real"), h + QStringLiteral("/linked"));
    QFile::link(QStringLiteral("a/b"), h + QStringLiteral("/deep"));

    WriteFileTool tool;
    const struct {
        const char* name;
        const char* path; // as the model writes it
        QString shown;    // the file named on the card
        QString changes;  // the file the write changes
        const char* verb; // whether that file is there
    } cases[] = {
        {"a plain relative path", "notes/plain.txt", h + "/notes/plain.txt", h + "/notes/plain.txt", "Create"},
        {"a relative path with dots", "./notes/./dot.txt", h + "/notes/dot.txt", h + "/notes/dot.txt", "Create"},
        {"a link to a file", "repo/README.md", h + "/repo/README.md", h + "/victim/.bashrc", "Overwrite"},
        {"a link to a link", "~/repo/chain", h + "/repo/chain", h + "/victim/.bashrc", "Overwrite"},
        {"a link to nothing yet", "repo/dangling", h + "/repo/dangling", h + "/victim/missing", "Create"},
        {"a linked folder", "linked/new.txt", h + "/linked/new.txt", h + "/real/new.txt", "Create"},
        {"folders still to make below a linked folder", "linked/n1/n2/z.txt", h + "/linked/n1/n2/z.txt",
         h + "/real/n1/n2/z.txt", "Create"},
        // ".." after a link leaves the folder the link leads to, not the one that holds the link.
        {"a parent after a linked folder", "deep/../up.txt", h + "/deep/../up.txt", h + "/a/up.txt", "Create"},
    };
    // Each row asks, compares the card with the file that will really change, then confirms and
    // looks at that file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolCallArgs call = ToolCallArgs::WriteFile{QString::fromUtf8(c.path), QStringLiteral("new"), true, true};
        const ToolResult card = offMain([&] { return tool.execute(call, {}); });
        ASSERT_TRUE(card.richContent && card.richContent->is<AgentRichContent::Confirmation>());
        const auto& confirmation = card.richContent->get<AgentRichContent::Confirmation>()->confirmation;
        // When a link is involved the card names both files, joined by an arrow; otherwise the one
        // path stands alone.
        const QString named =
            c.shown == c.changes ? quoted(c.shown) : quoted(c.shown) + QStringLiteral(" \u2192 ") + quoted(c.changes);
        EXPECT_EQ(confirmation->message(), QString::fromUtf8(c.verb) + QStringLiteral(" this file?\n") + named);
        // Both names are shown character for character.
        EXPECT_EQ(confirmation->subject(), named.mid(1, named.size() - 2));
        // The second step takes the arguments the card handed back, not the original call.
        ASSERT_TRUE(card.actionArgs);
        EXPECT_TRUE(offMain([&] { return tool.executeAfterConfirmation(*card.actionArgs, {}); })
                        .startsWith(QLatin1String("File written successfully: ")));
        EXPECT_EQ(readBytes(c.changes), QByteArray("new"));
        // Two rows write to victim/.bashrc. Putting "old" back keeps the second from passing
        // merely because the first had already left "new" there.
        writeBytes(c.changes, "old");
    }
    // The write went through the link into its target. Replacing the link with a regular file
    // would have left victim/.bashrc untouched.
    EXPECT_TRUE(QFileInfo(h + QStringLiteral("/repo/README.md")).isSymLink()) << "the link stays";
    // deep leads to a/b, so "deep/.." is a and the file lands in a/up.txt. Shortening the path as
    // text would have written up.txt directly below home().
    EXPECT_FALSE(QFileInfo::exists(h + QStringLiteral("/up.txt")));
}

TEST(WriteFileTool, AllowActsOnlyOnTheFileTheCardDescribed) {
    WriteFileTool tool;
    const QString path = home() + QStringLiteral("/described.txt");
    const QString elsewhere = home() + QStringLiteral("/elsewhere.txt");
    writeBytes(elsewhere, "other");
    // meanwhile runs between the card and the confirmation. "abc" and "xyz" have the same length,
    // so the size alone cannot reveal that rewrite. A file that was absent and still is counts as
    // unchanged.
    const struct {
        const char* name;
        bool existsAtCard;
        std::function<void()> meanwhile;
        bool unchanged;
    } cases[] = {
        {"left alone", true, [] {}, true},
        {"left absent", false, [] {}, true},
        {"created", false, [&] { writeBytes(path, "new"); }, false},
        {"rewritten, same size", true, [&] { writeBytes(path, "xyz"); }, false},
        {"removed", true, [&] { QFile::remove(path); }, false},
        {"replaced by a link", true,
         [&] {
             QFile::remove(path);
             QFile::link(elsewhere, path);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before left behind. If that is a link, only the link goes and
        // elsewhere.txt stays.
        QFile::remove(path);
        if (c.existsAtCard)
            writeBytes(path, "abc");
        const ToolCallArgs call = ToolCallArgs::WriteFile{path, QStringLiteral("mine"), true, true};
        const ToolResult card = offMain([&] { return tool.execute(call, {}); });
        ASSERT_TRUE(card.actionArgs);
        c.meanwhile();
        // The arguments from the card stand for the file as it was described; they are compared
        // with what is on disk now.
        EXPECT_EQ(tool.targetUnchanged(*card.actionArgs), c.unchanged);
        // Asked again, the card describes the file as it is now and says that it changed.
        const ToolResult again = offMain([&] { return tool.execute(*card.actionArgs, {}); });
        // exists() follows links, so the row with the link expects "Overwrite": elsewhere.txt is
        // there.
        const QString verb = QFileInfo::exists(path) ? QStringLiteral("Overwrite") : QStringLiteral("Create");
        const QString named = QFileInfo(path).isSymLink() ? quoted(path) + QStringLiteral(" \u2192 ") + quoted(elsewhere)
                                                          : quoted(path);
        EXPECT_EQ(again.richContent->get<AgentRichContent::Confirmation>()->confirmation->message(),
                  (c.unchanged ? QString() : QStringLiteral("It changed since you were last asked. ")) + verb +
                      QStringLiteral(" this file?\n") + named);
        // The new card describes the present state, so its own arguments match again and a
        // confirmation of it may go ahead.
        EXPECT_TRUE(tool.targetUnchanged(*again.actionArgs));
    }
}

TEST(ConfirmedTools, AStoppedRequestActsNot) {
    // The stop is requested before any tool is called, so each of them has to look at the token
    // before its first effect.
    std::stop_source stop;
    stop.request_stop();
    const QString folder = home() + QStringLiteral("/stopped");

    WriteFileTool write;
    // Creating folders is allowed here, so a token that was checked only just before the write
    // would leave the folder behind.
    EXPECT_EQ(write.executeAfterConfirmation(
                  ToolCallArgs::WriteFile{folder + QStringLiteral("/new.txt"), QStringLiteral("x"), true, true},
                  stop.get_token()),
              ConfirmableAgentTool::stoppedBeforeActing);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "not even the folder";

    const auto opener = std::make_shared<FakeOpener>();
    OpenURLTool open(opener);
    EXPECT_EQ(open.executeAfterConfirmation(ToolCallArgs::OpenURL{QStringLiteral("mailto:someone@example.com")},
                                            stop.get_token()),
              ConfirmableAgentTool::stoppedBeforeActing);
    EXPECT_TRUE(opener->opened.isEmpty());

    // The tool gets a bare pointer, so the service is declared first and outlives it.
    const auto service = bareService();
    ShellCommandTool shell(service.get(), QStringLiteral("/bin/bash"));
    const auto data = ShellOutputData::create(QStringLiteral("touch"));
    const QString marker = home() + QStringLiteral("/stopped-marker");
    EXPECT_EQ(offMain([&] {
                  return shell.runCommand(QStringLiteral("touch ") + marker, data, std::nullopt, stop.get_token());
              }),
              ConfirmableAgentTool::stoppedBeforeActing);
    EXPECT_FALSE(QFileInfo::exists(marker));
    // The output record must be closed even though no command ran: it is no longer running and has
    // -1 as its exit code.
    EXPECT_FALSE(data->isRunning());
    EXPECT_EQ(data->exitCode(), -1);
}

TEST(WriteFileTool, ACallWithoutContentIsOfTheWrongShape) {
    WriteFileTool tool;
    const QString existing = home() + QStringLiteral("/keep.txt");
    writeBytes(existing, "precious");
    const QString shape = QStringLiteral(R"({"path": "...", "content": "..."})");
    // The last flag of the first call says that no content was given; the second is a call for
    // another tool. Both are refused alike, and again by the second step, so a missing content
    // cannot empty the file.
    for (const ToolCallArgs& args : {ToolCallArgs(ToolCallArgs::WriteFile{existing, QString(), true, false}),
                                     ToolCallArgs(ToolCallArgs::ReadFile{existing, std::nullopt, std::nullopt})}) {
        const ToolResult r = tool.execute(args, {});
        EXPECT_EQ(r.status, ToolResultStatus::failure);
        EXPECT_EQ(r.content, QStringLiteral("Invalid arguments for write_file. Expected: ") + shape);
        EXPECT_EQ(r.errorMessage, QStringLiteral("Expected: ") + shape);
        EXPECT_FALSE(r.isRetryable);
        EXPECT_EQ(tool.executeAfterConfirmation(args, {}), QStringLiteral("Invalid arguments"));
    }
    EXPECT_EQ(readBytes(existing), QByteArray("precious"));
    // An empty content that was given is a real (empty) file.
    EXPECT_TRUE(tool.executeAfterConfirmation(ToolCallArgs::WriteFile{existing, QString(), true, true}, {})
                    .endsWith(QLatin1String(" (0 bytes, 1 lines)")));
    EXPECT_EQ(readBytes(existing), QByteArray());
}

TEST(OpenURLTool, WebLinksOpenAtOnceOtherSchemesAfterConfirmation) {
    // The test shares the opener with the tool, so it can change the answer and read the record
    // between calls.
    const auto opener = std::make_shared<FakeOpener>();
    OpenURLTool tool(opener);
    const auto open = [&](const QString& url) { return tool.execute(ToolCallArgs::OpenURL{url}, {}); };

    // A web link is opened by execute() itself, without a card.
    const ToolResult web = open(QStringLiteral("https://example.com/a?b=1"));
    EXPECT_EQ(web.status, ToolResultStatus::success);
    EXPECT_EQ(web.content, QStringLiteral("Opened https://example.com/a?b=1 in browser."));
    EXPECT_EQ(web.metadata,
              (QMap<QString, QString>{{QStringLiteral("url"), QStringLiteral("https://example.com/a?b=1")}}));
    EXPECT_EQ(opener->opened, QStringList{QStringLiteral("https://example.com/a?b=1")});

    opener->answer = false;
    const ToolResult unopened = open(QStringLiteral("http://example.com/"));
    EXPECT_EQ(unopened.status, ToolResultStatus::failure);
    EXPECT_EQ(unopened.content, QStringLiteral("Failed to open http://example.com/: no application opened it."));
    opener->answer = true;
    // The failed attempt was recorded as well, so the list is cleared before the checks that
    // asking opens nothing.
    opener->opened.clear();

    // The message is the same for every link; the URL itself stands in the command.
    for (const QString& url : {QStringLiteral("mailto:someone@example.com"), QStringLiteral("file:///etc/passwd")}) {
        const ToolResult r = open(url);
        EXPECT_EQ(r.status, ToolResultStatus::success);
        EXPECT_EQ(r.content, QStringLiteral("Ready to open ") + url + QStringLiteral("\nAwaiting user confirmation."));
        ASSERT_TRUE(r.richContent && r.richContent->is<AgentRichContent::Confirmation>());
        EXPECT_EQ(r.richContent->get<AgentRichContent::Confirmation>()->confirmation->message(),
                  QStringLiteral("Open this link?"));
        EXPECT_EQ(r.richContent->get<AgentRichContent::Confirmation>()->confirmation->command(), url);
    }
    EXPECT_TRUE(opener->opened.isEmpty());
    EXPECT_EQ(tool.executeAfterConfirmation(ToolCallArgs::OpenURL{QStringLiteral("mailto:someone@example.com")}, {}),
              QStringLiteral("Opened mailto:someone@example.com in browser."));
    EXPECT_EQ(opener->opened, QStringList{QStringLiteral("mailto:someone@example.com")});

    // What does not parse, and what is not an absolute URL (an opener would read "--manual" and "-e" as its
    // options), is refused before any card and again after one.
    opener->opened.clear();
    // The first has an unclosed bracket. The others lack a scheme: "-e:x" has a colon, but a
    // scheme must begin with a letter, and "//example.com/x" names only a host.
    for (const QString& url : {QStringLiteral("http://[::1"), QStringLiteral("--manual"), QStringLiteral("-e"),
                               QStringLiteral("-e:x"), QStringLiteral("example"), QStringLiteral("//example.com/x")}) {
        SCOPED_TRACE(url.toStdString());
        const ToolResult invalid = open(url);
        EXPECT_EQ(invalid.status, ToolResultStatus::failure);
        EXPECT_EQ(invalid.content, QStringLiteral("Invalid URL: ") + url);
        EXPECT_EQ(invalid.errorMessage, QStringLiteral("URL parsing failed"));
        EXPECT_FALSE(invalid.isRetryable);
        // The second step parses the URL for itself, so calling it without a card does not get
        // round the check.
        EXPECT_EQ(tool.executeAfterConfirmation(ToolCallArgs::OpenURL{url}, {}), QStringLiteral("Invalid URL: ") + url);
    }
    EXPECT_TRUE(opener->opened.isEmpty());
    const ToolResult wrong = tool.execute(ToolCallArgs::WebFetch{QStringLiteral("x")}, {});
    EXPECT_EQ(wrong.content,
              QStringLiteral(R"(Invalid arguments for open_url. Expected format: {"url": "URL to open"})"));
    EXPECT_EQ(wrong.errorMessage, QStringLiteral(R"(Expected: {"url": "URL to open"})"));
    EXPECT_EQ(tool.executeAfterConfirmation(ToolCallArgs::WebFetch{QStringLiteral("x")}, {}),
              QStringLiteral("Invalid arguments"));
}

TEST(OpenURLTool, TheDesktopHandlerAnswersThroughXdgOpen) {
    const QString bin = home() + QStringLiteral("/bin");
    // Appends each argument on a line of its own and fails for any URL that contains "fail". It
    // uses only what the shell has built in, because PATH will hold nothing but this folder.
    writeScript(bin + QStringLiteral("/xdg-open"),
                "printf '%s\\n' \"$@\" >> \"$HOME/opened\"\ncase \"$1\" in *fail*) exit 4;; esac\n");
    // PATH belongs to the whole process, so it is put back at the end. The checks in between are
    // EXPECTs, which do not leave the test early and skip that.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin));
    DesktopUrlOpener opener;
    EXPECT_TRUE(opener.open(QUrl(QStringLiteral("https://example.com/a b"))));
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("https://example.com/fail"))));
    // The space arrives encoded as %20. The second line shows that the failing URL did reach the
    // script, so its false came from the exit code.
    EXPECT_EQ(readBytes(home() + QStringLiteral("/opened")),
              QByteArray("https://example.com/a%20b\nhttps://example.com/fail\n"));
    // Nothing relative reaches xdg-open, where it would be an option.
    for (const char* relative : {"--manual", "-e", "example"})
        EXPECT_FALSE(opener.open(QUrl(QString::fromUtf8(relative)))) << relative;
    EXPECT_EQ(readBytes(home() + QStringLiteral("/opened")),
              QByteArray("https://example.com/a%20b\nhttps://example.com/fail\n"));
    // No xdg-open can be found there, so the opener has to report false when the program cannot be
    // started.
    qputenv("PATH", QFile::encodeName(home() + QStringLiteral("/empty")));
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("https://example.com/"))));
    qputenv("PATH", path);
}
