// The rule-based analyser: error blocks and warnings, the missing command and its remedies, the summary, and
// the cache; the summary rendered by cmark-gfm shows terminal text and commands as they were printed.
#include "analysis/AnalysisMarkdown.h"
#include "analysis/AnalysisRules.h"
#include "analysis/AutoAnalysisFilter.h"
#include "analysis/TerminalAIAnalyzer.h"
#include "support/LogCapture.h"
#include "terminal/NotchTerminal.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <gtest/gtest.h>

// Readable values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
namespace orvanta::analysis {
// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to sit in the
// namespace of AnalysisResult, while the one for QString belongs in the global namespace. The type
// prints as its integer value, and the icon is left out, so two actions that differ only in the
// icon would print alike.
inline void PrintTo(const AnalysisResult::QuickAction& action, std::ostream* os) {
    *os << "{" << action.title.toStdString() << " | " << int(action.type) << " | " << action.argument.toStdString()
        << "}";
}
} // namespace orvanta::analysis

using namespace orvanta;
using namespace orvanta::analysis;
using ActionType = AnalysisResult::QuickAction::ActionType;
using QuickAction = AnalysisResult::QuickAction;

namespace {

// Builds the expected search action. The title quotes the word but the argument carries it bare,
// since the argument is what goes to the search. Title and icon are spelled out here rather than
// taken from the analyser, so a change of wording there shows up as a failing row.
QuickAction search(const QString& what) {
    return {QStringLiteral("Search '") + what + QStringLiteral("' on Google"), ActionType::searchGoogle, what,
            QStringLiteral("magnifyingglass.circle.fill")};
}
// The command appears twice, after "Try: " in the title and alone as the argument, so a row also
// checks that the button shows exactly the command it types.
QuickAction tryIt(const QString& command) {
    return {QStringLiteral("Try: ") + command, ActionType::tryCommand, command, QStringLiteral("terminal.fill")};
}
// Title and text are separate because they often differ: the title holds the first line of the
// error, cut after 60 characters, and the text holds the complete block that goes to the
// clipboard.
QuickAction copy(const QString& title, const QString& text) {
    return {QStringLiteral("Copy error: ") + title, ActionType::copyText, text, QStringLiteral("doc.on.doc")};
}
// The two remedies expected for an unreachable Docker daemon, in the order they are listed. Rows
// append their own copy action with +, and since list comparison depends on order, the remedies
// have to come before it.
const QList<QuickAction> dockerActions{
    {QStringLiteral("Start Docker"), ActionType::tryCommand, QStringLiteral("systemctl start docker"),
     QStringLiteral("terminal.fill")},
    {QStringLiteral("Search Docker daemon issue"), ActionType::searchGoogle,
     QStringLiteral("Cannot connect to the Docker daemon linux"), QStringLiteral("magnifyingglass.circle.fill")},
};

// The summary as cmark-gfm renders it with the extensions the application turns on.
QString renderHtml(const QString& markdown) {
    // Registration has to come before the look-up by name below, which finds only registered
    // extensions. Calling it again for a later summary does no harm.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    // These extensions give a meaning to more characters, such as pipes, tildes and bare
    // addresses. With them off, a summary that fails to escape such a character could still render
    // as expected here.
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    // The parser takes a byte count, so the size comes from the UTF-8 array; the QString's own
    // size counts UTF-16 units and would be too small once the text holds a character such as ❌.
    const QByteArray bytes = markdown.toUtf8();
    cmark_parser_feed(parser, bytes.constData(), size_t(bytes.size()));
    // Finishing hands over the document tree, which the caller frees. The parser stays alive past
    // this point because it owns the extension list that rendering needs.
    cmark_node* document = cmark_parser_finish(parser);
    // The renderer needs the extension list to write out nodes that extensions created, such as
    // tables. The list is borrowed from the parser, so the parser may be freed only after this
    // call.
    char* html = cmark_render_html(document, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    const QString result = QString::fromUtf8(html);
    // The rendered buffer comes from cmark's default allocator, so it is released with free() and
    // not delete. Its content was copied into the QString one line above.
    free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return result;
}

// Joins the strings with line feeds and adds none at the end, so four strings make exactly four
// lines; the tests of the line limit count on that. The literals are read as UTF-8, which keeps
// the curly quotes in gcc's messages.
QString lines(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* line : list)
        out << QString::fromUtf8(line);
    return out.join(QLatin1Char('\n'));
}

// One row of the table below: what goes into the analyser and everything expected back from it.
struct Case {
    // Streamed into each failure message, since the loop's line number alone does not tell which
    // row failed.
    const char* name;
    QString text;
    // Without a value the summary has no Command section; with one, the command follows the
    // findings, as a code span.
    std::optional<QString> command;
    // The exact Markdown, with the blank lines between sections included, so a change in spacing
    // fails a row too.
    QString summary;
    // Compared in order: a search comes first, then the command to try, and the copy actions last.
    QList<QuickAction> actions;
    // Independent of the warnings flag: a line starting with "warning:" sets both, and a
    // deprecation notice that contains "error" sets neither.
    bool errors;
    bool warnings;
};

} // namespace

// Runs the whole analysis on small outputs and compares the summary, the actions and both flags.
// The rows use Homebrew as package manager, so a missing command with no known correction is
// expected to give "brew install", and a missing formula "brew search".
TEST(TerminalAnalyzer, FindingsSummariesAndActions) {
    const QString gti = QStringLiteral("zsh: command not found: gti");
    const QString foo = QStringLiteral("bash: foo: command not found");
    const QString wget = QStringLiteral("Error: No available formula with the name \"wget2\".");
    const QString docker = QStringLiteral("Cannot connect to the Docker daemon at unix:///d.sock.");
    // 7 characters of prefix and 80 of filler make 87, so the copy title keeps "error: " and 53
    // x's before the dots, while the copied text keeps all 87.
    const QString longError = QStringLiteral("error: ") + QString(80, QLatin1Char('x'));
    // 69 characters long, so its copy title is cut in the middle of "bun run dev". The command to
    // try still has to be complete, which shows that it is taken from the error and not from the
    // title.
    const QString bun = QStringLiteral("error: \"dev\" is a subcommand reserved for future use, use bun run dev");
    // In the rows about 300 characters, "error: " counts 7 and the filler 293. Such a line still
    // marks an error but is itself left out: alone it leaves nothing to show and the result is
    // "All Good!", and after "compiling module alpha" only that context line makes up the block.
    // In the row with the build script, the look backwards takes in "checking the sources" and
    // stops at the prompt, so the older line above the prompt stays out.
    const QList<Case> cases{
        {"zsh reports gti missing: search, the typo's correction, copy", gti, std::nullopt,
         QStringLiteral("**Errors Found**\n\n") + gti, {search("gti"), tryIt("git"), copy(gti, gti)}, true, false},
        {"bash reports foo missing: Homebrew installs it", foo, std::nullopt,
         QStringLiteral("**Errors Found**\n\n") + foo,
         {search("foo"), tryIt("brew install foo"), copy(foo, foo)}, true, false},
        {"a quoted formula name is searched for", wget, std::nullopt,
         QStringLiteral("**Errors Found**\n\nError: No available formula with the name \"wget2\"."),
         {search("wget2"), tryIt("brew search wget2"), copy(wget, wget)}, true, false},
        {"the Docker daemon: start it, a search, copy", docker, std::nullopt,
         QStringLiteral("**Errors Found**\n\n") + docker,
         dockerActions + QList<QuickAction>{copy(docker, docker)}, true, false},
        {"the same remedy for both errors is listed once",
         lines({"$ docker ps", "Cannot connect to the Docker daemon at unix:///a.sock.", "$ docker ps",
                "Cannot connect to the Docker daemon at unix:///b.sock."}),
         std::nullopt,
         QStringLiteral("**Errors Found**\n\nCannot connect to the Docker daemon at unix:///a.sock.\n\n"
                        "Cannot connect to the Docker daemon at unix:///b.sock."),
         dockerActions + QList<QuickAction>{copy("Cannot connect to the Docker daemon at unix:///a.sock.",
                                                 "Cannot connect to the Docker daemon at unix:///a.sock."),
                                            copy("Cannot connect to the Docker daemon at unix:///b.sock.",
                                                 "Cannot connect to the Docker daemon at unix:///b.sock.")},
         true, false},
        {"four errors: two shown, the rest counted, actions from the two",
         lines({"$ make", "error: first failure", "$ make", "error: second failure", "$ make", "error: third failure",
                "$ make", "error: fourth failure"}),
         std::nullopt,
         QStringLiteral("**Errors Found**\n\nerror: first failure\n\nerror: second failure\n\n"
                        "• ... and 2 more errors"),
         {copy("error: first failure", "error: first failure"), copy("error: second failure", "error: second failure")},
         true, false},
        {"a line of 300 characters makes no block of its own",
         QStringLiteral("error: ") + QString(293, QLatin1Char('y')), std::nullopt, QStringLiteral("**All Good!**"), {},
         false, false},
        {"... unless a context line qualifies",
         lines({"compiling module alpha"}) + QStringLiteral("\nerror: ") + QString(293, QLatin1Char('y')),
         std::nullopt, QStringLiteral("**Errors Found**\n\ncompiling module alpha"),
         {copy("compiling module alpha", "compiling module alpha")}, true, false},
        {"a prompt two lines up ends the backward look",
         lines({"an older line of output", "$ ./build.sh", "checking the sources", "error: the build broke"}),
         std::nullopt, QStringLiteral("**Errors Found**\n\nchecking the sources\nerror: the build broke"),
         {copy("checking the sources", "checking the sources\nerror: the build broke")}, true, false},
        {"warning: is an error line and a warning", QStringLiteral("warning: unused variable 'x'"), std::nullopt,
         QStringLiteral("**Errors Found**\n\nwarning: unused variable 'x'\n\n**Warnings**\n\n"
                        "warning: unused variable 'x'"),
         {copy("warning: unused variable 'x'", "warning: unused variable 'x'")}, true, true},
        {"a first line over 60 characters is cut in the copy title", longError, std::nullopt,
         QStringLiteral("**Errors Found**\n\n") + longError,
         {copy(longError.left(60) + QStringLiteral("..."), longError)}, true, false},
        {"clean output with a command is all good", QStringLiteral("built 3 targets"), QStringLiteral("make"),
         QStringLiteral("**Command**\n\n`make`\n\n**All Good!**"), {}, false, false},
        {"the command follows the findings", QStringLiteral("fatal: not a git repository"), QStringLiteral("git log"),
         QStringLiteral("**Errors Found**\n\nfatal: not a git repository\n\n**Command**\n\n`git log`"),
         {copy("fatal: not a git repository", "fatal: not a git repository")}, true, false},
        {"a cross mark is an error", QStringLiteral("❌ Tests failed in suite core"), std::nullopt,
         QStringLiteral("**Errors Found**\n\n❌ Tests failed in suite core"),
         {copy("❌ Tests failed in suite core", "❌ Tests failed in suite core")}, true, false},
        {"a warning sign warns", QStringLiteral("⚠️ low disk space on /home"), std::nullopt,
         QStringLiteral("**Warnings**\n\n⚠️ low disk space on /home"), {}, false, true},
        {"a warning that speaks of an error is not a warning", QStringLiteral("deprecated: the old errorhandler api"),
         std::nullopt, QStringLiteral("**All Good!**"), {}, false, false},
        {"bun's reserved word: run through bun run", bun, std::nullopt,
         QStringLiteral("**Errors Found**\n\nerror: \"dev\" is a subcommand reserved for future use, use bun run dev"),
         {tryIt("bun run dev"), copy(bun.left(60) + QStringLiteral("..."), bun)}, true, false},
        {"what is copied keeps each line's indent",
         lines({"   Compiling demo v0.1.0", "error: could not compile demo"}), std::nullopt,
         QStringLiteral("**Errors Found**\n\nCompiling demo v0.1.0\nerror: could not compile demo"),
         {copy("Compiling demo v0.1.0", "   Compiling demo v0.1.0\nerror: could not compile demo")}, true, false},
        {"soft-wrapped lines are joined, a new sentence starts a line",
         lines({"error: the quick brown fox jumps over", "the lazy dog and keeps running", "at main (app.js:1:1)"}),
         std::nullopt,
         QStringLiteral("**Errors Found**\n\nerror: the quick brown fox jumps over the lazy dog and keeps running\n"
                        "at main (app.js:1:1)"),
         {copy(QStringLiteral("error: the quick brown fox jumps over the lazy dog and keeps running").left(60) +
                   QStringLiteral("..."),
               "error: the quick brown fox jumps over the lazy dog and keeps running\nat main (app.js:1:1)")},
         true, false},
    };
    for (const Case& c : cases) {
        // A new analyser for each row, so no row can be answered from a result that an earlier one
        // left in the cache. Naming the package manager keeps the expected commands independent of
        // what the machine has installed.
        TerminalAIAnalyzer analyzer(PackageManager::brew);
        // The limit of 100 lines is far above the longest row, so here no line is dropped for lack
        // of room.
        const AnalysisResult result = analyzer.analyzeBuffer(c.text, c.command, 100);
        EXPECT_EQ(result.summary, c.summary) << c.name;
        EXPECT_EQ(result.quickActions, c.actions) << c.name;
        EXPECT_EQ(result.hasErrors, c.errors) << c.name;
        EXPECT_EQ(result.hasWarnings, c.warnings) << c.name;
    }
}

// The same analysis on messages of real tools. Each row names its package manager, since the same
// script error is expected to give an apt command, a brew command or no install at all depending
// on it.
TEST(TerminalAnalyzer, LinuxOutputsGetAnswersALinuxUserCanActOn) {
    // What the real programs printed on Debian, as it reached the terminal.
    const QString script = lines({"hi", "./build.sh: line 3: notarealtool: command not found"});
    const QString scriptError = QStringLiteral("./build.sh: line 3: notarealtool: command not found");
    // The message spans several lines: context, the error itself, the quoted source line with its
    // marker, and a note.
    const QString gcc = lines({"a.c: In function ‘main’:",
                               "a.c:1:20: error: ‘undefined_thing’ undeclared (first use in this function)",
                               "    1 | int main(){ return undefined_thing; }",
                               "      |                    ^~~~~~~~~~~~~~~",
                               "a.c:1:20: note: each undeclared identifier is reported only once for each function it "
                               "appears in"});
    // The source line and the marker line are joined to the error line with one space each and
    // lose their indent, while the run of spaces after the bar stays. The closing "note:" line is
    // not part of the block.
    const QString gccError = lines({"a.c: In function ‘main’:",
                                    "a.c:1:20: error: ‘undefined_thing’ undeclared (first use in this function) 1 | int "
                                    "main(){ return undefined_thing; } |                    ^~~~~~~~~~~~~~~"});
    // The traceback puts its reason on the last line, with the location indented above it, so both
    // the joining of lines and the indent can be seen in this one.
    const QString python = lines({"Traceback (most recent call last):", "  File \"<string>\", line 1, in <module>",
                                  "ModuleNotFoundError: No module named 'nosuchmod'"});
    // In the summary the location line loses its two leading spaces, and the line with the reason
    // is joined to it.
    const QString pythonError = lines({"Traceback (most recent call last):",
                                       "File \"<string>\", line 1, in <module> ModuleNotFoundError: No module named "
                                       "'nosuchmod'"});
    // What is copied keeps the indent the traceback shows.
    const QString pythonCopied = lines({"Traceback (most recent call last):",
                                        "  File \"<string>\", line 1, in <module> ModuleNotFoundError: No module "
                                        "named 'nosuchmod'"});
    // None of these lines contains "error", yet the output has to count as one.
    const QString merge = lines({"Auto-merging f.txt", "CONFLICT (content): Merge conflict in f.txt",
                                 "Automatic merge failed; fix conflicts and then commit the result."});
    // The three lines become a single line. It is longer than 60 characters only after the
    // joining, so its cut title shows that the cut is made on the joined text.
    const QString mergeError = QStringLiteral("Auto-merging f.txt CONFLICT (content): Merge conflict in f.txt Automatic "
                                              "merge failed; fix conflicts and then commit the result.");
    // The daemon does not answer, so the expected remedy is to start it.
    const QString dockerDown = QStringLiteral(
        "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?");
    // This text names the Docker daemon as well, but the cause is a lack of permission. Starting
    // the daemon would not help, so the row expects the command that adds the user to the group
    // instead.
    const QString dockerDenied = QStringLiteral(
        "permission denied while trying to connect to the Docker daemon socket at unix:///var/run/docker.sock: Get "
        "\"http://%2Fvar%2Frun%2Fdocker.sock/v1.50/containers/json\": dial unix /var/run/docker.sock: connect: "
        "permission denied");
    // The suggestion stands on the same line as the missing command, and the correction has to be
    // the command 'git', not the package name after "from deb".
    const QString handlerOneLine =
        QStringLiteral("Command 'gti' not found, did you mean: command 'git' from deb git");
    // Offers two corrections on lines of their own; the first one, 'ls', is expected as the
    // command to try. The last line holds a placeholder where a package name would go and must not
    // become a command.
    const QString handlerMeant = lines({"Command 'lss' not found, did you mean:",
                                        "  command 'ls' from deb coreutils (9.1-1)",
                                        "  command 'less' from deb less (590-2)", "Try: sudo apt install <deb name>"});
    // The two suggestions are joined into one line, and the "Try:" line is outside the block.
    const QString handlerMeantError =
        lines({"Command 'lss' not found, did you mean:",
               "command 'ls' from deb coreutils (9.1-1) command 'less' from deb less (590-2)"});
    // Differs from the summary's text only in the two spaces before the first suggestion. The
    // indent of the second is gone in both, because that line was joined to the one before it.
    const QString handlerMeantCopied =
        lines({"Command 'lss' not found, did you mean:",
               "  command 'ls' from deb coreutils (9.1-1) command 'less' from deb less (590-2)"});
    // The row runs this under dnf and still expects "sudo apt install ripgrep": the line printed
    // by the handler names the right package and wins over a command built from "rg" and the
    // package manager.
    const QString handlerInstall =
        lines({"Command 'rg' not found, but can be installed with:", "sudo apt install ripgrep"});
    // Five lines that belong to one failure, more than a first block takes in.
    const QString npm = lines({"npm error code ENOENT", "npm error syscall open", "npm error path /tmp/outs/package.json",
                               "npm error errno -2",
                               "npm error enoent Could not read package.json: Error: ENOENT: no such file or directory, "
                               "open '/tmp/outs/package.json'"});
    // The first block is made of the first three lines, joined.
    const QString npmFirst =
        QStringLiteral("npm error code ENOENT npm error syscall open npm error path /tmp/outs/package.json");
    // The second block starts again from the first line and reaches to the last, so it repeats the
    // first block and adds two lines. Both are listed because their texts differ.
    const QString npmSecond = npmFirst + QStringLiteral(" npm error errno -2 npm error enoent Could not read "
                                                        "package.json: Error: ENOENT: no such file or directory, open "
                                                        "'/tmp/outs/package.json'");
    const QString denied = QStringLiteral("bash: line 1: ./noexec.sh: Permission denied");
    // Shared by both Docker rows, because the search stays the same while the remedy before it
    // changes with the cause.
    const QuickAction searchDocker{QStringLiteral("Search Docker daemon issue"), ActionType::searchGoogle,
                                   QStringLiteral("Cannot connect to the Docker daemon linux"),
                                   QStringLiteral("magnifyingglass.circle.fill")};
    // Builds the expected summary from plain text. Names such as undefined_thing and <string> hold
    // characters that mean something in Markdown, so the blocks go through the analyser's own
    // escaping; that the escaping is right is checked separately, by rendering.
    const auto errors = [](std::initializer_list<QString> blocks) {
        QString summary = QStringLiteral("**Errors Found**");
        for (const QString& block : blocks)
            summary += QStringLiteral("\n\n") + escapeMarkdown(block);
        return summary;
    };
    // Repeats the title rule for first lines over 60 characters. The return type is spelled out
    // because, where Qt's string builder is turned on, + gives an expression that refers to the
    // temporary from left() and not a finished string.
    const auto cut = [](const QString& line) -> QString { return line.left(60) + QStringLiteral("..."); };
    const struct {
        const char* name;
        QString output;
        // Decides which install command is built for a missing command; rows about other errors
        // give the same result with any value.
        PackageManager manager;
        QString summary;
        QList<QuickAction> actions;
    } cases[]{
        {"bash -c: the word before \": command not found\"", QStringLiteral("bash: line 1: gti: command not found"),
         PackageManager::apt, errors({QStringLiteral("bash: line 1: gti: command not found")}),
         {search("gti"), tryIt("git"), copy("bash: line 1: gti: command not found", "bash: line 1: gti: command not found")}},
        {"zsh -c", QStringLiteral("zsh:1: command not found: gti"), PackageManager::apt,
         errors({QStringLiteral("zsh:1: command not found: gti")}),
         {search("gti"), tryIt("git"), copy("zsh:1: command not found: gti", "zsh:1: command not found: gti")}},
        {"sh -c (dash)", QStringLiteral("sh: 1: gti: not found"), PackageManager::apt,
         errors({QStringLiteral("sh: 1: gti: not found")}),
         {search("gti"), tryIt("git"), copy("sh: 1: gti: not found", "sh: 1: gti: not found")}},
        {"a script: installed with apt", script, PackageManager::apt, errors({scriptError}),
         {search("notarealtool"), tryIt("sudo apt install notarealtool"), copy(scriptError, scriptError)}},
        {"a script: installed with Homebrew where only it is there", script, PackageManager::brew, errors({scriptError}),
         {search("notarealtool"), tryIt("brew install notarealtool"), copy(scriptError, scriptError)}},
        {"a script: no package manager, no install", script, PackageManager::none, errors({scriptError}),
         {search("notarealtool"), copy(scriptError, scriptError)}},
        {"the command-not-found handler on one line", handlerOneLine, PackageManager::apt, errors({handlerOneLine}),
         {search("gti"), tryIt("git"), copy(cut(handlerOneLine), handlerOneLine)}},
        {"the handler's first suggestion", handlerMeant, PackageManager::apt, errors({handlerMeantError}),
         {search("lss"), tryIt("ls"), copy("Command 'lss' not found, did you mean:", handlerMeantCopied)}},
        {"the handler's install command", handlerInstall, PackageManager::dnf, errors({handlerInstall}),
         {search("rg"), tryIt("sudo apt install ripgrep"),
          copy("Command 'rg' not found, but can be installed with:", handlerInstall)}},
        {"gcc", gcc, PackageManager::apt, errors({gccError}), {copy("a.c: In function ‘main’:", gccError)}},
        {"python", python, PackageManager::apt, errors({pythonError}),
         {copy("Traceback (most recent call last):", pythonCopied)}},
        {"a merge conflict is an error", merge, PackageManager::apt, errors({mergeError}),
         {copy(cut(mergeError), mergeError)}},
        {"the Docker daemon is down: start it", dockerDown, PackageManager::apt, errors({dockerDown}),
         {{QStringLiteral("Start Docker"), ActionType::tryCommand, QStringLiteral("systemctl start docker"),
           QStringLiteral("terminal.fill")},
          searchDocker, copy(cut(dockerDown), dockerDown)}},
        {"the Docker socket is not the user's: join the group", dockerDenied, PackageManager::apt,
         errors({dockerDenied}),
         {{QStringLiteral("Add user to docker group"), ActionType::tryCommand,
           QStringLiteral("sudo usermod -aG docker $USER"), QStringLiteral("terminal.fill")},
          searchDocker, copy(cut(dockerDenied), dockerDenied)}},
        {"npm", npm, PackageManager::apt, errors({npmFirst, npmSecond}),
         {copy(cut(npmFirst), npmFirst), copy(cut(npmSecond), npmSecond)}},
        {"permission denied", denied, PackageManager::apt, errors({denied}), {copy(denied, denied)}},
    };
    for (const auto& c : cases) {
        // Passing the row's manager keeps the result from depending on the PATH of the machine
        // that runs the test.
        TerminalAIAnalyzer analyzer(c.manager);
        const AnalysisResult result = analyzer.analyzeBuffer(c.output, std::nullopt, 100);
        EXPECT_TRUE(result.hasErrors) << c.name;
        // These outputs are errors alone; a block that also set the warnings flag would add a
        // second section to the summary.
        EXPECT_FALSE(result.hasWarnings) << c.name;
        EXPECT_EQ(result.summary, c.summary) << c.name;
        EXPECT_EQ(result.quickActions, c.actions) << c.name;
    }
}

// Checks two halves separately: the command that is built for a given package manager, and which
// manager is picked when several programs are on the PATH.
TEST(TerminalAnalyzer, TheInstallCommandIsTheOneOfThePackageManagerThatExists) {
    const struct {
        PackageManager manager;
        // Empty when there is no package manager, which makes the analyser leave out the install
        // action instead of showing one that cannot run.
        std::optional<QString> command;
    } commands[]{
        {PackageManager::apt, QStringLiteral("sudo apt install htop")},
        {PackageManager::dnf, QStringLiteral("sudo dnf install htop")},
        {PackageManager::pacman, QStringLiteral("sudo pacman -S htop")},
        {PackageManager::zypper, QStringLiteral("sudo zypper install htop")},
        {PackageManager::brew, QStringLiteral("brew install htop")},
        {PackageManager::none, std::nullopt},
    };
    // The value of the enumerator is printed because these rows have no name.
    for (const auto& c : commands)
        EXPECT_EQ(installCommand(c.manager, QStringLiteral("htop")), c.command) << int(c.manager);

    // Found on the PATH: the system's own first, Homebrew only where it is the only one.
    QTemporaryDir bin;
    // Kept so that the process gets its own PATH back at the end of the test.
    const QByteArray path = qgetenv("PATH");
    // The PATH now holds one empty folder and nothing else, so whatever package managers the
    // machine has cannot be found.
    qputenv("PATH", bin.path().toUtf8());
    // Puts a small executable file with the given name into the folder. ASSERT_TRUE leaves only
    // this lambda when it fails, and it needs the lambda to return void; the test goes on and the
    // next check of the detection fails as well.
    const auto install = [&](const char* program) {
        QFile file(bin.filePath(QString::fromLatin1(program)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // A file without the executable bit does not count as a program on the PATH, so the bit
        // has to be set before the next detection.
        file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    };
    // The empty folder comes first, as the case in which nothing is found.
    EXPECT_EQ(detectPackageManager(), PackageManager::none);
    // From here the programs are added from the least to the most preferred, and the earlier ones
    // stay. Every step therefore shows that the new one wins over those already there: apt before
    // dnf, pacman, zypper and brew. It also shows that the detection looks at the PATH again on
    // each call.
    install("brew");
    EXPECT_EQ(detectPackageManager(), PackageManager::brew);
    install("zypper");
    EXPECT_EQ(detectPackageManager(), PackageManager::zypper);
    install("pacman");
    EXPECT_EQ(detectPackageManager(), PackageManager::pacman);
    install("dnf");
    EXPECT_EQ(detectPackageManager(), PackageManager::dnf);
    install("apt");
    EXPECT_EQ(detectPackageManager(), PackageManager::apt);
    // The environment belongs to the whole process, so later tests that start programs need the
    // old PATH. The checks above use EXPECT, which does not leave the test, so this line is
    // reached even after a failure.
    qputenv("PATH", path);
}

// An output with nothing to read gets a fixed answer and leaves no entry in the cache. The log
// shows which of the calls did an analysis.
TEST(TerminalAnalyzer, BlankBuffersAreNotRemembered) {
    // Has to exist before the first call, because the comparison at the end covers the messages of
    // the whole test.
    test::LogCapture log;
    // One analyser for the whole test, as the size of its cache and the second, repeated call are
    // what is looked at.
    TerminalAIAnalyzer analyzer;
    // The second text is not empty but holds only spaces, a tab and line breaks, the line
    // separator U+2028 among them.
    for (const QString& text : {QString(), QStringLiteral(" \t\n\r\n\u2028  ")}) {
        // A command is passed along, and the expected summary still has no Command section: the
        // blank output settles the answer first.
        const AnalysisResult result = analyzer.analyzeBuffer(text, QStringLiteral("ls"), 100);
        EXPECT_EQ(result, (AnalysisResult{QStringLiteral("No terminal output to analyze."), false, false, {}}));
    }
    // Two different blank texts went in, so an analyser that kept such answers would hold entries
    // by now.
    EXPECT_EQ(analyzer.cache().size(), 0u);
    // A limit of 0 (or below) reads nothing.
    EXPECT_EQ(analyzer.analyzeBuffer(QStringLiteral("error: x happened"), std::nullopt, -5).summary,
              QStringLiteral("No terminal output to analyze."));

    // The first call does the work and the second, with the same text, command and limit, is
    // answered from the cache.
    analyzer.analyzeBuffer(QStringLiteral("error: disk full here"), std::nullopt, 100);
    analyzer.analyzeBuffer(QStringLiteral("error: disk full here"), std::nullopt, 100);
    // The complete list is compared, so it also shows that the blank texts and the call with the
    // limit of -5 wrote no message of their own.
    EXPECT_EQ(log.texts(QStringLiteral("Pellwick.Orvanta.Analyzer")),
              (QStringList{QStringLiteral("Analyzing 1 lines of terminal output"),
                           QStringLiteral("Returning cached analysis")}));
}

// A stale answer from the cache would show the user the findings of another output. The test
// varies one thing at a time: a character in the middle, the line limit, and the split between
// output and command.
TEST(TerminalAnalyzer, TheCacheTellsApartWhatChangesTheResult) {
    TerminalAIAnalyzer analyzer;
    // Same first 100 characters, same length, and another file in the middle.
    const QString head = QString(100, QLatin1Char('#')) + QLatin1Char('\n');
    // The two texts differ in one character, a or b, after the 100 number signs and the line feed.
    // A key made of the length and the beginning of the text would be the same for both.
    const AnalysisResult first =
        analyzer.analyzeBuffer(head + QStringLiteral("src/a.cpp:1: error: boom"), QStringLiteral("make"), 100);
    const AnalysisResult second =
        analyzer.analyzeBuffer(head + QStringLiteral("src/b.cpp:1: error: boom"), QStringLiteral("make"), 100);
    // Both summaries are looked at, since a wrong hit would leave the first one right and name
    // a.cpp in the second.
    EXPECT_TRUE(first.summary.contains(QStringLiteral("a.cpp")));
    EXPECT_TRUE(second.summary.contains(QStringLiteral("b.cpp")));

    // The line limit decides which lines are read.
    const QString text = lines({"error: the first line failed", "one", "two", "three"});
    EXPECT_TRUE(analyzer.analyzeBuffer(text, std::nullopt, 4).hasErrors);
    EXPECT_FALSE(analyzer.analyzeBuffer(text, std::nullopt, 3).hasErrors);
    // Asks for 4 again after the answer for 3 was stored, so a key without the effect of the limit
    // would now give the wrong one.
    EXPECT_TRUE(analyzer.analyzeBuffer(text, std::nullopt, 4).hasErrors);

    // The least recently used of more than 20 entries goes first.
    AnalysisCache cache;
    // 21 different keys go into a cache that holds 20, so exactly one entry has to leave.
    for (int i = 0; i < 21; ++i)
        cache.insert(AnalysisCache::keyFor(QString::number(i), std::nullopt), {});
    // The last insertion removed one entry and not more.
    EXPECT_EQ(cache.size(), 20u);
    EXPECT_FALSE(cache.find(AnalysisCache::keyFor(QStringLiteral("0"), std::nullopt)));
    // The entry next in age to the one removed is still there.
    EXPECT_TRUE(cache.find(AnalysisCache::keyFor(QStringLiteral("1"), std::nullopt)));
    // Joined without a boundary, output "a" with command "b" and output "ab" with no command would
    // both read "ab". The key has to keep the two parts apart.
    EXPECT_NE(AnalysisCache::keyFor(QStringLiteral("a"), QStringLiteral("b")),
              AnalysisCache::keyFor(QStringLiteral("ab"), std::nullopt));
}

// The limit counts lines, so what counts as a line break decides how far back the analyser reads.
// The function is checked first on its own and then through the analyser.
TEST(TerminalAnalyzer, EveryLineBreakSeparates) {
    // CR LF gives an empty line between its halves: the last two lines are "" and "done".
    EXPECT_EQ(lastLines(u"error: boom here\r\ndone", 2), QStringLiteral("\ndone"));
    EXPECT_EQ(lastLines(u"a\u2028b\u0085c\fd", 3), QStringLiteral("b\nc\nd"));
    // A limit above the number of lines gives back the whole text.
    EXPECT_EQ(lastLines(u"a\nb", 10), QStringLiteral("a\nb"));
    // The line feed at the end is followed by an empty last line, and with a limit of 1 that empty
    // line is the result.
    EXPECT_EQ(lastLines(u"a\nb\n", 1), QString());
    TerminalAIAnalyzer analyzer;
    // The two lines read are the empty one between CR and LF and "done", so the error stays out of
    // reach; the next check, with a limit of 3, gets to it.
    EXPECT_FALSE(analyzer.analyzeBuffer(QStringLiteral("error: boom here\r\ndone"), std::nullopt, 2).hasErrors);
    EXPECT_TRUE(analyzer.analyzeBuffer(QStringLiteral("error: boom here\r\ndone"), std::nullopt, 3).hasErrors);
}

// Tests the functions behind the search and try actions directly, without the analyser around
// them.
TEST(TerminalAnalyzer, MissingCommandsAndCorrections) {
    // The word found is given back without the sentence's punctuation: "htopp." gives htopp and
    // "npn!" gives npn, although a dot inside a name stays, as in python3.11_x. A control
    // character is not punctuation, so "gti" followed by \x07 gives nothing instead of gti.
    const struct {
        const char* text;
        std::optional<QString> command;
    } missing[]{
        {"zsh: command not found: gti", QStringLiteral("gti")},
        {"bash: foo: command not found", QStringLiteral("foo")},
        {"Error: No available formula with the name \"wget2\".", QStringLiteral("wget2")},
        {"Warning: No formulae or casks found for htopp.", QStringLiteral("htopp")},
        {"zsh: COMMAND NOT FOUND: npn!", QStringLiteral("npn")},
        {"./build.sh: line 3: notarealtool: command not found", QStringLiteral("notarealtool")},
        {"bash: line 1: gti: command not found", QStringLiteral("gti")},
        {"sh: 1: gti: not found", QStringLiteral("gti")},
        {"Command 'gti' not found, did you mean:", QStringLiteral("gti")},
        {"nothing to see", std::nullopt},
        {"command not found", std::nullopt},
        // One command word: letters, digits and . _ + - @, at most 50 characters, not an option.
        {"bash: g++: command not found", QStringLiteral("g++")},
        {"Error: No available formula with the name \"node@18\".", QStringLiteral("node@18")},
        {"zsh: command not found: python3.11_x", QStringLiteral("python3.11_x")},
        {"zsh: command not found: abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx", // 50
         QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx")},
        {"zsh: command not found: abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxy", std::nullopt}, // 51
        {"bash: --force-yes: command not found", std::nullopt},
        {"bash: caf\xc3\xa9: command not found", std::nullopt},
        {"zsh: command not found: gti\x07", std::nullopt},
        {"bash: \"gti\rx\": command not found", std::nullopt},
        // The first rule that finds something decides: what it found is a word or nothing.
        {"npm WARN \"a b\" zsh: command not found: gti", std::nullopt},
    };
    // The rows are read as UTF-8, so the two bytes \xc3\xa9 arrive as one letter é, which is
    // outside the characters a command word may have.
    for (const auto& m : missing)
        EXPECT_EQ(extractMissingCommand(QString::fromUtf8(m.text)), m.command) << m.text;

    const PackageManager brew = PackageManager::brew;
    // Known typing mistakes are looked up without regard to case, and the correction comes in
    // lower case. It also wins over the install command that this error text would give otherwise.
    EXPECT_EQ(suggestCorrection(QStringLiteral("PYHTON"), QStringLiteral("command not found"), brew),
              QStringLiteral("python"));
    // A text that speaks of brew or a formula gives a search and not an install. The word keeps
    // its capital letter, unlike the look-up of typing mistakes.
    EXPECT_EQ(suggestCorrection(QStringLiteral("Foo"), QStringLiteral("brew: Foo missing"), brew),
              QStringLiteral("brew search Foo"));
    EXPECT_EQ(suggestCorrection(QStringLiteral("foo"), QStringLiteral("no such formula"), brew),
              QStringLiteral("brew search foo"));
    EXPECT_EQ(suggestCorrection(QStringLiteral("foo"), QStringLiteral("foo: command not found"), brew),
              QStringLiteral("brew install foo"));
    // With the same text as the check before, only the package manager changes the result.
    EXPECT_EQ(suggestCorrection(QStringLiteral("foo"), QStringLiteral("foo: command not found"), PackageManager::pacman),
              QStringLiteral("sudo pacman -S foo"));
    // The text does not say that the command is missing, so there is nothing to install, even
    // though a package manager is available.
    EXPECT_EQ(suggestCorrection(QStringLiteral("foo"), QStringLiteral("permission denied"), brew), std::nullopt);

    // More than one space between "bun" and the word is accepted.
    EXPECT_EQ(extractBunSubcommand(QStringLiteral("run it with bun   test now")), QStringLiteral("test"));
    // The advice "use bun run dev" names the word to run, not "run".
    EXPECT_EQ(extractBunSubcommand(QStringLiteral("reserved for future use, use bun run dev")), QStringLiteral("dev"));
    EXPECT_EQ(extractBunSubcommand(QStringLiteral("nothing here")), std::nullopt);
}

// Output the user only displays (a file, a banner) can print what looks like a failed command: a missing command and a
// command to try are taken from it only as one command word; the real errors keep theirs (tables above).
TEST(TerminalAnalyzer, OutputCannotPutTogetherACommandToTry) {
    // Long enough to move the rest of a line far to the right of what comes before it; the rows
    // put it in place of %1.
    const QString padding(150, QLatin1Char(' '));
    // In the last two rows the missing command is a plain word and only the handler's proposal is
    // not. The proposal is then passed over as a whole, not shortened, and the ordinary apt
    // command for the missing word takes its place: "sudo apt install rg", although the text
    // mentions ripgrep.
    const struct {
        const char* name;
        QString output;
        QList<QuickAction> actions; // besides the copy action
    } cases[]{
        {"quoted across lines", QStringLiteral("bash: \"nodejs-lts;\ntouch /tmp/PWNED;\n#\": command not found"), {}},
        {"quoted across lines, padded",
         QStringLiteral("bash: \"nodejs-lts%1;\ntouch /tmp/PWNED;\n#\": command not found").arg(padding), {}},
        {"padded on one line", QStringLiteral("bash: \"nodejs-lts%1touch /tmp/PWNED\": command not found").arg(padding),
         {}},
        {"quoted with ;", QStringLiteral("bash: \"nodejs;touch /tmp/PWNED\": command not found"), {}},
        {"quoted with $( )", QStringLiteral("zsh: command not found: $(touch${IFS}/tmp/PWNED)"), {}},
        {"a carriage return", QStringLiteral("bash: \"gti\rtouch /tmp/PWNED\": command not found"), {}},
        {"a control character", QStringLiteral("bash: \"nodejs\x1b[8mtouch\": command not found"), {}},
        {"a bidirectional mark", QStringLiteral("bash: node\u202Ejs: command not found"), {}},
        {"an option", QStringLiteral("bash: --allow-downgrades: command not found"), {}},
        {"the handler's guess is one word too",
         lines({"Command 'foo' not found, did you mean:", "  command 'fop;touch /tmp/PWNED' from deb fop"}),
         {search(QStringLiteral("foo")), tryIt(QStringLiteral("sudo apt install foo"))}},
        {"the handler's install line names one package",
         lines({"Command 'rg' not found, but can be installed with:", "sudo apt install ripgrep;touch&/tmp/PWNED"}),
         {search(QStringLiteral("rg")), tryIt(QStringLiteral("sudo apt install rg"))}},
    };
    for (const auto& c : cases) {
        // With apt given, a word accepted by mistake would show up as an extra "sudo apt install"
        // action and fail the comparison.
        TerminalAIAnalyzer analyzer(PackageManager::apt);
        const AnalysisResult result = analyzer.analyzeBuffer(c.output, std::nullopt, 100);
        // The output is still reported as an error; only the actions made from its words are held
        // back.
        EXPECT_TRUE(result.hasErrors) << c.name;
        // The result is constant, so the list is copied before its last entry is taken off.
        QList<QuickAction> actions = result.quickActions;
        // takeLast() needs an entry, so an empty list has to end the test here.
        ASSERT_FALSE(actions.isEmpty()) << c.name;
        EXPECT_EQ(actions.takeLast().type, ActionType::copyText) << c.name;
        // With the copy action gone, an empty expected list means neither a search nor a command
        // to try was offered.
        EXPECT_EQ(actions, c.actions) << c.name;
    }
}

// Text that reaches the analyser with characters that act instead of showing (an escape sequence, C1 controls, a
// bidirectional override): none of them reaches the summary, a button or the clipboard; each shows as U+FFFD.
TEST(TerminalAnalyzer, WhatItShowsAndCopiesHoldsNoControl) {
    // The mark that stands in for a character that is not shown. There is one per character and
    // not per UTF-16 unit: \U000E0041 takes two units in the QString and still becomes a single
    // mark.
    const QString r(QChar::ReplacementCharacter);
    const struct {
        const char* name;
        QString output;
        QString copied;
    } cases[]{
        {"an escape sequence", QStringLiteral("\x1b]7;/tmp\x1b\\zsh: command not found: gti"),
         r + "]7;/tmp" + r + "\\zsh: command not found: gti"},
        {"C0 controls, DEL and C1 controls", QStringLiteral("error:\x07 \x7f\u009b31m\u0090x\u009c failed"),
         "error:" + r + " " + r + r + "31m" + r + "x" + r + " failed"},
        {"bidirectional controls", QStringLiteral("error: \u202Egnp.exe \u2066a\u2069 \u200F"),
         "error: " + r + "gnp.exe " + r + "a" + r + " " + r},
        {"zero-width, tag, soft hyphen and unassigned characters, in and past the first plane",
         QStringLiteral("error: a\u200Bb\u2060c\u00ADd\uFEFFe\u2065f\U000E0041g\U000E0080h\uFFF9i"),
         "error: a" + r + "b" + r + "c" + r + "d" + r + "e" + r + "f" + r + "g" + r + "h" + r + "i"},
        {"letters, marks, spaces and symbols of any script stay",
         QStringLiteral("error: caf\u00E9\u00A0\u05E9\u05DC\u05D5\u05DD e\u0301 \u2714 \U0001F600"),
         QStringLiteral("error: caf\u00E9\u00A0\u05E9\u05DC\u05D5\u05DD e\u0301 \u2714 \U0001F600")},
        {"line breaks of every kind are line breaks", QStringLiteral("fatal: it broke.\rsee the log above\u2028\u0085"),
         QStringLiteral("fatal: it broke.\nsee the log above")},
    };
    for (const auto& c : cases) {
        TerminalAIAnalyzer analyzer(PackageManager::apt);
        // The command carries an escape character and a bidirectional override of its own, because
        // it is shown in the summary too and takes another way there than the output does.
        const AnalysisResult result = analyzer.analyzeBuffer(c.output, QStringLiteral("make\x1b[2J\u202E"), 100);
        ASSERT_FALSE(result.quickActions.isEmpty()) << c.name;
        // The copy action is the last one, so this also fits rows where a search and a correction
        // come before it. The reference points into the result, which lives until the end of the
        // round.
        const QuickAction& copied = result.quickActions.last();
        EXPECT_EQ(copied.type, ActionType::copyText) << c.name;
        EXPECT_EQ(copied.argument, c.copied) << c.name;
        // The title is made from the first line of the replaced text, not of the raw output. None
        // of these lines is over 60 characters, so no title is cut.
        EXPECT_EQ(copied.title, QString("Copy error: " + c.copied.section(u'\n', 0, 0))) << c.name;
        // ESC and the override each become one mark, and "[2J" between them stays as plain text
        // inside the code span.
        EXPECT_TRUE(result.summary.endsWith("`make" + r + "[2J" + r + "`")) << c.name;
    }
}

// A failed command's output in a pane of 200 columns: what the analysis reads and what "Copy error" copies is what
// the screen shows of it.
TEST(TerminalAnalyzer, CopyErrorCopiesWhatTheScreenShows) {
    // The third column follows from cell positions. After ESC 7 and ESC 8, X lands on the d of
    // "def", giving "abcXef". In the last row "error: " fills 7 cells, so column 8 is the left
    // half of the wide character; X replaces it and the other half turns into a space. Literals
    // such as "\x1b" "7def" are split because \x would take the following hexadecimal digits into
    // the same character.
    const struct {
        const char* name;
        QByteArray printed;
        QString shown;
    } cases[]{
        {"an indented line before the error", "   Compiling demo v0.1.0\r\nerror: could not compile",
         "   Compiling demo v0.1.0\nerror: could not compile"},
        {"a cursor saved and restored", "error: abc\x1b" "7def\x1b" "8X", "error: abcXef"},
        {"a progress line drawn at the bottom and back",
         "Setting up foo \xe2\x80\xa6\r\n\x1b" "7\x1b[24;0f Progress: [ 20%] [###.......]\x1b" "8"
         "error: Setting up bar \xe2\x80\xa6\r\n",
         QString::fromUtf8("Setting up foo \u2026\nerror: Setting up bar \u2026")},
        {"insert mode", "\x1b[4herror: abc\rX\x1b[4l", "Xerror: abc"},
        {"a combining mark", "error: e\xcc\x81x\b\bY", "error: Yx"},
        {"half of a wide character overwritten", "error: \xe6\xbc\xa2\xe5\xad\x97" "abc\x1b[8GX",
         QString::fromUtf8("error: X \u5b57abc")},
    };
    for (const auto& c : cases) {
        // A new terminal for each row, so the output starts at row 0 of an empty buffer and no
        // earlier command can be mistaken for the last one.
        terminal::NotchTerminal widget;
        // The size is set in pixels, worked out from the cell size of the font in use, to get 200
        // columns by 24 rows.
        widget.resize(int(200 * widget.cellSize().width()), int(24 * widget.cellSize().height()));
        widget.show();
        // The grid follows the widget's size through events, so it is waited for. Feeding earlier
        // could wrap the lines elsewhere, and the progress row addresses row 24 by number.
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget.columns() == 200 && widget.rows() == 24; }, 5000));
        // The marks around the command tell the terminal where its output begins. The line break
        // at the end puts the cursor on a row below the output, which the loop below relies on.
        widget.screen()->feed(QByteArray("\x1b]133;L;make\x07\x1b]133;C\x07" + c.printed + "\r\n"));
        // What the view shows of the command's rows.
        QStringList rows;
        // Stops before the cursor's row. In the progress row the two messages are on rows 0 and 1
        // and the cursor ends on row 3, so rows 0 to 2 are read and the progress line at the
        // bottom of the screen is not.
        for (int row = 0; row < widget.screen()->cursorBufferRow(); ++row)
            rows << widget.screen()->lineText(row);
        // Takes off the empty rows that the line breaks after the output leave, such as row 2 in
        // the progress case; empty rows further up would stay.
        while (!rows.isEmpty() && rows.last().isEmpty())
            rows.removeLast();
        // Checks the screen by itself first. When this holds and the next comparison fails, the
        // difference lies in how the output is collected, not in how the screen was drawn.
        EXPECT_EQ(rows.join(u'\n'), c.shown) << c.name;
        // Marks the end of the command, with exit status 1. Only now is there an output of a
        // finished command to ask for.
        widget.screen()->feed("\x1b]133;D;1\x07");
        // The output is not expected right after the mark, so the test lets events run until it is
        // there. The value is dereferenced below, which is why a timeout has to end the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget.lastCommandOutput().has_value(); }, 5000)) << c.name;
        EXPECT_EQ(*widget.lastCommandOutput(), c.shown) << c.name;
        TerminalAIAnalyzer analyzer(PackageManager::apt);
        const AnalysisResult result = analyzer.analyzeBuffer(*widget.lastCommandOutput(), QStringLiteral("make"), 100);
        ASSERT_FALSE(result.quickActions.isEmpty()) << c.name;
        EXPECT_EQ(result.quickActions.last().type, ActionType::copyText) << c.name;
        // The last step of the way from the screen to the clipboard: the text is the same as in
        // the two checks before, indents included.
        EXPECT_EQ(result.quickActions.last().argument, c.shown) << c.name << ": what Copy error copies";
    }
}

TEST(TerminalAnalyzer, ACommandToTryIsOnePlainLine) {
    // Plain means a single line of visible characters, not a limited alphabet: a dollar sign and
    // an é are accepted. The z in "a\x03z" is there because a hexadecimal digit such as b would
    // become part of the escape.
    const struct {
        const char* text;
        bool plain;
    } commands[]{
        {"sudo apt install nodejs", true},
        {"sudo usermod -aG docker $USER", true},
        {"bun run d\u00e9mo", true},
        {"a\nb", false},
        {"a\rb", false},
        {"a\u2028b", false},
        {"a\u0085b", false},
        {"a\x03z", false},
        {"a\x7f", false},
        {"a\u200Bb", false},
        {"sudo apt install \u202Eexe.txt", false},
        {"sudo apt install nodejs\U000E0020\U000E0041", false},
    };
    // Read as UTF-8, so the tag characters past the first plane arrive as surrogate pairs and have
    // to be recognised as whole characters.
    for (const auto& c : commands)
        EXPECT_EQ(isPlainCommandLine(QString::fromUtf8(c.text)), c.plain) << c.text;
}

// Compares the rendered HTML and not the Markdown, so the way of escaping is free as long as the
// reader sees the characters the terminal printed.
TEST(TerminalAnalyzer, TerminalTextAndCommandsRenderAsWritten) {
    TerminalAIAnalyzer analyzer;
    // In the second row, an output that already holds "&amp;" has to come out as "&amp;amp;", so
    // that the reader sees the five characters and not a lone &. In the third, a list number, a
    // code fence, a dash and pipes all stand where Markdown would give them a meaning, and still
    // one paragraph is expected.
    const struct {
        const char* output;
        const char* command;
        const char* html; // what cmark-gfm renders of the summary
    } cases[]{
        {"ImportError: cannot import __init__.py", "python -m app",
         "<p><strong>Errors Found</strong></p>\n<p>ImportError: cannot import __init__.py</p>\n"
         "<p><strong>Command</strong></p>\n<p><code>python -m app</code></p>\n"},
        {"error: see ![logo](x.png) and <b>bold</b> &amp; *this*", "echo `date`",
         "<p><strong>Errors Found</strong></p>\n"
         "<p>error: see ![logo](x.png) and &lt;b&gt;bold&lt;/b&gt; &amp;amp; *this*</p>\n"
         "<p><strong>Command</strong></p>\n<p><code>echo `date`</code></p>\n"},
        {"1. the first numbered step.\nerror: the script said:\n```sh run this block now\n- item | cell | more",
         "`ls` && ls ``x``",
         "<p><strong>Errors Found</strong></p>\n"
         "<p>1. the first numbered step.\nerror: the script said:\n```sh run this block now\n- item | cell | more</p>\n"
         "<p><strong>Command</strong></p>\n<p><code>`ls` &amp;&amp; ls ``x``</code></p>\n"},
    };
    for (const auto& c : cases) {
        const AnalysisResult result =
            analyzer.analyzeBuffer(QString::fromUtf8(c.output), QString::fromUtf8(c.command), 100);
        // An underscore pair, a star or a tag that was taken as markup would show here as an extra
        // element in the HTML.
        EXPECT_EQ(renderHtml(result.summary), QString::fromUtf8(c.html)) << c.output;
    }
    // The text holds single backticks, so the span is fenced with two. The inner spaces keep the
    // closing backtick of the text apart from the fence.
    EXPECT_EQ(codeSpan(QStringLiteral("echo `date`")), QStringLiteral("`` echo `date` ``"));
    EXPECT_EQ(codeSpan(QStringLiteral("`a`")), QStringLiteral("`` `a` ``"));
    // Markdown strips one space from each side of a code span when both sides have one, so the
    // function has to add a pair for the text's own spaces to survive.
    EXPECT_EQ(renderHtml(codeSpan(QStringLiteral(" x "))), QStringLiteral("<p><code> x </code></p>\n"));
    // A line feed inside the span becomes a space, so the "# b" after it cannot start a heading.
    EXPECT_EQ(renderHtml(codeSpan(QStringLiteral("a\n# b"))), QStringLiteral("<p><code>a # b</code></p>\n"));
}

// Analyses can be asked for without waiting. The test fixes three rules: completions run from the
// event loop, they come in the order of the calls, and one whose context object is gone does not
// run.
TEST(TerminalAnalyzer, AsyncAnalysesArriveOnTheMainThreadInOrder) {
    TerminalAIAnalyzer analyzer;
    // Ties the completions to an object that lives through the whole test, unlike the one in the
    // inner block.
    QObject context;
    QStringList arrived;
    analyzer.analyzeBufferAsync(QStringLiteral("error: one happened"), std::nullopt, 100, &context,
                                [&](const AnalysisResult& r) { arrived << r.summary; });
    analyzer.analyzeBufferAsync(QStringLiteral("all fine here"), std::nullopt, 100, &context,
                                [&](const AnalysisResult& r) { arrived << r.summary; });
    {
        // Destroyed at the end of this block, before any event is processed. Its completion must
        // not run, whether or not the analysis was already finished by then.
        QObject gone;
        analyzer.analyzeBufferAsync(QStringLiteral("x"), std::nullopt, 100, &gone,
                                    [&](const AnalysisResult&) { arrived << QStringLiteral("gone"); });
    }
    // Waits for the analyses only. It does not deliver their results, which the next check makes
    // visible.
    analyzer.waitForIdle();
    EXPECT_TRUE(arrived.isEmpty()) << "completions wait for the main thread's event loop";
    // Runs the waiting completions on this thread, so the list can be filled and read without a
    // lock.
    QCoreApplication::processEvents();
    // The first request comes first, and no third entry "gone" appears.
    EXPECT_EQ(arrived, (QStringList{QStringLiteral("**Errors Found**\n\nerror: one happened"),
                                    QStringLiteral("**All Good!**")}));
}

// Decides which outputs are analysed without being asked for. Very short ones are passed over
// unless they hold a word that speaks of a failure.
TEST(TerminalAnalyzer, TheAutomaticFilter) {
    // Ten digits are too few and eleven are enough, while "denied" passes with six letters in
    // either case. Length is counted in characters as a reader sees them: six thumbs with a skin
    // tone are 24 UTF-16 units but 6 characters and do not pass, and eleven of them do.
    const struct {
        QString output;
        bool analysed;
    } cases[]{
        {QStringLiteral("abcd"), false},
        {QStringLiteral("denied"), true},
        {QStringLiteral("DENIED"), true},
        {QStringLiteral("0123456789"), false},
        {QStringLiteral("0123456789a"), true},
        {QStringLiteral("  \n\t\r\n   \u2029         "), false},
        {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"), false}, // 12 code units, 6 characters
        {QStringLiteral("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽"), false},
        {QStringLiteral("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽"), true},
        {QStringLiteral("Fatal"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWorthAutoAnalysis(c.output), c.analysed) << c.output.toStdString();
}
