/*
 * Checks what comes back when the agent service executes a tool: the text, status, retry flag,
 * metadata and rich content of the ToolResult. Most tests build a service with make(), handing it
 * the tools to register, and then call run() with a tool name and typed arguments, so no model
 * reply is involved. The last test takes the full route: a scripted reply asks for a shell
 * command, the user accepts it, and the tool's runner fills an output card in the chat. The
 * service must exist before run(), which dereferences it.
 */
#include "agent/AgentTestSupport.h"
#include "support/LogCapture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::test;

namespace {

// Derives from AgentTool alone, so it can return a confirmation card but has no way to act once
// the user accepts. The arguments and the stop token are ignored; the callable decides the whole
// result.
class PlainTool : public AgentTool {
  public:
    explicit PlainTool(std::function<ToolResult()> run) : m_run(std::move(run)) {}
    QString name() const override { return QStringLiteral("open_url"); }
    QString description() const override { return QStringLiteral("Open."); }
    QString parametersSchema() const override { return QStringLiteral("{}"); }
    ToolResult execute(const ToolCallArgs&, std::stop_token) override { return m_run(); }

  private:
    std::function<ToolResult()> m_run;
};

// A shell tool that runs nothing: it streams one line into the card and answers.
class FakeShellTool : public ScriptedTool, public ShellCommandRunner {
  public:
    // Takes a reference to the caller's pointer because the tool must be in the list given to
    // make(), before the service exists. That variable has to outlive the tool. Executing the tool
    // only yields a confirmation carrying the command; running it is left to runCommand.
    explicit FakeShellTool(AgentService*& service)
        : ScriptedTool(QStringLiteral("shell_command"), QStringLiteral("Shell."), QStringLiteral("{}"),
                       [](const ToolCallArgs& a, std::stop_token) {
                           return confirmationResult(QStringLiteral("Run?"),
                                                     a.get<ToolCallArgs::ShellCommand>()->command);
                       }),
          m_service(service) {}
    // Plays the accepted command: notes what the service passed in, then updates the shared data
    // through onMain. The lambdas capture by reference, so they rely on onMain finishing them
    // before it returns.
    QString runCommand(const QString& command, std::shared_ptr<ShellOutputData> data, std::optional<QUuid> messageId,
                       std::stop_token) override {
        seenMessageId = messageId;
        // Compares pointers, so it is true only if the service stored this very data object with
        // setLastStructuredResult before starting the run.
        seenDuringRun = lastStructuredResult() == data;
        m_service->onMain([&] { data->appendStdout(QStringLiteral("out of ") + command); });
        // Exit code and running flag change in one step, code first, so code on the main thread
        // does not meet a finished command that lacks its exit code.
        m_service->onMain([&] {
            data->setExitCode(0);
            data->setIsRunning(false);
        });
        return QStringLiteral("Output:\nout of ") + command + QStringLiteral("\nExit code: 0");
    }
    void setLastStructuredResult(std::shared_ptr<ShellOutputData> r) override {
        // The lock covers the pointer only; the data behind it is changed through onMain instead.
        std::lock_guard lock(m_mutex);
        m_last = std::move(r);
    }
    std::shared_ptr<ShellOutputData> lastStructuredResult() const override {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

    std::optional<QUuid> seenMessageId;
    bool seenDuringRun = false;

  private:
    // Refers to the test's own pointer, which is null until the test fills it in after make(). No
    // command may run before that.
    AgentService*& m_service;
    mutable std::mutex m_mutex;
    std::shared_ptr<ShellOutputData> m_last;
};

class Dispatch : public ServiceFixture {
  protected:
    // The tool name and the argument type are not tied together, which lets tests send mismatched
    // pairs such as ask_user with WebSearch arguments.
    ToolResult run(const char* tool, ToolCallArgs args) {
        return AgentServiceProbe::executeTool(*service, ToolCall{QString::fromUtf8(tool), std::move(args)});
    }
};

TEST_F(Dispatch, PresentFiles) {
    make();
    const QString existing = orvanta::test::testHome() + QStringLiteral("/report.pdf");
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'x'));
    f.close();

    QStringList paths{existing, QStringLiteral("/no/such/file.txt")};
    // Two paths plus these 23 make 25, five more than the 20 cards that are shown.
    for (int i = 0; i < 23; ++i)
        paths << QStringLiteral("/tmp/f%1").arg(i);
    const ToolResult many = run("present_files", ToolCallArgs::PresentFiles{paths});
    EXPECT_EQ(many.status, ToolResultStatus::success);
    EXPECT_TRUE(many.isRetryable);
    // The count covers all the paths, while the cards and the numbered text stop at 20.
    EXPECT_EQ(many.metadata->value(QStringLiteral("fileCount")), QStringLiteral("25"));
    const auto* cards = many.richContent->get<AgentRichContent::FileList>();
    ASSERT_EQ(cards->files.size(), 20);
    EXPECT_EQ(cards->files[0].name, QStringLiteral("report.pdf"));
    EXPECT_EQ(cards->files[0].size, QStringLiteral("2.0 kB"));
    EXPECT_EQ(cards->files[0].fileType, QStringLiteral("PDF"));
    EXPECT_TRUE(cards->files[0].modifiedDate);
    // A path that does not exist still gets its card, only without a size; the text shows "?" for
    // both size and date.
    EXPECT_FALSE(cards->files[1].size);
    EXPECT_TRUE(many.content.startsWith(
        QStringLiteral("25 file(s) PRESENTED (showing first 20 of 25):\n\n1. report.pdf (2.0 kB, ")));
    // This also relies on there being no /tmp/f0 on the machine, since an existing file would show
    // its size and date.
    EXPECT_TRUE(many.content.contains(QStringLiteral("\n2. file.txt (?, ?)\n   /no/such/file.txt\n3. f0 (?, ?)")));

    const ToolResult none = run("present_files", ToolCallArgs::PresentFiles{});
    EXPECT_EQ(none.content, QStringLiteral("0 file(s) PRESENTED:\n\n"));
    EXPECT_EQ(none.metadata->value(QStringLiteral("fileCount")), QStringLiteral("0"));
    // Exactly 20 paths sit on the limit: nothing is cut, so the "showing first" note must be
    // absent.
    EXPECT_FALSE(
        run("present_files", ToolCallArgs::PresentFiles{paths.mid(0, 20)}).content.contains(QStringLiteral("showing")));
}

TEST_F(Dispatch, AskUserAndShowResult) {
    make();
    const ToolResult ask = run("ask_user", ToolCallArgs::AskUser{QStringLiteral("Which one?"), std::nullopt});
    EXPECT_EQ(ask.content, QStringLiteral("Which one?"));
    const auto* q = ask.richContent->get<AgentRichContent::Question>();
    ASSERT_TRUE(q && q->question);
    EXPECT_FALSE(q->question->options());
    EXPECT_TRUE(q->question->allowFreeText());
    EXPECT_EQ(q->question->thread(), service->thread()); // made on a worker, owned by the main thread

    ShowResultData data;
    data.title = QStringLiteral("Pick");
    // The first item leaves out description and action label to show the defaults, an empty string
    // and "Choose"; the second sets both.
    data.items =
        QList<ShowResultItem>{{QStringLiteral("A"), {}, QStringLiteral("⭐"), {}, {}, {}},
                              {QStringLiteral("B"), QStringLiteral("second"), {}, {}, {}, QStringLiteral("Go")}};
    const ToolResult options = run("show_result", ToolCallArgs::ShowResult{QStringLiteral("options"), data});
    EXPECT_EQ(options.content, QStringLiteral("Pick"));
    const auto* cards = options.richContent->get<AgentRichContent::OptionCards>();
    ASSERT_EQ(cards->cards.size(), 2);
    EXPECT_EQ(cards->cards[0].description, QString());
    EXPECT_EQ(cards->cards[0].actionLabel, QStringLiteral("Choose"));
    EXPECT_EQ(cards->cards[0].icon, QStringLiteral("⭐"));
    EXPECT_EQ(cards->cards[1].actionLabel, QStringLiteral("Go"));

    // The type is matched by case: "Options" yields plain text without cards.
    EXPECT_FALSE(run("show_result", ToolCallArgs::ShowResult{QStringLiteral("Options"), data}).richContent);
    // With neither title nor items to show, the text falls back to a fixed sentence.
    EXPECT_EQ(run("show_result", ToolCallArgs::ShowResult{QStringLiteral("text"), ShowResultData{}}).content,
              QStringLiteral("Results shown above"));

    // Arguments of another tool's type fail without a retry, and the message tells the model which
    // arguments are expected.
    const ToolResult wrong = run("ask_user", ToolCallArgs::WebSearch{});
    EXPECT_EQ(wrong.status, ToolResultStatus::failure);
    EXPECT_FALSE(wrong.isRetryable);
    EXPECT_EQ(wrong.errorMessage, QStringLiteral("Required: \"question\". Optional: \"options\""));
    EXPECT_EQ(run("present_files", ToolCallArgs::WebSearch{}).errorMessage,
              QStringLiteral("Expected: {\"paths\": [\"...\"]}"));
}

TEST_F(Dispatch, RegisteredToolsAndTheirFailures) {
    // The explicit return type is needed because the body only throws; the lambda would otherwise
    // return void and not fit the callback.
    auto throwing = std::make_shared<ScriptedTool>(
        QStringLiteral("web_fetch"), QStringLiteral("F."), QStringLiteral("{}"),
        [](const ToolCallArgs&, std::stop_token) -> ToolResult { throw ToolError("connection reset"); });
    auto plain = std::make_shared<PlainTool>(
        [] { return confirmationResult(QStringLiteral("Open?"), QStringLiteral("https://x")); });
    make({throwing, plain, std::make_shared<ScriptedTool>(QStringLiteral("app_install"))});

    orvanta::test::LogCapture logs;
    // The exception does not escape: it becomes a retryable failure with its bare text in
    // errorMessage and a prefixed form in content. The log replaces that text with <private>.
    const ToolResult failed = run("web_fetch", ToolCallArgs::WebFetch{QStringLiteral("https://x")});
    EXPECT_EQ(failed.status, ToolResultStatus::failure);
    EXPECT_TRUE(failed.isRetryable);
    EXPECT_EQ(failed.content, QStringLiteral("Error executing web_fetch: connection reset"));
    EXPECT_EQ(failed.errorMessage, QStringLiteral("connection reset"));
    EXPECT_TRUE(logs.contains(QStringLiteral("Executing tool: web_fetch")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Tool web_fetch failed with exception: <private>")));

    // A name must match in full, so "present" does not reach present_files. The listed names come
    // out sorted, not in the order given to make().
    const ToolResult unknown = run("present", ToolCallArgs::Unknown{});
    EXPECT_EQ(unknown.content,
              QStringLiteral("Error: Unknown tool 'present'. Available tools: app_install, open_url, web_fetch"));
    EXPECT_EQ(unknown.errorMessage, QStringLiteral("Tool not found"));
    EXPECT_FALSE(unknown.isRetryable);

    // A confirmation card from a tool that cannot act after confirmation records nothing.
    const ToolResult card = run("open_url", ToolCallArgs::OpenURL{QStringLiteral("https://x")});
    EXPECT_TRUE(card.richContent->is<AgentRichContent::Confirmation>());
    EXPECT_FALSE(AgentServiceProbe::pendingToolName(*service));
    EXPECT_TRUE(logs.contains(QStringLiteral("Tool open_url completed with status: Success")));
}

TEST_F(Dispatch, AcceptedShellCommandStreamsIntoItsCard) {
    AgentService* raw = nullptr;
    auto shell = std::make_shared<FakeShellTool>(raw);
    // Two replies are queued: the first asks for the command, the second answers once the output
    // has gone back to the model.
    script->add({R"(<tool_call>{"name": "shell_command", "arguments": {"command": "ls"}}</tool_call>)"});
    script->add({"Listed."});
    make({shell});
    // Must come before the message is sent, as the runner reaches the service through this
    // pointer.
    raw = service.get();
    sendAndWait(QStringLiteral("list the files here"));
    ASSERT_TRUE(service->isPendingUserResponse());
    service->respondToConfirmation(true);
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));

    const auto& m = service->messages();
    // The model's closing answer is last, so the command's output is the message before it.
    const AgentMessagePtr output = m[m.size() - 2];
    EXPECT_EQ(output->role(), AgentMessageRole::toolResult(QStringLiteral("shell_command")));
    const auto* card = output->richContent()->get<AgentRichContent::ShellOutput>();
    ASSERT_TRUE(card && card->data);
    EXPECT_EQ(card->data->command(), QStringLiteral("ls"));
    EXPECT_EQ(card->data->stdoutText(), QStringLiteral("out of ls"));
    EXPECT_EQ(output->content(), QStringLiteral("Output:\nout of ls\nExit code: 0"));
    EXPECT_EQ(shell->seenMessageId, output->id());
    EXPECT_TRUE(shell->seenDuringRun);
    // The stored result is dropped once the run is over, though it was present during it.
    EXPECT_EQ(shell->lastStructuredResult(), nullptr);
    EXPECT_TRUE(shell->confirmedCalls().empty()); // the runner, not the generic action, ran it
    EXPECT_EQ(m.last()->content(), QStringLiteral("Listed."));
}

} // namespace
