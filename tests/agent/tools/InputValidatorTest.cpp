/*
 * Pins down the exact verdicts and texts given for shell commands, URLs, web queries and file
 * searches, and the rewriting of typed paths. Each verdict pairs an accept flag with an optional
 * text, so an accepted input can still carry a warning. Cases sit in tables of input and expected
 * result, checked one by one. Only the file search test needs real files, which it sets up in the
 * home folder before its table runs.
 */
#include "agent/tools/InputValidator.h"
#include "agent/tools/ToolTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace orvanta::agent::tools;

namespace {

// A text here is a warning on an accepted input; without one, the case expects no text at all.
InputCheck valid(std::optional<QString> text = std::nullopt) {
    return {true, std::move(text)};
}
InputCheck refused(const QString& text) {
    return {false, text};
}

} // namespace

// Findings are joined with "; " in a fixed order: rm, sudo, then quotes. A single refusal refuses
// the whole command but keeps the warnings in the text, as `sudo rm -rf /x'` shows. The fork bomb
// is the exception: with sudo in front, its text still stands alone.
TEST(InputValidator, ShellCommands) {
    const QString rmrf = QStringLiteral("Warning: Command contains 'rm -rf' (recursive delete)");
    const QString sudo = QStringLiteral("Warning: Command uses sudo");
    // The quote cases follow shell rules. A backslash escapes a double quote outside quotes and
    // inside double quotes, but is literal inside single quotes, so `'a\'` is closed by its last
    // character. A quote of the other kind inside a quoted part doesn't count: `'"'` and `"it's"`
    // are both balanced.
    const struct {
        const char* command;
        InputCheck expected;
    } cases[] = {
        {"ls -la", valid()},
        {"", valid()},
        {"sudo ls", valid(sudo)},
        {"sudo ls --help", valid()},
        {"echo sudoku", valid(sudo)},
        {"rm -fr /tmp/x", valid()},
        {"rm -rf /tmp/x", valid(rmrf)},
        {":(){:|:&};:", refused(QStringLiteral("Malicious fork bomb detected"))},
        {"sudo :(){:|:&};:", refused(QStringLiteral("Malicious fork bomb detected"))},
        {":(){ :|:& };:", valid()},
        {R"(echo "hi)", refused(QStringLiteral("Unmatched double quotes"))},
        {R"(echo \"hi)", valid()},
        {R"(echo 'a\')", valid()},
        {R"(echo '"')", valid()},
        {R"(echo "it's")", valid()},
        {R"(echo "a\"b")", valid()},
        {"echo 'x", refused(QStringLiteral("Unmatched single quotes"))},
        {"sudo rm -rf /x'", refused(rmrf + QStringLiteral("; ") + sudo + QStringLiteral("; Unmatched single quotes"))},
        {"sudo rm -rf /x", valid(rmrf + QStringLiteral("; ") + sudo)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InputValidator::validateShellCommand(QString::fromUtf8(c.command)), c.expected) << c.command;
}

// No scheme is required, so `example.com` and a relative path pass. A space in the path gets the
// text about spaces, while one in the host already makes the URL malformed and gets the format
// text.
TEST(InputValidator, UrlsAndQueries) {
    const struct {
        const char* url;
        InputCheck expected;
    } urls[] = {
        {"https://example.com/a?b=c", valid()},
        {"example.com", valid()},
        {"relative/path", valid()},
        {"https://example.com/a b", refused(QStringLiteral("URL contains spaces"))},
        {"https://exa mple.com/", refused(QStringLiteral("Invalid URL format"))},
        {"http://[::1", refused(QStringLiteral("Invalid URL format"))},
        {"", refused(QStringLiteral("Invalid URL format"))},
    };
    for (const auto& c : urls)
        EXPECT_EQ(InputValidator::validateURL(QString::fromUtf8(c.url)), c.expected) << c.url;

    // Blank means empty once whitespace is ignored, newlines and tabs included; a null string is
    // treated the same.
    EXPECT_EQ(InputValidator::validateWebSearch(QStringLiteral("  \n\t ")),
              refused(QStringLiteral("Query cannot be empty")));
    EXPECT_EQ(InputValidator::validateWebSearch(QString()), refused(QStringLiteral("Query cannot be empty")));
    EXPECT_EQ(InputValidator::validateWebSearch(QStringLiteral("  a  ")), valid());
}

TEST(InputValidator, FileSearchFolders) {
    const QString home = QDir::homePath();
    // mkpath also succeeds when the folder already exists, so repeated runs pass.
    ASSERT_TRUE(QDir(home).mkpath(QStringLiteral("Projects")));
    QFile file(home + QStringLiteral("/notes.txt"));
    // Opening with WriteOnly creates the file or empties an existing one, so the home folder must
    // be one the tests may change. The content doesn't matter, only that a plain file stands at
    // this path.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Shorthands such as `~/Projects` and `home` are resolved for the check, but the refusal
    // repeats the folder as it was given, `~/Nope` and not the full path.
    const struct {
        // With nullopt no folder is named, and the pattern alone decides.
        std::optional<QString> directory;
        const char* pattern;
        InputCheck expected;
    } cases[] = {
        {std::nullopt, "*.pdf", valid()},
        {std::nullopt, " \n", refused(QStringLiteral("Pattern cannot be empty"))},
        // The pattern is judged before the folder is looked at.
        {QStringLiteral("~/Nope"), "", refused(QStringLiteral("Pattern cannot be empty"))},
        {QStringLiteral("~/Nope"), "x", refused(QStringLiteral("Directory does not exist: ~/Nope"))},
        {QStringLiteral("~/notes.txt"), "x", refused(QStringLiteral("Path is not a directory: ~/notes.txt"))},
        // A file standing where a folder should be: the path cannot be reached.
        {QStringLiteral("~/notes.txt/sub"), "x", refused(QStringLiteral("Directory does not exist: ~/notes.txt/sub"))},
        {QStringLiteral("~/Projects"), "x", valid()},
        {QStringLiteral("home"), "x", valid()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InputValidator::validateFileSearch(c.directory, QString::fromUtf8(c.pattern)), c.expected)
            << c.directory.value_or(QStringLiteral("-")).toStdString() << " " << c.pattern;
}

// Undoes shell-style quoting. In `"/tmp/'a\b"c'"` the outer double quotes and the inner single
// quotes go, while `a\b"c` between the single quotes stays literal. A path that starts with a
// single quote is left as it is. A lone trailing backslash and an unclosed double quote are
// dropped, and `~` is not expanded here.
TEST(InputValidator, SanitizeFilePath) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {R"("/tmp/my file.txt")", "/tmp/my file.txt"},
        {R"(/tmp/my\ file.txt)", "/tmp/my file.txt"},
        {"'/tmp/my file.txt'", "'/tmp/my file.txt'"},
        {R"("/tmp/'quoted' part")", "/tmp/quoted part"},
        {R"("/tmp/'a\b"c'")", R"(/tmp/a\b"c)"},
        {R"(/tmp/x\)", "/tmp/x"},
        {R"("/tmp/x\)", "/tmp/x"},
        {R"("/tmp/\"q\"")", R"(/tmp/"q")"},
        {R"("/tmp/unclosed)", "/tmp/unclosed"},
        {"~/notes.txt", "~/notes.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InputValidator::sanitizeFilePath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// `~` counts only when alone or followed by a slash, so `~bob/x` and `~~` stay unchanged. Folder
// words must be the entire input: case is ignored, but a leading space or a further path part, as
// in `desktop/x`, prevents the match. The result takes the folder's own capitalisation, so
// `DESKTOP` ends in `/Desktop`.
TEST(FilePathExpander, HomeAndFolderWords) {
    const QString home = QDir::homePath();
    // Both columns are QString because the expected paths are built from the home folder at run
    // time.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("~"), home},
        {QStringLiteral("~/notes.txt"), home + QStringLiteral("/notes.txt")},
        // Only the leading shorthand is the home folder.
        {QStringLiteral("~/notes~old"), home + QStringLiteral("/notes~old")},
        {QStringLiteral("~/a/~/b"), home + QStringLiteral("/a/~/b")},
        {QStringLiteral("~bob/x"), QStringLiteral("~bob/x")},
        {QStringLiteral("~~"), QStringLiteral("~~")},
        {QStringLiteral("Desktop"), home + QStringLiteral("/Desktop")},
        {QStringLiteral("DESKTOP"), home + QStringLiteral("/Desktop")},
        {QStringLiteral(" desktop"), QStringLiteral(" desktop")},
        {QStringLiteral("documents"), home + QStringLiteral("/Documents")},
        {QStringLiteral("My Documents"), home + QStringLiteral("/Documents")},
        {QStringLiteral("downloads"), home + QStringLiteral("/Downloads")},
        {QStringLiteral("home"), home},
        {QStringLiteral("my folders"), home},
        {QStringLiteral("my folder"), QStringLiteral("my folder")},
        {QStringLiteral("desktop/x"), QStringLiteral("desktop/x")},
        {QStringLiteral("relative/path"), QStringLiteral("relative/path")},
        {QStringLiteral("/abs/path"), QStringLiteral("/abs/path")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilePathExpander::expand(c.in), c.out) << c.in.toStdString();
}
