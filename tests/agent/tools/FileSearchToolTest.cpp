/*
 * Checks how FileSearchTool turns a pattern, an optional folder and an optional content type into
 * a list of files. Some tests compare only the argument lists built for find and locate. The
 * others run whole searches through search(), and most reduce the result with names() before
 * comparing it. findOnly() is the starting point for every set of options; tests that need a
 * certain behaviour of locate or find then point the options at a small shell script below home().
 */
#include "agent/tools/FileSearchTool.h"
#include "agent/FileCards.h"
#include "agent/tools/ToolTestSupport.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::tools;
using namespace orvanta::agent::tools::test;

namespace {

// find alone: no locate, whatever this machine has installed.
FileSearchOptions findOnly() {
    FileSearchOptions options;
    options.locateProgram.clear();
    return options;
}

// The optionals are moved out of parameters that the lambda captures by reference, so it may run
// only once and has to finish before search() returns.
ToolResult search(FileSearchTool& tool, const QString& pattern, std::optional<QString> directory = std::nullopt,
                  std::optional<QString> contentType = std::nullopt) {
    return offMain([&] {
        return tool.execute(ToolCallArgs::FileSearch{std::move(directory), pattern, std::move(contentType)}, {});
    });
}

// A result without a file list gives an empty list. Sorting hides the order in which files were
// found; it compares code units, so "Report22.PDF" comes before "report-deep.pdf", and that before
// "report1.pdf". Expected lists have to be written in this order.
QStringList names(const ToolResult& r) {
    QStringList list;
    if (r.richContent && r.richContent->is<AgentRichContent::FileList>()) {
        for (const AgentFileItem& item : r.richContent->get<AgentRichContent::FileList>()->files)
            list << item.name;
    }
    list.sort();
    return list;
}

// Every file holds five bytes, which the "5 bytes" check relies on. report-deep.pdf lies six
// levels below home(), one more than the depth limit of a search without a folder.
void makeTree() {
    for (const char* path :
         {"Documents/report1.pdf", "Documents/Report22.PDF", "Documents/notes.txt", "IMG_1234", "IMG_1234.jpg",
          "IMG_12345.jpg", "cv_2024.docx", "my resume.docx", "notes.md", "a/b/c/d/e/report-deep.pdf"})
        writeBytes(home() + QLatin1Char('/') + QString::fromUtf8(path), "12345");
}

const QString tips = QStringLiteral(
    ".\n\nTips for better results:"
    "\n\u2022 Plain keyword: \"report\" matches any file containing 'report'"
    "\n\u2022 Glob pattern: \"*.pdf\" matches all PDFs, \"IMG_*.png\" matches PNG files starting with IMG_"
    "\n\u2022 Glob alternation (OR): \"*CV*|*resume*\" matches files containing CV or resume"
    "\n\u2022 Regex: \".*\\\\.pdf$\" matches PDFs, \"report[0-9]+\" matches report1, report22, etc."
    "\n\u2022 Use \"directory\" to narrow the search scope (e.g. ~/Documents, ~/Desktop)"
    "\n\u2022 Use \"content_type\" to filter by type (e.g. \"pdf\", \"png\", \"docx\", \"swift\")");

} // namespace

TEST(FileSearchTool, FindArguments) {
    FileSearchTool tool(nullptr, findOnly());
    // These arguments belong to a search without a folder. A given folder replaces home() and also
    // drops -maxdepth, as the "~/Documents" row shows.
    const QStringList base{home(), QStringLiteral("-maxdepth"), QStringLiteral("5"), QStringLiteral("-type"),
                           QStringLiteral("f")};
    const QStringList regex{QStringLiteral("-regextype"), QStringLiteral("posix-extended"), QStringLiteral("-iregex")};
    const struct {
        const char* pattern;
        std::optional<QString> directory;
        // The type becomes a second -iname that must match as well. "doc" is mapped to "*.docx";
        // "RTF" keeps its capitals, which makes no difference to -iname.
        std::optional<QString> type;
        QStringList expected;
    } cases[] = {
        {"*.pdf", std::nullopt, std::nullopt, base + QStringList{"-iname", "*.pdf"}},
        {"report", std::nullopt, std::nullopt, base + QStringList{"-iname", "*report*"}},
        {"report.*", std::nullopt, std::nullopt, base + regex + QStringList{".*/report.*[^/]*"}},
        // Anchored on the base name, "\d" spelled for find.
        {"^IMG_\\d{4}$", std::nullopt, std::nullopt, base + regex + QStringList{".*/IMG_[0-9]{4}$"}},
        {"^IMG_\\d{4}", std::nullopt, std::nullopt, base + regex + QStringList{".*/IMG_[0-9]{4}[^/]*"}},
        {"x[\\d_]\\D", std::nullopt, std::nullopt, base + regex + QStringList{".*/x[0-9_][^0-9][^/]*"}},
        {"(a|b)", std::nullopt, std::nullopt, base + regex + QStringList{".*/(a|b)[^/]*"}},
        {".*\\.pdf$", std::nullopt, std::nullopt, base + regex + QStringList{".*/.*\\.pdf$"}},
        // Does not compile: searched by name.
        {"[abc", std::nullopt, std::nullopt, base + QStringList{"-iname", "*[abc*"}},
        {"report", QStringLiteral("~/Documents"), QStringLiteral("doc"),
         QStringList{home() + QStringLiteral("/Documents"), "-type", "f", "-iname", "*report*", "-iname", "*.docx"}},
        {"report", std::nullopt, QStringLiteral("RTF"), base + QStringList{"-iname", "*report*", "-iname", "*.RTF"}},
        // A relative folder is passed as the absolute path of the folder it names.
        {"x", QStringLiteral("-delete"), std::nullopt,
         QStringList{QDir::currentPath() + QStringLiteral("/-delete"), "-type", "f", "-iname", "*x*"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool.findArguments(QString::fromUtf8(c.pattern), c.directory, c.type), c.expected) << c.pattern;

    // The parentheses are needed because find's implied "and" binds tighter than -o: without them
    // "*.pdf" would restrict only the last alternative. "resume" has no wildcard and gets stars;
    // "*CV*" stays as it is.
    const QStringList globs =
        tool.findGlobArguments({QStringLiteral("*CV*"), QStringLiteral("resume")}, std::nullopt, QStringLiteral("pdf"));
    EXPECT_EQ(globs, base + QStringList({"(", "-iname", "*CV*", "-o", "-iname", "*resume*", ")", "-iname", "*.pdf"}));
    // With -b locate looks at the base name only, and a pattern with wildcards must match all of
    // it, hence the added stars. After "--" a pattern that begins with a dash is not taken for an
    // option.
    EXPECT_EQ(tool.locateArguments(QStringLiteral("report")), (QStringList{"-i", "-e", "-b", "--", "*report*"}));

    // A bar means "or" between globs only if each part is non-empty and free of regex syntax: the
    // parentheses, the empty middle of "a||b" and the "+" each rule it out. Spaces around the bar
    // are allowed.
    const struct {
        const char* pattern;
        bool alternation;
    } alternations[] = {{"*.pdf|*.docx", true}, {"CV | resume", true}, {"(CV|resume)", false},
                        {"a||b", false},        {"a|b+", false},       {"report", false}};
    for (const auto& c : alternations)
        EXPECT_EQ(FileSearchTool::isGlobAlternation(QString::fromUtf8(c.pattern)), c.alternation) << c.pattern;
}

TEST(FileSearchTool, RefusalsAndNothingFound) {
    FileSearchTool tool(nullptr, findOnly());
    const ToolResult wrong = offMain([&] {
        return tool.execute(ToolCallArgs::ReadFile{QStringLiteral("x"), std::nullopt, std::nullopt}, {});
    });
    EXPECT_EQ(
        wrong.content,
        QStringLiteral(
            R"(Invalid arguments for file_search. Expected format: {"pattern": "filename pattern", "directory": "(optional) directory", "content_type": "(optional) file type"})"));
    EXPECT_EQ(wrong.errorMessage, QStringLiteral(R"(Required: "pattern". Optional: "directory", "content_type")"));
    EXPECT_FALSE(wrong.isRetryable);

    // Both arguments are wrong here, so the message shows that the pattern is checked before the
    // folder, and that a blank pattern counts as empty.
    const ToolResult empty = search(tool, QStringLiteral(" "), QStringLiteral("~/Nope"));
    EXPECT_EQ(empty.content, QStringLiteral("Invalid file search parameters: Pattern cannot be empty"));
    EXPECT_FALSE(empty.isRetryable);
    const ToolResult missing = search(tool, QStringLiteral("x"), QStringLiteral("~/Nope"));
    EXPECT_EQ(missing.content, QStringLiteral("Invalid file search parameters: Directory does not exist: ~/Nope"));
    EXPECT_EQ(missing.errorMessage, QStringLiteral("Directory does not exist: ~/Nope"));

    // Unlike the refusals above, this one is retryable: the same search can be asked again with
    // the path in "directory".
    const ToolResult slash = search(tool, QStringLiteral("/tmp/x"));
    EXPECT_EQ(slash.status, ToolResultStatus::failure);
    EXPECT_TRUE(slash.isRetryable);
    EXPECT_EQ(slash.errorMessage,
              QStringLiteral("Pattern should not contain slashes \u2014 use the \"directory\" parameter for paths"));
    EXPECT_TRUE(slash.content.startsWith(QLatin1String("ERROR: \"pattern\" contains a slash (\"/\").")));

    makeTree();
    // Finding nothing is a success, yet retryable, and the text ends with the tips. The folder is
    // named as it was written, and only if one was given.
    const ToolResult none = search(tool, QStringLiteral("zzz"), QStringLiteral("~/Documents"));
    EXPECT_EQ(none.status, ToolResultStatus::success);
    EXPECT_TRUE(none.isRetryable);
    EXPECT_FALSE(none.richContent);
    EXPECT_EQ(none.content, QStringLiteral("No files found matching 'zzz' in ~/Documents") + tips);
    EXPECT_EQ(search(tool, QStringLiteral("zzz")).content, QStringLiteral("No files found matching 'zzz'") + tips);
}

TEST(FileSearchTool, FindsFilesWithRealFind) {
    makeTree();
    FileSearchTool tool(nullptr, findOnly());
    // The word "home" is accepted as a folder. It names the same tree as no folder at all, but
    // lifts the depth limit, so report-deep.pdf appears.
    const struct {
        const char* pattern;
        std::optional<QString> directory;
        std::optional<QString> type;
        QStringList found;
    } cases[] = {
        // Without a folder find stops five levels down: report-deep.pdf is not reached.
        {"report", std::nullopt, std::nullopt, {"Report22.PDF", "report1.pdf"}},
        {"report", QStringLiteral("home"), std::nullopt, {"Report22.PDF", "report-deep.pdf", "report1.pdf"}},
        {"report", std::nullopt, QStringLiteral("pdf"), {"Report22.PDF", "report1.pdf"}},
        {"^IMG_\\d{4}$", std::nullopt, std::nullopt, {"IMG_1234"}},
        {"^IMG_\\d{4}", std::nullopt, std::nullopt, {"IMG_1234", "IMG_1234.jpg", "IMG_12345.jpg"}},
        {"report\\d+\\.pdf$", std::nullopt, std::nullopt, {"Report22.PDF", "report1.pdf"}},
        {"*CV*|*resume*", std::nullopt, std::nullopt, {"cv_2024.docx", "my resume.docx"}},
        {"*.txt", QStringLiteral("~/Documents"), std::nullopt, {"notes.txt"}},
    };
    for (const auto& c : cases) {
        const ToolResult r = search(tool, QString::fromUtf8(c.pattern), c.directory, c.type);
        EXPECT_EQ(r.status, ToolResultStatus::success) << c.pattern;
        EXPECT_EQ(names(r), c.found) << c.pattern;
    }

    const ToolResult one = search(tool, QStringLiteral("notes.txt"));
    const QString path = home() + QStringLiteral("/Documents/notes.txt");
    EXPECT_EQ(one.content, QStringLiteral("Found 1 files:\n\n") + fileListLine(1, fileItemForPath(path)));
    EXPECT_TRUE(one.content.contains(QLatin1String("1. notes.txt (5 bytes, ")));
    // The whole map is compared, so a search that ran to its end must not carry a "partial" entry.
    EXPECT_EQ(one.metadata, (QMap<QString, QString>{{QStringLiteral("fileCount"), QStringLiteral("1")},
                                                    {QStringLiteral("shown"), QStringLiteral("1")}}));
    const auto& item = one.richContent->get<AgentRichContent::FileList>()->files.first();
    EXPECT_EQ(item.path, path);
    EXPECT_EQ(item.fileType, QStringLiteral("TXT"));
}

// Which 20 of the 25 files are listed depends on the order find reports them in, so only the
// counts and the start of the first line are checked.
TEST(FileSearchTool, ListsTwentyOfMany) {
    for (int i = 0; i < 25; ++i)
        writeBytes(home() + QStringLiteral("/many/item%1.log").arg(i), "x");
    FileSearchTool tool(nullptr, findOnly());
    const ToolResult r = search(tool, QStringLiteral("*.log"), QStringLiteral("~/many"));
    EXPECT_TRUE(r.content.startsWith(QLatin1String("Found 25 files (showing first 20 of 25):\n\n1. item")));
    EXPECT_EQ(names(r).size(), 20);
    EXPECT_EQ(r.metadata, (QMap<QString, QString>{{QStringLiteral("fileCount"), QStringLiteral("25")},
                                                  {QStringLiteral("shown"), QStringLiteral("20")}}));
}

TEST(FileSearchTool, LocateFirstThenFind) {
    makeTree();
    // Stands in for locate: it records its arguments one per line, then prints the same four paths
    // for any pattern but "*zzz*". The pattern is "$5" because four options precede it. Exit code
    // 1 without output is how locate reports no match.
    const QString locate = home() + QStringLiteral("/bin/locate");
    // The database knows files in and outside the folder, one that is gone and one of another type.
    writeScript(locate, "printf '%s\\n' \"$@\" > \"$HOME/locate-args\"\n"
                        "[ \"$5\" = '*zzz*' ] && exit 1\n"
                        "echo \"$HOME/Documents/report1.pdf\"\n"
                        "echo \"$HOME/Documents/old-report.pdf\"\n"
                        "echo \"$HOME/Documents/report.txt\"\n"
                        "echo \"/elsewhere/report.pdf\"\n");
    FileSearchOptions options = findOnly();
    options.locateProgram = locate;
    FileSearchTool tool(nullptr, options);
    EXPECT_TRUE(tool.description().contains(QLatin1String("locate")));
    EXPECT_FALSE(FileSearchTool(nullptr, findOnly()).description().contains(QLatin1String("locate")));

    // The script ignores folder and type, so the tool itself must drop report.txt and the file in
    // /elsewhere. Report22.PDF is on disk in that folder but not among the script's answers; its
    // absence from the names shows that find is not run once locate has given results.
    const ToolResult r = search(tool, QStringLiteral("report"), QStringLiteral("~/Documents"), QStringLiteral("pdf"));
    EXPECT_EQ(readBytes(home() + QStringLiteral("/locate-args")), QByteArray("-i\n-e\n-b\n--\n*report*\n"));
    EXPECT_EQ(names(r), (QStringList{"old-report.pdf", "report1.pdf"}));
    // A listed file that is not there any more keeps its line, with "?" for size and date.
    EXPECT_TRUE(r.content.contains(QLatin1String("old-report.pdf (?, ?)\n   ") + home() +
                                   QLatin1String("/Documents/old-report.pdf")));
    {
        // A relative folder keeps locate's answers below the folder it names.
        const WorkingFolder working(home());
        // The script prints absolute paths, so "Documents/" must be made absolute, and its
        // trailing slash must not spoil the comparison.
        EXPECT_EQ(names(search(tool, QStringLiteral("report"), QStringLiteral("Documents/"), QStringLiteral("pdf"))),
                  (QStringList{"old-report.pdf", "report1.pdf"}));
    }

    // Nothing in the database: find has the last word.
    writeBytes(home() + QStringLiteral("/zzz-only-on-disk.txt"), "z");
    EXPECT_EQ(names(search(tool, QStringLiteral("zzz"))), QStringList{"zzz-only-on-disk.txt"});
}

TEST(FileSearchTool, DrainsErrorOutputAndMarksACutSearchAsPartial) {
    // The 4000 lines come to about 139,000 bytes, against the 65,536 a Linux pipe holds by
    // default. If nobody read the error output, the script would block in a write and never reach
    // its result.
    const QString noisy = home() + QStringLiteral("/bin/noisy-find");
    // Far more error output than a pipe holds, before the one result.
    writeScript(noisy,
                "i=0; while [ $i -lt 4000 ]; do echo \"find: '/x/$i': Permission denied\" >&2; i=$((i+1)); done\n"
                "echo \"$HOME/found.txt\"\n");
    const QString slow = home() + QStringLiteral("/bin/slow-find");
    // exec replaces the shell with sleep, so stopping the process leaves no child behind that
    // keeps the output pipe open.
    writeScript(slow, "echo \"$HOME/first.txt\"; echo \"$HOME/second.txt\"; exec sleep 60\n");

    FileSearchOptions options = findOnly();
    options.findProgram = noisy;
    FileSearchTool complete(nullptr, options);
    const ToolResult r = search(complete, QStringLiteral("found"));
    EXPECT_EQ(r.status, ToolResultStatus::success);
    EXPECT_TRUE(r.content.startsWith(QLatin1String("Found 1 files:")));
    EXPECT_FALSE(r.content.contains(QLatin1String("time limit")));

    options.findProgram = slow;
    // Long enough for the shell to start and print both paths, and far shorter than the 60 seconds
    // of sleep. What was printed before the cut has to be kept.
    options.deadline = std::chrono::milliseconds(2000);
    FileSearchTool cut(nullptr, options);
    const ToolResult partial = search(cut, QStringLiteral("x"));
    EXPECT_EQ(partial.status, ToolResultStatus::partialSuccess);
    EXPECT_TRUE(partial.content.startsWith(QLatin1String("Found 2 files:")));
    EXPECT_TRUE(partial.content.endsWith(
        QLatin1String("\n\n(The search was stopped at its time limit: more files may match.)")));
    EXPECT_EQ(partial.metadata->value(QStringLiteral("partial")), QStringLiteral("true"));
}

TEST(FileSearchTool, AFolderNamedLikeAFindActionIsSearchedNotRun) {
    // Relative folders below the working folder, each holding one match; a sibling that find's actions would
    // delete, print to or run on.
    const WorkingFolder working(home());
    writeBytes(home() + QStringLiteral("/Documents/thesis.tex"), "thesis");
    // As the first argument of find, each of these would be read as part of the expression instead
    // of as a folder. "-delete" would then apply to the working folder and take thesis.tex with
    // it, so the tool passes an absolute path.
    const char* const folders[] = {"-delete", "-fprint", "-exec", "(", "!"};
    for (const char* folder : folders)
        writeBytes(home() + QLatin1Char('/') + QString::fromUtf8(folder) + QStringLiteral("/todo1.txt"), "milk");
    const auto entries = [] {
        QStringList list;
        QDirIterator it(home(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            list << it.next();
        list.sort();
        return list;
    };
    const QStringList before = entries();

    FileSearchTool tool(nullptr, findOnly());
    for (const char* folder : folders) {
        for (const char* pattern : {"todo[0-9]", "todo*.txt", "todo"}) {
            SCOPED_TRACE(std::string(folder) + " " + pattern);
            const ToolResult r = search(tool, QString::fromUtf8(pattern), QString::fromUtf8(folder));
            EXPECT_EQ(r.status, ToolResultStatus::success);
            EXPECT_EQ(names(r), QStringList{QStringLiteral("todo1.txt")});
            EXPECT_EQ(entries(), before) << "nothing deleted or written";
        }
    }
}
