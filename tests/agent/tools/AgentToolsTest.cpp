// The tools as the agent core registers and runs them: a service with a scripted model session.
#include "agent/tools/AgentTools.h"
#include "agent/AgentTestSupport.h"
#include "agent/tools/ShellCommandTool.h"
#include "agent/tools/ToolTestSupport.h"

#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::tools;
namespace core = orvanta::agent::test;
namespace kit = orvanta::agent::tools::test;

namespace {

// The arguments are pasted in as raw JSON, so the caller must supply a valid object with its
// quotes already escaped.
std::string callReply(const std::string& name, const std::string& arguments) {
    return "<tool_call>{\"name\": \"" + name + "\", \"arguments\": " + arguments + "}</tool_call>";
}

// Its presence is what counts: a runner in the options is enough for the AppleScript tool to be
// registered, and no test here runs a script.
class NoScripts : public AppleScriptRunner {
  public:
    AppleScriptOutcome run(const QString&) override { return {}; }
};

class ToolsInService : public ::testing::Test {
  protected:
    // Ends the service while the script, the model files and the memory override it was built with
    // are still alive.
    void TearDown() override { service.reset(); }

    // Builds the service around the real tools and a scripted model. The shell path is overwritten
    // whatever the caller set, and the locate program is cleared so that file searches use find
    // alone; other options, such as findProgram, pass through.
    AgentService& make(ToolOptions options = {}) {
        options.shellPath = QStringLiteral("/bin/bash");
        options.fileSearch.locateProgram.clear();
        AgentService::Dependencies deps;
        deps.sessionFactory = core::scriptedFactory(script);
        deps.modelFiles = modelFiles;
        deps.toolFactory = agentToolFactory(std::move(options));
        deps.machineInfo = &core::testMachine;
        service = std::make_unique<AgentService>(std::move(deps));
        return *service;
    }
    // Returns once the request stops running, which is also the case when a tool waits for
    // confirmation, so callers check isPendingUserResponse themselves. A failed ASSERT leaves only
    // this helper, not the calling test.
    void sendAndWait(const QString& text) {
        service->sendMessage(text);
        ASSERT_TRUE(core::waitUntil([&] { return !service->isRequestRunning(); }));
    }

    // Declared before the service, so that it is in place when the service is made and is
    // destroyed after it.
    core::MemoryOverride memory{16.0};
    std::shared_ptr<core::Script> script = std::make_shared<core::Script>();
    std::shared_ptr<core::FakeModelFiles> modelFiles = std::make_shared<core::FakeModelFiles>();
    std::unique_ptr<AgentService> service;
};

QStringList toolNames(const AgentService& service) {
    QStringList names;
    for (const auto& tool : service.tools())
        names << tool->name();
    return names;
}

TEST_F(ToolsInService, RegistersTheToolsInPromptOrder) {
    make();
    EXPECT_EQ(toolNames(*service), (QStringList{"web_search", "web_fetch", "file_search", "write_file", "read_file",
                                                "shell_command", "app_install", "open_url", "terminal_read",
                                                "terminal_write", "terminal_get_cwd", "terminal_get_command_output"}));
    // Confirmable where the user decides; the shell tool is also the core's runner.
    for (const char* name : {"write_file", "shell_command", "app_install", "open_url", "terminal_write"})
        EXPECT_TRUE(std::dynamic_pointer_cast<ConfirmableAgentTool>(service->tool(QString::fromUtf8(name)))) << name;
    // A cross cast from the tool interface: it succeeds only if the same object also implements
    // ShellCommandRunner.
    EXPECT_TRUE(std::dynamic_pointer_cast<ShellCommandRunner>(service->tool(QStringLiteral("shell_command"))));
    // What the model reads of a few of them, word for word.
    const struct {
        const char* name;
        const char* description;
        // The schema literals need the json delimiter because the text contains a closing
        // parenthesis followed by a quote, as after "inclusive", which would end a plain raw
        // string.
        const char* schema;
    } texts[] = {
        {"read_file",
         "Read the contents of a file. Optionally specify a line range to read only a portion of the file.",
         R"json({"path": "absolute or ~-relative file path", "start_line": "(optional) 1-based line number to start reading from", "end_line": "(optional) 1-based line number to stop reading at (inclusive)"})json"},
        {"write_file",
         "Create or overwrite a file with the given content. Safer and more reliable than shell commands for "
         "writing files. The user will be asked for confirmation before writing.",
         R"json({"path": "absolute or ~-relative file path", "content": "the full file content to write", "create_directories": "(optional, default true) create parent directories if they don't exist"})json"},
        {"web_fetch", "Fetch and extract text content from a URL. Use after web_search to read specific pages.",
         R"json({"url": "URL to fetch"})json"},
        {"terminal_write",
         "Send a command to the attached terminal and execute it. The text is sent directly to the terminal's "
         "process and a newline (Enter) is automatically appended to run the command. Requires user confirmation.",
         R"json({"text": "command to run in the terminal (Enter is automatically appended)"})json"},
    };
    for (const auto& t : texts) {
        const std::shared_ptr<AgentTool> tool = service->tool(QString::fromUtf8(t.name));
        ASSERT_TRUE(tool) << t.name;
        EXPECT_EQ(tool->description(), QString::fromUtf8(t.description)) << t.name;
        EXPECT_EQ(tool->parametersSchema(), QString::fromUtf8(t.schema)) << t.name;
    }
    // The search names what it really uses: here find alone.
    EXPECT_TRUE(service->tool(QStringLiteral("file_search"))->description().contains(QLatin1String("Uses 'find' for all searches.")));

    // With an AppleScript runner (never on Linux) its tool takes its place after open_url.
    service.reset();
    ToolOptions withScripts;
    withScripts.appleScriptRunner = std::make_shared<NoScripts>();
    make(withScripts);
    // Counting from zero, open_url is at 7, so the new tool lands at 8 and the terminal tools move
    // up by one, for 13 in all.
    EXPECT_EQ(toolNames(*service).indexOf(QStringLiteral("apple_script")), 8);
    EXPECT_EQ(service->tools().size(), 13u);
}

TEST_F(ToolsInService, AnAcceptedShellCommandStreamsIntoItsCard) {
    // The command writes to both streams so that the test can tell whether they are kept apart.
    script->add({callReply("shell_command", R"({"command": "echo hello; echo oops >&2"})")});
    script->add({"Done."});
    make();
    sendAndWait(QStringLiteral("say hello"));
    // The request has ended here without running the command; it goes on only after the answer.
    ASSERT_TRUE(service->isPendingUserResponse());
    const AgentMessagePtr asked = service->messages().last();
    EXPECT_EQ(asked->content(), QStringLiteral("Command ready to execute: `echo hello; echo oops >&2`\nAwaiting user "
                                               "confirmation."));

    service->respondToConfirmation(true);
    ASSERT_TRUE(core::waitUntil([&] { return !service->isRequestRunning(); }));
    const auto& m = service->messages();
    const AgentMessagePtr card = m[m.size() - 2];
    ASSERT_TRUE(card->richContent() && card->richContent()->is<AgentRichContent::ShellOutput>());
    const auto& data = card->richContent()->get<AgentRichContent::ShellOutput>()->data;
    EXPECT_EQ(data->stdoutText(), QStringLiteral("hello\n"));
    EXPECT_EQ(data->stderrText(), QStringLiteral("oops\n"));
    EXPECT_FALSE(data->isRunning());
    // The captured text keeps its own line break, and another one follows before the next heading,
    // hence the blank lines.
    EXPECT_EQ(card->content(), QStringLiteral("Output:\nhello\n\nErrors:\noops\n\nExit code: 0"));
    EXPECT_EQ(m.last()->content(), QStringLiteral("Done."));
    // The second input is the one made after the command ran, so this shows that the output
    // reached the model and not just the card.
    EXPECT_NE(script->recordedInputs()[1].find("Exit code: 0"), std::string::npos);
    // The finished process must be gone from the register, or the chat would still see it as
    // running.
    EXPECT_TRUE(service->runningProcessIds().isEmpty());
}

TEST_F(ToolsInService, AnAcceptedWriteShowsTheFileItWrote) {
    // The escaped quotes are part of the path value itself, as a model may send them. The tool has
    // to strip them, expand the tilde and create the "My Notes" folder, which the test does not
    // make.
    script->add({callReply("write_file", R"({"path": "\"~/My Notes/today.txt\"", "content": "hi\n"})")});
    script->add({"Saved."});
    make();
    sendAndWait(QStringLiteral("note it"));
    service->respondToConfirmation(true);
    ASSERT_TRUE(core::waitUntil([&] { return !service->isRequestRunning(); }));
    const QString path = QDir::homePath() + QStringLiteral("/My Notes/today.txt");
    EXPECT_EQ(kit::readBytes(path), QByteArray("hi\n"));
    const auto& m = service->messages();
    const AgentMessagePtr written = m[m.size() - 2];
    EXPECT_EQ(written->content(), QStringLiteral("File written."));
    const auto* files = written->richContent()->get<AgentRichContent::FileList>();
    ASSERT_TRUE(files && files->files.size() == 1);
    EXPECT_EQ(files->files[0].path, path);
    // The JSON escape decodes to a real line break, so "hi" and the break make 3 bytes.
    EXPECT_EQ(files->files[0].size, QStringLiteral("3 bytes"));
}

TEST_F(ToolsInService, AWriteWithoutContentIsRefusedBeforeAsking) {
    script->add({callReply("write_file", R"({"path": "~/keep.txt"})")});
    script->add({"Sorry."});
    // The file exists beforehand, so that a write with empty content would be noticed.
    kit::writeBytes(QDir::homePath() + QStringLiteral("/keep.txt"), "precious");
    make();
    sendAndWait(QStringLiteral("empty it"));
    EXPECT_FALSE(service->isPendingUserResponse());
    EXPECT_EQ(kit::readBytes(QDir::homePath() + QStringLiteral("/keep.txt")), QByteArray("precious"));
    // The refusal goes back to the model as text in the next input, and the user is never asked.
    EXPECT_NE(script->recordedInputs()[1].find("Invalid arguments for write_file"), std::string::npos);
}

TEST_F(ToolsInService, ARunningSearchIsRegisteredUnderItsStatusMessage) {
    const QString slow = QDir::homePath() + QStringLiteral("/bin/slow-find");
    // It says when its line is out: a stop before then would find nothing to report.
    const QString written = QDir::homePath() + QStringLiteral("/written");
    // The order matters: the result line is printed before the marker file appears. With exec the
    // sleep replaces the shell, so stopping the process leaves no child behind.
    kit::writeScript(slow, "echo \"$HOME/one.txt\"; : > \"$HOME/written\"; exec sleep 60\n");
    script->add({callReply("file_search", R"({"pattern": "one"})")});
    script->add({"Found it."});
    ToolOptions options;
    options.fileSearch.findProgram = slow;
    make(options);
    // Sent without waiting, because the search would otherwise go on for its 60 seconds.
    service->sendMessage(QStringLiteral("find one"));
    // The chat's stop for the tool's status message ends the search.
    std::optional<QUuid> status;
    // Waits for three things: a status message, a process registered under its id, and the marker
    // that proves the result line is out. Only then is it certain that stopTool has something to
    // stop and the search something to report.
    ASSERT_TRUE(core::waitUntil([&] {
        status = service->currentToolStatusMessageId();
        return status && service->runningProcessIds().contains(*status) && QFile::exists(written);
    }));
    service->stopTool(*status);
    ASSERT_TRUE(core::waitUntil([&] { return !service->isRequestRunning(); }));
    // A stopped search is not treated as a failure: the one line it printed before the stop is
    // still counted and handed to the model.
    EXPECT_NE(script->recordedInputs()[1].find("Found 1 files"), std::string::npos);
}

} // namespace
