/*
 * Builds the system prompt that tells the model about the machine, the conversation, its rules and
 * its tools. MachineInfo::current() gathers the machine's facts, with a fallback where a source is
 * empty, and buildSystemPrompt() joins them with the other inputs in a fixed order. kRules opens
 * the <tools> element and kClosing closes it, so the tool signatures must go between the two.
 * Whether a terminal is attached decides the terminal section, the order of tool priorities and
 * which tools are listed.
 */
#include "agent/SystemPrompt.h"
#include "platform/Text.h"
#include "platform/Utf8.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace orvanta::agent {
namespace {

// buildSystemPrompt() leaves these out while no terminal is attached. The names must equal those
// of the tool descriptors, or a terminal tool would be offered with no terminal to act on.
const QStringList kTerminalTools = {QStringLiteral("terminal_read"), QStringLiteral("terminal_write"),
                                    QStringLiteral("terminal_get_cwd"), QStringLiteral("terminal_get_command_output")};

// Without an AppleScript runner (never on Linux) the tool is not offered, so the order does not name it.
QString priorityBlock(bool terminal, bool appleScript) {
    // Both orders below use this text: as item 3 behind the terminal tools, or as item 1 without a
    // terminal.
    const QString shellTools =
        appleScript ? QStringLiteral("shell_command or apple_script") : QStringLiteral("shell_command");
    if (terminal)
        return QStringLiteral("TOOL PRIORITY:\n"
                              "1. terminal_write — ALWAYS use this to run commands in the attached terminal instead of "
                              "shell_command. A newline (Enter) is automatically appended—do NOT add \\n yourself.\n"
                              "2. terminal_read, terminal_get_cwd, terminal_get_command_output — to observe terminal "
                              "state\n3. ") +
               shellTools +
               QStringLiteral(" — ONLY when you need a separate process (e.g. background tasks, piped commands that "
                              "shouldn't appear in the user's terminal)\n"
                              "4. file_search — to find files or folders\n"
                              "5. web_search — ONLY for online information\n"
                              "6. ask_user — ONLY when you truly cannot determine what the user wants");
    return QStringLiteral("TOOL PRIORITY:\n1. ") + shellTools +
           QStringLiteral(" — for ANY local action\n"
                          "2. file_search — to find files or folders\n"
                          "3. web_search — ONLY for online information\n"
                          "4. ask_user — ONLY when you truly cannot determine what the user wants");
}

// Ends inside the open <tools> element and with a line break, so the first signature starts on a
// line of its own.
const QString kRules = QStringLiteral(
    "\n\nRULES:\n"
    "- NEVER say \"you can\", \"try running\", \"here's how\" — just DO IT with a tool call.\n"
    "- For conversation/follow-ups, respond naturally in plain text. Do NOT call a tool.\n"
    "- You have access to the full chat history. Use it to answer questions about previous messages.\n"
    "- When you generate, locate, or reference file(s) for the user, ALWAYS use `present_files` with their full "
    "paths so the user sees a rich file card.\n"
    "\n"
    "# Tools\n"
    "\n"
    "You may call one or more functions to assist with the user query.\n"
    "\n"
    "You are provided with function signatures within <tools></tools> XML tags:\n"
    "<tools>\n");

// Starts with a line break because the joined tool lines have none at their end. The <tool_call>
// tags asked for here are the ones that ReplyStreamParser and cleanReply() look for, so they must
// change together.
const QString kClosing = QStringLiteral(
    "\n</tools>\n\n"
    "For each function call, return a json object with function name and arguments within <tool_call></tool_call> "
    "XML tags:\n"
    "<tool_call>\n"
    "{\"name\": <function-name>, \"arguments\": <args-json-object>}\n"
    "</tool_call>");

QString terminalPart(const SystemPromptInputs& in) {
    // Needs the pane as well as the flag. With the flag alone this section is missing, though the
    // terminal tools and their priority order are still in the prompt.
    if (!in.terminalAttached || !in.pane)
        return {};
    QStringList lines;
    lines << QStringLiteral("\nAttached Terminal:");
    if (in.pane->cwd)
        lines << QStringLiteral("  CWD: ") + *in.pane->cwd;
    // An empty command counts as none running, whereas the directory and the last command are
    // listed whenever they are set.
    if (in.pane->currentCommand && !in.pane->currentCommand->isEmpty())
        lines << QStringLiteral("  Running command: ") + *in.pane->currentCommand;
    if (in.pane->lastCommand)
        lines << QStringLiteral("  Last command: ") + *in.pane->lastCommand;
    if (in.terminalBuffer) {
        // When decoding fails the text is empty and the output is left out altogether. Otherwise
        // its end is kept, at most 500 graphemes.
        const QString output = platform::decodeUtf8Strict(*in.terminalBuffer).value_or(QString()).trimmed();
        if (!output.isEmpty())
            lines << QStringLiteral("  Recent terminal output:\n") + platform::graphemeSuffix(output, 500);
    }
    lines << QStringLiteral("\nYou have direct access to this terminal via terminal_read, terminal_write, "
                            "terminal_get_cwd, terminal_get_command_output tools.");
    lines << QStringLiteral("PREFER using terminal_write to run commands in the user's attached terminal instead of "
                            "shell_command (which runs in a separate process).");
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Prefers PRETTY_NAME and otherwise joins the other two: NAME=Foo with VERSION_ID="12" gives "Foo
// 12". A file that cannot be opened, or that has none of the three keys, gives an empty text,
// which current() takes as the sign to try its next source.
QString MachineInfo::distributionName(const QString& osReleasePath) {
    QFile file(osReleasePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString pretty, name, version;
    const auto unquote = [](QString v) {
        v = v.trimmed();
        // The size check keeps a lone quotation mark from counting as both the opening and the
        // closing one.
        if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        v.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        return v;
    };
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without '=' (-1), blank ones among them, and lines that start with it (0)
        // and so have no key. The split is at the first '=', so a value may contain more of them.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unquote(line.mid(eq + 1));
        if (key == QLatin1String("PRETTY_NAME"))
            pretty = value;
        else if (key == QLatin1String("NAME"))
            name = value;
        else if (key == QLatin1String("VERSION_ID"))
            version = value;
    }
    if (!pretty.isEmpty())
        return pretty;
    return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
}

MachineInfo MachineInfo::current() {
    MachineInfo info;
    // Null when the user id has no account entry, as can happen in a container, so it is checked
    // at each use. The entry belongs to the C library and a later lookup may overwrite it; its
    // texts are copied into info and the pointer is not kept.
    const passwd* pw = ::getpwuid(::getuid());
    info.userName = pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : qEnvironmentVariable("USER");
    info.hostName = QSysInfo::machineHostName();
    info.systemName = distributionName(QStringLiteral("/etc/os-release"));
    if (info.systemName.isEmpty())
        info.systemName = distributionName(QStringLiteral("/usr/lib/os-release"));
    // The last resort begins with a fixed word, so systemName is never empty.
    if (info.systemName.isEmpty())
        info.systemName = QStringLiteral("Linux ") + QSysInfo::kernelVersion();
    info.shell = qEnvironmentVariable("SHELL");
    // SHELL from the environment goes first, then the account's login shell. An empty pw_shell is
    // passed over, so that the fixed path below can still fill the field.
    if (info.shell.isEmpty() && pw && pw->pw_shell && *pw->pw_shell)
        info.shell = QString::fromLocal8Bit(pw->pw_shell);
    if (info.shell.isEmpty())
        info.shell = QStringLiteral("/bin/bash");
    info.home = QDir::homePath();
    return info;
}

QString buildSystemPrompt(const SystemPromptInputs& in) {
    QString prompt = QStringLiteral("You are Orvanta Tavrin, an AI assistant on Linux with tool-calling capabilities."
                                    "\n\nSystem: ");
    const MachineInfo& m = in.machine;
    prompt += m.userName + QLatin1Char('@') + m.hostName + QStringLiteral(", ") + m.systemName + QStringLiteral(", ") +
              m.shell + QStringLiteral(", Home: ") + m.home;
    if (in.contextSummary)
        prompt += QStringLiteral("\n\nConversation Context: ") + *in.contextSummary;
    if (!in.topics.isEmpty()) {
        QStringList lines;
        // Numbering starts at 1 and follows the list as given. Nothing is sorted here, so the
        // caller has to pass the most recent topic first for the heading to be true.
        for (qsizetype i = 0; i < in.topics.size(); ++i)
            lines << QStringLiteral("  ") + QString::number(i + 1) + QStringLiteral(". ") + in.topics.at(i);
        prompt += QStringLiteral("\nConversation Topics (most recent first):\n") + lines.join(QLatin1Char('\n'));
    }
    prompt += terminalPart(in);
    if (in.strategy == TemperatureStrategy::highCreativity)
        prompt += QStringLiteral(
            "\nPLANNING MODE: Break the task into 2-5 steps, then immediately execute them with tool calls.");
    prompt += QStringLiteral("\n\n");

    // The tools are gone through before the priority text is added, though they appear after it,
    // because that text depends on whether apple_script is among them.
    bool appleScript = false;
    QStringList toolLines;
    for (const ToolDescriptor& tool : in.tools) {
        appleScript = appleScript || tool.name == QLatin1String("apple_script");
        if (!in.terminalAttached && kTerminalTools.contains(tool.name))
            continue;
        // The texts go into the JSON as they are: name and description must already be fit for a
        // JSON string, and parametersSchema must be a complete JSON value, since it gets no
        // quotation marks.
        toolLines << QStringLiteral("{\"type\": \"function\", \"function\": {\"name\": \"") + tool.name +
                         QStringLiteral("\", \"description\": \"") + tool.description +
                         QStringLiteral("\", \"parameters\": ") + tool.parametersSchema + QStringLiteral("}}");
    }
    prompt += priorityBlock(in.terminalAttached, appleScript);
    prompt += kRules;
    prompt += toolLines.join(QLatin1Char('\n'));
    prompt += kClosing;
    return prompt;
}

} // namespace orvanta::agent
