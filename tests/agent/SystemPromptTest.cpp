/*
 * Pins the text that buildSystemPrompt assembles, where even a changed blank line or dash counts
 * as a difference. The prompt tests start from inputs(), alter the fields they care about and
 * compare either the whole prompt or the stretch around the change. The fixed blocks are held as
 * constants here and their lengths are checked too, so an edit made to both sides at once still
 * shows up. The last two tests look at what feeds the prompt: the machine's description, read from
 * a release file and the environment, and the texts and schemas of the tools.
 */
#include "agent/SystemPrompt.h"
#include "agent/AgentTestSupport.h"
#include "agent/ToolTexts.h"

#include <QFile>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace orvanta::agent;
using orvanta::agent::test::testMachine;

namespace {

// terminal_read is in the list whatever the argument, so a prompt built without an attached
// terminal can show that it gets left out. The order matters as well, because the prompt is
// expected to list its tools in the order given here.
std::vector<ToolDescriptor> toolDescriptors(bool withAppleScript) {
    std::vector<ToolDescriptor> list = {
        {QStringLiteral("web_search"), QStringLiteral("Search the web."),
         QStringLiteral("{\"query\": \"search query string\"}")},
        {QStringLiteral("terminal_read"), QStringLiteral("Read the terminal."), QStringLiteral("{}")},
        {QStringLiteral("shell_command"), QStringLiteral("Execute a shell command on Linux."),
         QStringLiteral("{\"command\": \"the command\"}")},
    };
    if (withAppleScript)
        list.push_back({QStringLiteral("apple_script"), QStringLiteral("Run AppleScript."), QStringLiteral("{}")});
    return list;
}

// Baseline with no summary, topics or terminal, for which the prompt goes from the machine line
// straight to the tool priorities.
SystemPromptInputs inputs() {
    SystemPromptInputs in;
    in.strategy = TemperatureStrategy::lowReliability;
    in.tools = toolDescriptors(false);
    in.machine = testMachine();
    return in;
}

// Returns the text from `from`, included, up to the next `to`, left out. When either marker is
// missing the result is empty, so a size check sees 0. Searching from start + 1 keeps `to` from
// matching at the very place where `from` begins.
QString between(const QString& text, const QString& from, const QString& to) {
    const qsizetype start = text.indexOf(from);
    const qsizetype end = text.indexOf(to, start + 1);
    return start < 0 || end < 0 ? QString() : text.mid(start, end - start);
}

// The literal opens with two line breaks, which end the priority list and leave a blank line, and
// closes with one, so the first tool line can be appended directly.
const QString kRulesAndTools = QStringLiteral(R"PROMPT(

RULES:
- NEVER say "you can", "try running", "here's how" — just DO IT with a tool call.
- For conversation/follow-ups, respond naturally in plain text. Do NOT call a tool.
- You have access to the full chat history. Use it to answer questions about previous messages.
- When you generate, locate, or reference file(s) for the user, ALWAYS use `present_files` with their full paths so the user sees a rich file card.

# Tools

You may call one or more functions to assist with the user query.

You are provided with function signatures within <tools></tools> XML tags:
<tools>
)PROMPT");

// Opens with the line break that ends the last tool line, so the tool lines need breaks only
// between them. Nothing follows the final tag: the prompt ends there.
const QString kClosing = QStringLiteral(R"PROMPT(
</tools>

For each function call, return a json object with function name and arguments within <tool_call></tool_call> XML tags:
<tool_call>
{"name": <function-name>, "arguments": <args-json-object>}
</tool_call>)PROMPT");

} // namespace

// Three tools go in and two come out, as terminal_read is dropped while no terminal is attached.
// Each tool is one line in which the schema text stands as an object under "parameters", not as a
// quoted string.
TEST(SystemPrompt, PlainPromptByteForByte) {
    const QString expected =
        QStringLiteral(R"PROMPT(You are Orvanta Tavrin, an AI assistant on Linux with tool-calling capabilities.

System: alice@box, Debian GNU/Linux 12 (bookworm), /bin/bash, Home: /home/alice

TOOL PRIORITY:
1. shell_command — for ANY local action
2. file_search — to find files or folders
3. web_search — ONLY for online information
4. ask_user — ONLY when you truly cannot determine what the user wants)PROMPT") +
        kRulesAndTools +
        QStringLiteral(
            R"PROMPT({"type": "function", "function": {"name": "web_search", "description": "Search the web.", "parameters": {"query": "search query string"}}}
{"type": "function", "function": {"name": "shell_command", "description": "Execute a shell command on Linux.", "parameters": {"command": "the command"}}})PROMPT") +
        kClosing;
    EXPECT_EQ(buildSystemPrompt(inputs()), expected);
}

// QString::size counts UTF-16 units, so an em dash counts as 1 and not as its 3 UTF-8 bytes. The
// priority block has 227 units with apple_script in its first line; without the 16 units of " or
// apple_script" it would have 211.
TEST(SystemPrompt, FixedBlocksKeepTheirLengths) {
    SystemPromptInputs in = inputs();
    in.tools = toolDescriptors(true);
    const QString plain = buildSystemPrompt(in);
    EXPECT_EQ(between(plain, QStringLiteral("TOOL PRIORITY:"), QStringLiteral("\n\nRULES:")).size(), 227);
    EXPECT_TRUE(plain.contains(QStringLiteral("1. shell_command or apple_script — for ANY local action")));
    EXPECT_EQ(kRulesAndTools.size(), 579);
    EXPECT_EQ(kClosing.size(), 213);
    // The two lengths above measure only this test's own constants; this check ties those
    // constants to the real prompt.
    EXPECT_TRUE(plain.contains(kRulesAndTools) && plain.endsWith(kClosing));

    in.terminalAttached = true;
    const QString terminal = buildSystemPrompt(in);
    EXPECT_EQ(between(terminal, QStringLiteral("TOOL PRIORITY:"), QStringLiteral("\n\nRULES:")).size(), 592);
    // The doubled backslash stands for a visible \n that the model reads as two characters, while
    // the single one after the full stop is a real line break before item 2.
    EXPECT_TRUE(terminal.contains(QStringLiteral("automatically appended—do NOT add \\n yourself.\n2. terminal_read, "
                                                 "terminal_get_cwd, terminal_get_command_output")));
}

// Turns on all the optional parts together, which fixes their order: summary, topics, terminal,
// planning line, then the tool priorities.
TEST(SystemPrompt, SummaryTopicsTerminalAndPlanning) {
    SystemPromptInputs in = inputs();
    in.strategy = TemperatureStrategy::highCreativity;
    in.contextSummary = QStringLiteral("Previous conversation context:\nUser: hi");
    in.topics = {QStringLiteral("fix the build"), QStringLiteral("music")};
    in.terminalAttached = true;
    // The two commands are present but empty, which is not the same as absent: the empty last
    // command still gets its label with nothing after it, while the empty running command gets no
    // line.
    in.pane = AttachedPaneInfo{QStringLiteral("/home/alice/src"), QString(), QString()};
    // Trimming has to come before the cut to 500. The buffer holds 2 spaces, 501 letters and a
    // line break; keeping the last 500 bytes first would leave 499 letters after trimming, and
    // keeping the first 500 would leave 498.
    in.terminalBuffer = QByteArray("  ") + QByteArray(501, 'o') + QByteArray("\n");
    const QString prompt = buildSystemPrompt(in);
    const QString expectedMiddle =
        QStringLiteral("Home: /home/alice\n\nConversation Context: Previous conversation context:\nUser: hi"
                       "\nConversation Topics (most recent first):\n  1. fix the build\n  2. music"
                       "\nAttached Terminal:\n  CWD: /home/alice/src\n  Last command: \n  Recent terminal output:\n") +
        QString(500, 'o') +
        QStringLiteral("\n\nYou have direct access to this terminal via terminal_read, terminal_write, "
                       "terminal_get_cwd, terminal_get_command_output tools.\nPREFER using terminal_write to run "
                       "commands in the user's attached terminal instead of shell_command (which runs in a separate "
                       "process).\nPLANNING MODE: Break the task into 2-5 steps, then immediately execute them with "
                       "tool calls.\n\nTOOL PRIORITY:\n1. terminal_write");
    EXPECT_TRUE(prompt.contains(expectedMiddle)) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("\"name\": \"terminal_read\"")));
}

// The same `in` is carried from step to step, so each check also depends on the fields set before
// it.
TEST(SystemPrompt, TerminalEdgeCases) {
    SystemPromptInputs in = inputs();
    // Attached to a pane that no tab holds any more: no terminal part, but the terminal tools and order.
    in.terminalAttached = true;
    QString prompt = buildSystemPrompt(in);
    EXPECT_FALSE(prompt.contains(QStringLiteral("Attached Terminal:")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("\"name\": \"terminal_read\"")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("1. terminal_write — ALWAYS")));

    // Not attached: terminal tools are not offered.
    in.terminalAttached = false;
    EXPECT_FALSE(buildSystemPrompt(in).contains(QStringLiteral("terminal_read")));

    in.terminalAttached = true;
    // Absent values leave out their lines altogether, so the running command directly follows the
    // heading.
    in.pane = AttachedPaneInfo{std::nullopt, QStringLiteral("make"), std::nullopt};
    // Exactly at the limit, so nothing may be cut.
    in.terminalBuffer = QByteArray(500, 'k');
    prompt = buildSystemPrompt(in);
    EXPECT_TRUE(
        prompt.contains(QStringLiteral("Attached Terminal:\n  Running command: make\n  Recent terminal output:\n") +
                        QString(500, 'k') + QStringLiteral("\n\nYou have")));
    // The byte FF cannot occur in UTF-8. Output that does not decode is left out together with its
    // heading, not shown with replacement characters. The pane from the previous step is still
    // set.
    in.terminalBuffer = QByteArray("bad \xFF bytes");
    prompt = buildSystemPrompt(in);
    EXPECT_FALSE(prompt.contains(QStringLiteral("Recent terminal output")));
}

TEST(SystemPrompt, MachineLineFromTheSystem) {
    const QString dir = orvanta::test::testHome();
    // Returns the path of the written file. `f` is closed when the lambda returns, so its contents
    // are flushed before distributionName opens it.
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    // PRETTY_NAME wins over NAME and loses its quotes.
    EXPECT_EQ(
        MachineInfo::distributionName(write("pretty", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                                                      "(bookworm)\"\nVERSION_ID=\"12\"\n")),
        QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    // Without PRETTY_NAME the result is NAME and VERSION_ID joined by a space; unquoted values are
    // read as well.
    EXPECT_EQ(MachineInfo::distributionName(write("plain", "NAME=Fedora\nVERSION_ID=40\n")),
              QStringLiteral("Fedora 40"));
    EXPECT_EQ(MachineInfo::distributionName(dir + QStringLiteral("/missing")), QString());

    const QByteArray saved = qgetenv("SHELL");
    qputenv("SHELL", "/usr/bin/fish");
    // Two calls in one process must give different shells, so current() has to look at the
    // environment afresh and not keep its first answer.
    EXPECT_EQ(MachineInfo::current().shell, QStringLiteral("/usr/bin/fish"));
    qunsetenv("SHELL");
    // Works out the expected fallback on the host itself: the login shell of the user's account,
    // or /bin/bash if there is no entry or its shell is empty.
    const passwd* pw = ::getpwuid(::getuid());
    const QString login =
        pw && pw->pw_shell && *pw->pw_shell ? QString::fromLocal8Bit(pw->pw_shell) : QStringLiteral("/bin/bash");
    EXPECT_EQ(MachineInfo::current().shell, login);
    qputenv("SHELL", saved);
    EXPECT_FALSE(MachineInfo::current().systemName.isEmpty());
}

TEST(SystemPrompt, ToolTextsOfTheRegisteredTools) {
    for (const char* name : {"web_search", "web_fetch", "file_search", "write_file", "read_file", "shell_command",
                             "app_install", "open_url", "apple_script", "terminal_read", "terminal_write",
                             "terminal_get_cwd", "terminal_get_command_output"}) {
        const std::optional<ToolTexts> t = toolTexts(QString::fromUtf8(name));
        // Stops the test here because the next lines dereference the result.
        ASSERT_TRUE(t) << name;
        EXPECT_EQ(t->name, QString::fromUtf8(name));
        // Every schema is a flat JSON object the model can read.
        EXPECT_TRUE(nlohmann::json::parse(t->parametersSchema.toStdString()).is_object()) << name;
    }
    // A tool can exist for the parser and still have no texts here.
    EXPECT_FALSE(toolTexts(QStringLiteral("present_files")));

    SystemPromptInputs in = inputs();
    // The flag selects the wording: true mentions locate for simple searches, false says that find
    // does everything.
    const ToolTexts search = fileSearchTexts(true);
    in.tools = {{search.name, search.description, search.parametersSchema}};
    const QString line = QStringLiteral(
        R"TXT({"type": "function", "function": {"name": "file_search", "description": "Search for files on this computer by name. Supports plain keywords, glob patterns (*.pdf), and full regex (e.g. .*\.pdf$, report[0-9]+, ^IMG_\d{4}). Uses locate for simple searches and 'find' for regex.", "parameters": {"pattern": "filename pattern — plain text, glob (*.pdf), or regex (.*\\.pdf$, [0-9]+)", "directory": "(optional) directory to search in", "content_type": "(optional) file type like 'pdf', 'docx', 'png'"}}})TXT");
    EXPECT_TRUE(buildSystemPrompt(in).contains(line));
    EXPECT_TRUE(fileSearchTexts(false).description.endsWith(QStringLiteral("Uses 'find' for all searches.")));
}
