/*
 * Exercises the agent tools that type into a terminal, read its screen, and report its working
 * directory and last command output. A small in-memory directory maps pane ids to widgets, a bare
 * service is attached to one of those panes, and the tools reach the terminal through that
 * service. Some tests feed text and escape sequences straight into a screen, others drive a real
 * Bash. Writing takes two calls: execute returns a confirmation card with the arguments to act on,
 * and executeAfterConfirmation types the text and waits for a result. That wait ends on the
 * shell's command marks if it sends them, otherwise on repeated looks at the screen.
 */
#include "agent/AgentText.h"
#include "agent/tools/TerminalTools.h"
#include "agent/tools/ToolTestSupport.h"
#include "terminal/RealShell.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::tools;
using namespace orvanta::agent::tools::test;
using orvanta::terminal::NotchTerminal;

namespace {

// One tab with one pane and its widget (and more panes when a test adds them). The recorded pane state is the
// widget's pane unless a test sets its own.
class OneTerminal : public TerminalDirectory {
  public:
    // The widget pointers are borrowed. Each test declares its widget or shell before the
    // directory, so the widget is destroyed after it.
    explicit OneTerminal(NotchTerminal* widget) : m_widgets{widget} {}
    // Needs at least one widget. "First" means the current front of the list: once close() removes
    // the first pane, the next one takes its place, and the recorded values apply to that one.
    QUuid paneId() const { return m_widgets.front()->pane()->id(); }
    void add(NotchTerminal* widget) { m_widgets.push_back(widget); }
    // The pane is closed: its tab and widget are gone.
    void close(const QUuid& id) {
        // Only the directory forgets the pane. The widget and its shell live on, so a test can
        // still look at them afterwards.
        std::erase_if(m_widgets, [&](NotchTerminal* w) { return w->pane()->id() == id; });
    }

    // Panes share one tab id, and an unknown or closed pane has no tab.
    std::optional<QUuid> tabContainingPane(const QUuid& id) const override {
        return widget(id) ? std::optional(m_tab) : std::nullopt;
    }
    // The widget lookup comes first, so a closed pane has no info even when a test has set a
    // record. The record stands in for the first pane alone; added panes report their live state.
    std::optional<AttachedPaneInfo> paneInfo(const QUuid& id) const override {
        const NotchTerminal* w = widget(id);
        if (!w)
            return std::nullopt;
        if (recorded && id == paneId())
            return recorded;
        const auto& pane = *w->pane();
        return AttachedPaneInfo{pane.cwd(), pane.currentCommand(), pane.lastCommand()};
    }
    NotchTerminal* terminal(const QUuid& id) const override { return widget(id); }
    std::optional<QByteArray> activeBufferText(const QUuid& id) const override {
        const NotchTerminal* w = widget(id);
        return w ? std::optional(w->screen()->bufferText().toUtf8()) : std::nullopt;
    }

    std::optional<QString> paneName(const QUuid& id) const override {
        return id == paneId() ? recordedName : std::nullopt;
    }

    // What the terminal core records of the first pane, when a test decides it.
    std::optional<AttachedPaneInfo> recorded;
    std::optional<QString> recordedName;

  private:
    // Returns null for an id that is not in the list. The tab, info, terminal and text lookups
    // above all rely on this to report a closed pane as missing.
    NotchTerminal* widget(const QUuid& id) const {
        for (NotchTerminal* w : m_widgets)
            if (w->pane()->id() == id)
                return w;
        return nullptr;
    }
    std::vector<NotchTerminal*> m_widgets;
    // Created once per directory, so repeated lookups give the same tab.
    QUuid m_tab = QUuid::createUuid();
};

// A terminal widget without a shell (its screen is fed directly) or with one, attached to a bare service.
struct Attached {
    // The order of the two members matters: they are initialised as declared, and the service is
    // built from the directory. Attaching comes last because it needs both.
    explicit Attached(NotchTerminal& widget)
        : terminals(std::make_shared<OneTerminal>(&widget)), service(bareService(terminals)) {
        service->attachTerminal(terminals->paneId());
    }
    std::shared_ptr<OneTerminal> terminals;
    std::unique_ptr<AgentService> service;
};

// The carriage return puts the next line back at column one; a bare line feed would only move
// down. After the last line the cursor rests on an empty row below the text.
void feedLines(NotchTerminal& terminal, const QStringList& lines) {
    for (const QString& line : lines)
        terminal.screen()->feed((line + QStringLiteral("\r\n")).toUtf8());
}

// Missing metadata becomes an empty map, so a comparison fails as an ordinary expectation instead
// of reading an empty optional.
QMap<QString, QString> metadata(const ToolResult& r) {
    return r.metadata.value_or(QMap<QString, QString>());
}

// OSC 133 marks as the shell integration sends them.
QByteArray commandStart(const QByteArray& command) {
    // Two marks, each closed by BEL: L carries the command text, and C says that output starts
    // here. Feeding C alone gives an output with no known command, which one test below uses.
    return "\x1b]133;L;" + command + "\a\x1b]133;C\a";
}
// D closes the output and carries the exit status. A start without this mark leaves the command
// running.
QByteArray commandEnd(int status) {
    return "\x1b]133;D;" + QByteArray::number(status) + "\a";
}

// Bash without the start-up files that add shell integration: it sends no command marks.
bool startPlainBash(NotchTerminal& widget) {
    widget.resize(800, 400);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed prompt lets a test compare the end of the screen literally. Without start-up files
    // nothing replaces it.
    env.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
    // A failed start returns at once without waiting. Otherwise the function returns when the
    // screen shows its first text, so a test does not type before Bash has written anything.
    return widget.startProcess(QStringLiteral("/bin/bash"),
                               {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")},
                               env.toStringList(), QDir::homePath()) &&
           waitUntil([&] { return !screenRows(&widget).isEmpty(); });
}

// What follows this prefix is the screen's own text, so tests match the start and check the rest
// separately. An empty screen gets a different message.
const QString noOsc133Prefix = QStringLiteral(
    "Command sent (shell does not support OSC 133 \u2014 output may be incomplete).\nTerminal currently shows:\n");

} // namespace

// Wrong arguments are not retryable, while a missing terminal is, since attaching one can make the
// same call work. Nothing is attached in the wrong-argument cases either, so they also show that
// the arguments are checked before the terminal.
TEST(TerminalTools, NoTerminalAndWrongShapes) {
    NotchTerminal widget;
    const auto service = bareService(std::make_shared<OneTerminal>(&widget)); // nothing attached
    TerminalWriteTool write(service.get());
    TerminalReadTool read(service.get());
    TerminalGetCwdTool cwd(service.get());
    TerminalGetCommandOutputTool output(service.get());
    // A tool without a service must answer with a failure, not dereference the null pointer.
    TerminalWriteTool unlinkedWrite(nullptr);
    TerminalReadTool unlinkedRead(nullptr);
    TerminalGetCwdTool unlinkedCwd(nullptr);

    // The wrong kind for three of the tools. The command output tool gets the working directory
    // arguments instead: these are empty too, so the tool has to check the kind and not just the
    // absence of fields.
    const ToolCallArgs other = ToolCallArgs::ShellCommand{QStringLiteral("ls")};
    const struct {
        AgentTool* tool;
        ToolCallArgs args;
        const char* content;
        const char* error;
        bool retryable;
    } cases[] = {
        {&write, other,
         R"(Invalid arguments for terminal_write. Expected format: {"text": "command to run in the terminal"})",
         R"(Expected: {"text": "command to run"})", false},
        {&read, other, R"(Invalid arguments for terminal_read. Expected format: {"lines": (optional) number of lines})",
         R"(Optional: "lines" (Int))", false},
        {&cwd, other, "Invalid arguments for terminal_get_cwd. This tool takes no arguments: {}",
         "This tool takes no arguments", false},
        {&output, ToolCallArgs::TerminalGetCwd{},
         "Invalid arguments for terminal_get_command_output. This tool takes no arguments: {}",
         "This tool takes no arguments", false},
        {&write, ToolCallArgs::TerminalWrite{QStringLiteral("ls")}, "No terminal is attached. Attach a terminal first.",
         "No attached terminal", true},
        {&unlinkedWrite, ToolCallArgs::TerminalWrite{QStringLiteral("ls")},
         "No terminal is attached. Attach a terminal first.", "No attached terminal", true},
        {&read, ToolCallArgs::TerminalRead{}, "No terminal is attached. Attach a terminal first.",
         "No attached terminal", true},
        {&unlinkedRead, ToolCallArgs::TerminalRead{}, "No terminal is attached. Attach a terminal first.",
         "No attached terminal", true},
        {&unlinkedCwd, ToolCallArgs::TerminalGetCwd{}, "No terminal is attached.", "No attached terminal", true},
        // With a service but no terminal, the working directory is simply unknown.
        {&cwd, ToolCallArgs::TerminalGetCwd{},
         "Could not determine the current working directory. The shell may not support OSC 7 directory tracking.",
         "CWD unavailable", true},
        {&output, ToolCallArgs::TerminalGetCommandOutput{}, "No terminal is attached.", "No attached terminal", true},
    };
    for (const auto& c : cases) {
        const ToolResult r = offMain([&] { return c.tool->execute(c.args, {}); });
        EXPECT_EQ(r.status, ToolResultStatus::failure) << c.content;
        EXPECT_EQ(r.content, QString::fromUtf8(c.content));
        EXPECT_EQ(r.errorMessage, QString::fromUtf8(c.error));
        EXPECT_EQ(r.isRetryable, c.retryable) << c.content;
        EXPECT_FALSE(r.metadata) << c.content;
    }
    // The second step checks its arguments again and returns plain text instead of a ToolResult.
    // As in execute, the wrong kind is reported before the missing terminal.
    EXPECT_EQ(offMain([&] { return write.executeAfterConfirmation(other, {}); }), QStringLiteral("Invalid arguments"));
    EXPECT_EQ(
        offMain([&] { return write.executeAfterConfirmation(ToolCallArgs::TerminalWrite{QStringLiteral("ls")}, {}); }),
        QStringLiteral("No terminal attached"));
}

TEST(TerminalTools, WriteAsksWithThePaneAndTheTextAsItWillBeTyped) {
    NotchTerminal widget;
    Attached attached(widget);
    attached.terminals->recordedName = QStringLiteral("Terminal 2 (Pane 1)");
    TerminalWriteTool write(attached.service.get());
    // "cd /tmp\nls" gains a final line break, so its last command runs too; "ls\n" already has one
    // and must not get a second. The break inside the first text stays.
    const struct {
        const char* text;
        const char* typed; // the Enter added when the text has none of its own
    } cases[] = {{"cd /tmp\nls", "cd /tmp\nls\n"}, {"ls\n", "ls\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const ToolResult r = offMain([&] { return write.execute(ToolCallArgs::TerminalWrite{text}, {}); });
        EXPECT_EQ(r.status, ToolResultStatus::success);
        // The result text shows what the model sent, without the added Enter. The expectation
        // calls visibleControls itself, so it does not fix how the marks look; the test with
        // literal strings below does.
        EXPECT_EQ(r.content, QStringLiteral("Ready to send to terminal: ") + text::visibleControls(text) +
                                 QStringLiteral("\nAwaiting user confirmation."));
        EXPECT_TRUE(r.isRetryable);
        // Stops the test here if there is no card, because the lines below dereference it.
        ASSERT_TRUE(r.richContent && r.richContent->is<AgentRichContent::Confirmation>());
        const auto& card = r.richContent->get<AgentRichContent::Confirmation>()->confirmation;
        EXPECT_EQ(card->message(), QStringLiteral("Send this to the attached terminal?\n\"Terminal 2 (Pane 1)\""));
        EXPECT_EQ(card->subject(), QStringLiteral("Terminal 2 (Pane 1)"));
        EXPECT_EQ(card->command(), QString::fromUtf8(c.typed));
        EXPECT_TRUE(card->isTypedCommand());
        // The action goes to the pane the card names.
        ASSERT_TRUE(r.actionArgs);
        // The action keeps the text as given, without the added Enter, although the card already
        // shows it. The pane id travels with the action and decides later where the text goes.
        EXPECT_EQ(r.actionArgs->get<ToolCallArgs::TerminalWrite>()->text, text);
        EXPECT_EQ(r.actionArgs->cardTarget.paneId, attached.terminals->paneId());
    }
}

TEST(TerminalTools, WriteTypesIntoThePaneItsCardNamed) {
    orvanta::test::RealShell named(QStringLiteral("/bin/bash"));
    orvanta::test::RealShell other(QStringLiteral("/bin/bash"));
    ASSERT_TRUE(named.waitForPrompt() && other.waitForPrompt());
    Attached attached(named.terminal);
    attached.terminals->add(&other.terminal);
    TerminalWriteTool write(attached.service.get());
    // The shell works out 6*7, so "typed-42" can appear only where the command really ran. The
    // echoed command line still reads "$((6*7))" and does not match.
    const ToolResult card =
        offMain([&] { return write.execute(ToolCallArgs::TerminalWrite{QStringLiteral("echo typed-$((6*7))")}, {}); });
    ASSERT_TRUE(card.actionArgs);

    // Another pane is attached before Allow: the text still goes where the card said.
    attached.service->attachTerminal(other.pane->id());
    // The stored action is passed on unchanged; its card target has to win over the pane attached
    // a moment ago.
    EXPECT_EQ(offMain([&] { return write.executeAfterConfirmation(*card.actionArgs, {}); }),
              QStringLiteral("Command output (exit code: 0):\ntyped-42"));
    EXPECT_GE(named.findLine(QStringLiteral("typed-42")), 0);
    EXPECT_LT(other.findLine(QStringLiteral("typed-42")), 0);

    // The named pane closed before Allow: nothing is typed anywhere.
    const QString otherScreen = screenRows(&other.terminal).join(QLatin1Char('\n'));
    // The other pane is still attached at this point, so the answer shows that a write with a
    // closed target is refused and does not fall back to the attached pane.
    attached.terminals->close(named.pane->id());
    EXPECT_EQ(offMain([&] { return write.executeAfterConfirmation(*card.actionArgs, {}); }),
              QStringLiteral("No terminal attached"));
    // The condition is never true, so this waits the full 300 ms. Stray text gets time to reach
    // the screen; comparing at once could pass too early.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(screenRows(&other.terminal).join(QLatin1Char('\n')), otherScreen);
}

TEST(TerminalTools, WriteTellsTheModelWhatItWillTypeIncludingWhatDoesNotShowItself) {
    NotchTerminal widget;
    Attached attached(widget);
    TerminalWriteTool write(attached.service.get());
    // ASCII controls take caret form, the code with bit 0x40 flipped: 0x0D becomes 0x4D, "^M", and
    // 0x7F becomes 0x3F, "^?". C1 controls, direction marks, zero-width characters, the line
    // separator and the no-break space are written as <U+XXXX>. Ordinary letters and symbols
    // outside ASCII must stay as they are.
    const struct {
        const char16_t* text;
        const char16_t* shown;
    } cases[] = {
        {u"ls\rrm -rf ~", u"ls^Mrm -rf ~"},
        {u"echo \x1b[2Jhi\x7f", u"echo ^[[2Jhi^?"},
        {u"ls\t-l\x01", u"ls^I-l^A"},
        {u"cat \u202Etxt.sh", u"cat <U+202E>txt.sh"},
        {u"rm\u200B -rf\uFEFF /\u2066x\u2069", u"rm<U+200B> -rf<U+FEFF> /<U+2066>x<U+2069>"},
        {u"a\u0085b\u009bc", u"a<U+0085>b<U+009B>c"},
        {u"ls\u2028rm\u2060 -rf\u00A0~", u"ls<U+2028>rm<U+2060> -rf<U+00A0>~"},
        {u"grün ✓ 日本", u"grün ✓ 日本"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const ToolResult r = offMain([&] { return write.execute(ToolCallArgs::TerminalWrite{text}, {}); });
        ASSERT_TRUE(r.richContent && r.richContent->is<AgentRichContent::Confirmation>());
        // The card gets the text itself and draws the marks (see the card tests).
        EXPECT_EQ(r.richContent->get<AgentRichContent::Confirmation>()->confirmation->command(), text + u'\n');
        EXPECT_EQ(r.content, QStringLiteral("Ready to send to terminal: ") + QString::fromUtf16(c.shown) +
                                 QStringLiteral("\nAwaiting user confirmation."));
    }
}

TEST(TerminalTools, AStoppedRequestTypesNothingAndAStoppedWaitSaysSo) {
    orvanta::test::RealShell shell(QStringLiteral("/bin/bash"));
    ASSERT_TRUE(shell.waitForPrompt());
    Attached attached(shell.terminal);
    TerminalWriteTool write(attached.service.get());
    // The second half expects the message of a wait for command marks. Without marks the tool
    // would watch the screen and answer differently.
    ASSERT_TRUE(shell.terminal.hasReceivedOSC133());

    std::stop_source stopped;
    stopped.request_stop();
    const QString before = screenRows(&shell.terminal).join(QLatin1Char('\n'));
    // The stop is requested before the call, so the tool has to look at the token before it types,
    // not just while it waits.
    EXPECT_EQ(offMain([&] {
                  return write.executeAfterConfirmation(ToolCallArgs::TerminalWrite{QStringLiteral("echo typed")},
                                                        stopped.get_token());
              }),
              ConfirmableAgentTool::stoppedBeforeActing);
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(screenRows(&shell.terminal).join(QLatin1Char('\n')), before);

    // Stopped while waiting for the command's end: nothing timed out.
    std::stop_source stop;
    // The write blocks its thread, so a second one asks for the stop after 300 ms, well inside the
    // 3 s sleep. It is joined before the lambda returns, because destroying a joinable std::thread
    // ends the program.
    const QString result = offMain([&] {
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop.request_stop();
        });
        const QString text =
            write.executeAfterConfirmation(ToolCallArgs::TerminalWrite{QStringLiteral("sleep 3")}, stop.get_token());
        stopper.join();
        return text;
    });
    // Just the start is compared, since the screen's text follows. Stopping ends the wait and not
    // the command, hence "may still be running".
    EXPECT_TRUE(result.startsWith(QLatin1String("Command may still be running (stopped waiting: the request was "
                                                "cancelled). Terminal currently shows:\n")))
        << result.toStdString();
}

TEST(TerminalTools, ReadShowsTheScreenDownToItsLastText) {
    NotchTerminal widget;
    // 24 rows of 200 columns hold the largest case below, 21 rows of 199 characters, without
    // wrapping or scrolling. A smaller screen would change the line counts.
    widget.screen()->resize(24, 200);
    Attached attached(widget);
    TerminalReadTool read(attached.service.get());
    const auto run = [&](std::optional<int> lines) {
        return offMain([&] { return read.execute(ToolCallArgs::TerminalRead{lines}, {}); });
    };

    // An empty screen is a success with a count of 0, not a failure.
    const ToolResult empty = run(std::nullopt);
    EXPECT_EQ(empty.status, ToolResultStatus::success);
    EXPECT_EQ(empty.content, QStringLiteral("(terminal is empty)"));
    EXPECT_EQ(metadata(empty), (QMap<QString, QString>{{QStringLiteral("lines"), QStringLiteral("0")}}));

    // Empty rows between texts stay; those below the last text go; trailing blanks go.
    feedLines(widget, {QStringLiteral("1   "), QString(), QStringLiteral("3")});
    EXPECT_EQ(run(std::nullopt).content, QStringLiteral("Terminal content (3 lines):\n1\n\n3"));

    // Clears the screen and moves the cursor home, so the next texts start at the top and the
    // earlier rows are not counted.
    widget.screen()->feed("\x1b[2J\x1b[H");
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QString::number(i);
    feedLines(widget, ten);
    // A positive number keeps that many lines from the end: 3 of 10 gives 8, 9 and 10. Zero and
    // negative numbers set no limit, and a number above the line count returns what there is.
    const struct {
        std::optional<int> lines;
        QString content;
        QString count;
    } cases[] = {
        {3, QStringLiteral("Terminal content (3 lines):\n8\n9\n10"), QStringLiteral("3")},
        {0, QStringLiteral("Terminal content (10 lines):\n") + ten.join(QLatin1Char('\n')), QStringLiteral("10")},
        {-4, QStringLiteral("Terminal content (10 lines):\n") + ten.join(QLatin1Char('\n')), QStringLiteral("10")},
        {10, QStringLiteral("Terminal content (10 lines):\n") + ten.join(QLatin1Char('\n')), QStringLiteral("10")},
        {99, QStringLiteral("Terminal content (10 lines):\n") + ten.join(QLatin1Char('\n')), QStringLiteral("10")},
    };
    for (const auto& c : cases) {
        const ToolResult r = run(c.lines);
        EXPECT_EQ(r.content, c.content) << *c.lines;
        EXPECT_EQ(metadata(r).value(QStringLiteral("lines")), c.count);
    }

    // 21 rows of 199 characters: the last 4,000 characters, still counted as 21 lines.
    widget.screen()->feed("\x1b[2J\x1b[H");
    QStringList wide;
    // A different letter per row, a to u, shows which rows survive the cut. The text has 21 * 199
    // characters plus 20 line breaks, 4199 in all, so the last 4000 leave out exactly the row of
    // a's and begin with the break after it.
    for (int i = 0; i < 21; ++i)
        wide << QString(199, QChar(u'a' + i));
    feedLines(widget, wide);
    const QString all = wide.join(QLatin1Char('\n'));
    EXPECT_EQ(run(std::nullopt).content, QStringLiteral("Terminal content (21 lines):\n") + all.right(4000) +
                                             QStringLiteral("\n... (truncated, showing last 4000 characters)"));
}

TEST(TerminalTools, WorkingDirectoryFromThePaneThenFromTheTerminal) {
    NotchTerminal widget;
    Attached attached(widget);
    TerminalGetCwdTool cwd(attached.service.get());
    const auto run = [&] { return offMain([&] { return cwd.execute(ToolCallArgs::TerminalGetCwd{}, {}); }); };

    // The widget has not been told any directory, so this answer can come only from the record, as
    // the source "pane" confirms.
    attached.terminals->recorded = AttachedPaneInfo{QStringLiteral("/srv/app"), std::nullopt, std::nullopt};
    ToolResult r = run();
    EXPECT_EQ(r.status, ToolResultStatus::success);
    EXPECT_EQ(r.content, QStringLiteral("Current working directory: /srv/app"));
    EXPECT_EQ(metadata(r), (QMap<QString, QString>{{QStringLiteral("cwd"), QStringLiteral("/srv/app")},
                                                   {QStringLiteral("source"), QStringLiteral("pane")}}));

    // The recorded directory is empty, but the shell told the terminal through OSC 7.
    attached.terminals->recorded = AttachedPaneInfo{QString(), std::nullopt, std::nullopt};
    // Nothing has arrived through OSC 7 yet and the lookup fails, so the success further down is
    // due to the sequence fed next.
    EXPECT_EQ(run().errorMessage, QStringLiteral("CWD unavailable"));
    const QString folder = QDir::homePath();
    widget.screen()->feed(QByteArray("\x1b]7;file://" + QUrl::fromLocalFile(folder).toEncoded().mid(7) + "\a"));
    // The pane now knows the folder, but the directory still hands out the empty record, so the
    // tool has to take its second source, the terminal.
    ASSERT_TRUE(waitUntil([&] { return widget.pane()->cwd() == folder; }));
    r = run();
    EXPECT_EQ(r.content, QStringLiteral("Current working directory: ") + folder);
    EXPECT_EQ(metadata(r).value(QStringLiteral("source")), QStringLiteral("terminal"));
    EXPECT_TRUE(r.isRetryable);
}

TEST(TerminalTools, CommandOutputOfTheLastFinishedCommand) {
    NotchTerminal widget;
    Attached attached(widget);
    TerminalGetCommandOutputTool tool(attached.service.get());
    const auto run = [&] {
        return offMain([&] { return tool.execute(ToolCallArgs::TerminalGetCommandOutput{}, {}); });
    };

    ToolResult r = run();
    EXPECT_EQ(r.status, ToolResultStatus::failure);
    EXPECT_EQ(r.content, QStringLiteral("No command output available. Either no command has been run yet, or the shell "
                                        "doesn't support OSC 133 command tracking."));
    EXPECT_EQ(r.errorMessage, QStringLiteral("No command output"));

    // A start without an end: there is a current command but no finished output, and the tool
    // names the command instead of failing.
    widget.screen()->feed(commandStart("sleep 5"));
    ASSERT_TRUE(waitUntil([&] { return widget.pane()->currentCommand().has_value(); }));
    r = run();
    EXPECT_EQ(r.status, ToolResultStatus::success);
    EXPECT_EQ(r.content, QStringLiteral("No completed command output yet. A command is currently running: sleep 5"));
    EXPECT_EQ(metadata(r), (QMap<QString, QString>{{QStringLiteral("currentCommand"), QStringLiteral("sleep 5")}}));
    // Ends the first command, so a finished output already exists before the next one starts.
    widget.screen()->feed(QByteArray("done\r\n" + commandEnd(0)));

    // The wait below asks for "echo hi" by name because "sleep 5" was the last finished command
    // until now. The status 1 does not show up in the tool's answer, and the final line break is
    // not counted: "hi" has length 2.
    widget.screen()->feed(QByteArray(commandStart("echo hi") + "hi\r\n" + commandEnd(1)));
    widget.screen()->feed(commandStart("sleep 9"));
    ASSERT_TRUE(waitUntil([&] { return widget.lastCommand() == QStringLiteral("echo hi"); }));
    // A finished output wins over the command now running.
    r = run();
    EXPECT_EQ(r.content, QStringLiteral("Command: echo hi\nOutput:\nhi"));
    EXPECT_EQ(metadata(r), (QMap<QString, QString>{{QStringLiteral("command"), QStringLiteral("echo hi")},
                                                   {QStringLiteral("outputLength"), QStringLiteral("2")}}));
    // Closes "sleep 9", so that the output fed next belongs to a run of its own.
    widget.screen()->feed(commandEnd(0));

    // An output whose command is not known; a long one keeps its last 4,000 characters.
    const QByteArray longOutput = QByteArray(4000, 'x') + "\xc3\xa9";
    // There is no L mark here, so the command stays unknown. The é takes two bytes but is one
    // character: 4001 characters in all, cut to 3999 x's and the é. Cutting by bytes would give a
    // different text.
    widget.screen()->feed(QByteArray("\x1b]133;C\a" + longOutput + commandEnd(0)));
    // "sleep 9" ended with no output, so waiting for a longer one makes sure that the new run has
    // been recorded.
    ASSERT_TRUE(waitUntil([&] { return !widget.lastCommand() && widget.lastCommandOutput()->size() > 10; }));
    attached.terminals->recorded = AttachedPaneInfo{std::nullopt, std::nullopt, std::nullopt};
    r = run();
    EXPECT_EQ(r.content, QStringLiteral("Output:\n") + QString(3999, QLatin1Char('x')) + QStringLiteral("\u00e9") +
                             QStringLiteral("\n... (truncated, showing last 4000 characters)"));
    // The length is that of the whole output, 4001, not of the 4000 characters shown. The command
    // key stays in the map even when no command is known.
    EXPECT_EQ(metadata(r), (QMap<QString, QString>{{QStringLiteral("command"), QString()},
                                                   {QStringLiteral("outputLength"), QStringLiteral("4001")}}));
    // The pane's record fills in a command the terminal does not know.
    attached.terminals->recorded = AttachedPaneInfo{std::nullopt, std::nullopt, QStringLiteral("make")};
    EXPECT_TRUE(run().content.startsWith(QLatin1String("Command: make\nOutput:\n")));
}

TEST(TerminalTools, WriteWaitsForTheCommandMark) {
    orvanta::test::RealShell shell(QStringLiteral("/bin/bash"));
    ASSERT_TRUE(shell.waitForPrompt());
    Attached attached(shell.terminal);
    TerminalWriteTool write(attached.service.get());
    // Goes straight to the second step with arguments that came from no card, so the text is typed
    // into the attached terminal.
    const auto send = [&](const QString& text) {
        return offMain([&] { return write.executeAfterConfirmation(ToolCallArgs::TerminalWrite{text}, {}); });
    };
    ASSERT_TRUE(shell.terminal.hasReceivedOSC133());

    // The checks below count from here, so commands finished earlier do not matter.
    const qsizetype before = shell.finished.size();
    // The output comes from printf and the status from false, the last command. A non-zero status
    // is reported along with the output and does not replace it.
    EXPECT_EQ(send(QStringLiteral("printf hi; false")), QStringLiteral("Command output (exit code: 1):\nhi"));
    // The terminal core's own handler saw the command too, and has its place back.
    ASSERT_TRUE(waitUntil([&] { return shell.finished.size() == before + 1; }));
    EXPECT_EQ(shell.finished.last().output, QStringLiteral("hi"));
    ASSERT_TRUE(shell.run(QStringLiteral("true")));
    EXPECT_EQ(shell.finished.size(), before + 2);

    // A text that ends with a line break is sent as it is: one command, no empty one after it.
    EXPECT_EQ(send(QStringLiteral("true\n")), QStringLiteral("Command executed (exit code: 0). No output."));
    // A second Enter would run an empty command line. The pause gives it time to show up before
    // the count is checked.
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(shell.finished.size(), before + 3);
    // printf reuses its format for each argument, and %.0s prints none of it, so 4001 arguments
    // give 4001 x's, one more than the limit.
    EXPECT_EQ(send(QStringLiteral("printf 'x%.0s' $(seq 4001)")),
              QStringLiteral("Command output (exit code: 0):\n") + QString(4000, QLatin1Char('x')) +
                  QStringLiteral("\n... (truncated, showing last 4000 characters)"));
}

TEST(TerminalTools, WriteGivesUpWaitingAfterTheTimeout) {
    orvanta::test::RealShell shell(QStringLiteral("/bin/bash"));
    ASSERT_TRUE(shell.waitForPrompt());
    Attached attached(shell.terminal);
    TerminalWriteTool::Timing timing;
    // One second is shorter than the command's 2 s sleep, so the wait runs out while the command
    // still runs. The 120s in the expected message is fixed text and does not follow this value.
    timing.commandTimeout = std::chrono::milliseconds(1000);
    TerminalWriteTool write(attached.service.get(), timing);
    const qsizetype before = shell.finished.size();

    const QString result = offMain([&] {
        return write.executeAfterConfirmation(ToolCallArgs::TerminalWrite{QStringLiteral("sleep 2; echo late")}, {});
    });
    EXPECT_TRUE(
        result.startsWith(QLatin1String("Command may still be running (timed out after 120s). Terminal currently "
                                        "shows:\n")))
        << result.toStdString();
    // The screen shows the typed line, which itself contains "late". The real output is therefore
    // checked through the finished command below.
    EXPECT_TRUE(result.contains(QLatin1String("sleep 2; echo late")));
    // The late end goes to the terminal core's handler alone.
    ASSERT_TRUE(waitUntil([&] { return shell.finished.size() == before + 1; }));
    // The output is recorded in full, so giving up must also have returned the command handler to
    // its former owner.
    EXPECT_EQ(shell.finished.last().output, QStringLiteral("late"));
}

TEST(TerminalTools, WriteWatchesTheScreenWithoutCommandMarks) {
    NotchTerminal widget;
    ASSERT_TRUE(startPlainBash(widget));
    Attached attached(widget);
    TerminalWriteTool write(attached.service.get());
    // Returns the tool's answer with the elapsed milliseconds, because the time taken shows which
    // look at the screen ended the wait.
    const auto timedWrite = [&](const QString& text) {
        QElapsedTimer clock;
        clock.start();
        const QString result =
            offMain([&] { return write.executeAfterConfirmation(ToolCallArgs::TerminalWrite{text}, {}); });
        return std::make_pair(result, clock.elapsed());
    };

    // A screen that has settled: the second look, 1.5 s after sending, at the earliest.
    const auto [settled, settledAfter] = timedWrite(QStringLiteral("echo hel''lo"));
    EXPECT_FALSE(widget.hasReceivedOSC133());
    EXPECT_TRUE(settled.startsWith(noOsc133Prefix)) << settled.toStdString();
    EXPECT_TRUE(settled.endsWith(QLatin1String("$ echo hel''lo\nhello\n$"))) << settled.toStdString();
    // 100 ms below the nominal 1.5 s, leaving room for timer inaccuracy; the 4900 below does the
    // same for 5 s.
    EXPECT_GE(settledAfter, 1400);

    // A screen that keeps changing: the fourth look, 5 s after sending.
    const auto [changing, changingAfter] =
        timedWrite(QStringLiteral("for i in $(seq 200); do echo tick $i; sleep 0.05; done"));
    EXPECT_GE(changingAfter, 4900);
    EXPECT_TRUE(changing.startsWith(noOsc133Prefix)) << changing.toStdString();
    EXPECT_TRUE(changing.contains(QLatin1String("tick ")));
}

TEST(TerminalTools, WriteReportsAnEmptyScreen) {
    NotchTerminal widget; // no shell: nothing ever appears
    Attached attached(widget);
    TerminalWriteTool::Timing timing;
    // Two short looks replace the default waits, since the screen stays empty however long the
    // tool watches.
    timing.pollWaits = {std::chrono::milliseconds(50), std::chrono::milliseconds(50)};
    TerminalWriteTool write(attached.service.get(), timing);
    // With no text to show, the tool says so outright instead of ending its message with an empty
    // screen.
    EXPECT_EQ(
        offMain([&] { return write.executeAfterConfirmation(ToolCallArgs::TerminalWrite{QStringLiteral("ls")}, {}); }),
        QStringLiteral("Command sent (shell does not support OSC 133 \u2014 no completion detection). Terminal "
                       "appears empty."));
}
