#include "agent/tools/AppTools.h"
#include "agent/tools/ToolTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::tools;
using namespace orvanta::agent::tools::test;

namespace {

class FakeAppleScript : public AppleScriptRunner {
  public:
    explicit FakeAppleScript(AppleScriptOutcome outcome) : m_outcome(std::move(outcome)) {}
    AppleScriptOutcome run(const QString& source) override {
        sources << source;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return m_outcome;
    }
    QStringList sources;
    bool onMainThread = true;

  private:
    AppleScriptOutcome m_outcome;
};


// Homebrew as the user's profile puts it on the path: a fake brew that records its arguments.
void installFakeBrew() {
    const QString bin = QDir::homePath() + QStringLiteral("/brew-bin");
    writeScript(bin + QStringLiteral("/brew"),
                "printf '%s\\n' \"$@\" > \"$HOME/brew-args\"\necho \"==> Installing $2\"\necho 'warning: x' >&2\n");
    writeBytes(QDir::homePath() + QStringLiteral("/.profile"), "PATH=\"$HOME/brew-bin:$PATH\"\n");
}

} // namespace

TEST(AppleScriptTool, AsksThenReportsWhatTheRunnerGives) {
    const QString script = QStringLiteral("tell application \"Music\" to play");
    AppleScriptTool tool(nullptr, std::make_shared<FakeAppleScript>(AppleScriptOutcome{}));
    EXPECT_EQ(tool.name(), QStringLiteral("apple_script"));

    const ToolResult wrong = tool.execute(ToolCallArgs::ShellCommand{script}, {});
    EXPECT_EQ(wrong.status, ToolResultStatus::failure);
    EXPECT_EQ(
        wrong.content,
        QStringLiteral(
            R"(Invalid arguments for apple_script. Expected format: {"script": "the AppleScript source code to execute"})"));
    EXPECT_EQ(wrong.errorMessage, QStringLiteral(R"(Expected: {"script": "the AppleScript source code"})"));
    EXPECT_FALSE(wrong.isRetryable);

    const ToolResult ask = tool.execute(ToolCallArgs::AppleScript{script}, {});
    EXPECT_EQ(ask.status, ToolResultStatus::success);
    EXPECT_EQ(ask.content, QStringLiteral("AppleScript ready to execute:\n```applescript\n") + script +
                               QStringLiteral("\n```\nAwaiting user confirmation."));
    ASSERT_TRUE(ask.richContent && ask.richContent->is<AgentRichContent::Confirmation>());
    EXPECT_EQ(ask.richContent->get<AgentRichContent::Confirmation>()->confirmation->message(),
              QStringLiteral("Allow this AppleScript to run?"));
    EXPECT_EQ(ask.richContent->get<AgentRichContent::Confirmation>()->confirmation->command(), script);
    EXPECT_TRUE(ask.isRetryable);
    EXPECT_EQ(tool.executeAfterConfirmation(ToolCallArgs::TerminalRead{}, {}), QStringLiteral("Invalid arguments"));

    using Outcome = AppleScriptOutcome;
    const struct {
        Outcome outcome;
        const char* text;
    } cases[] = {
        {Outcome{Outcome::Error{QStringLiteral("Expected end of line but found identifier."), -2741}, std::nullopt},
         "AppleScript error (-2741): Expected end of line but found identifier."},
        {Outcome{Outcome::Error{std::nullopt, std::nullopt}, std::nullopt},
         "AppleScript error (-1): Unknown AppleScript error"},
        {Outcome{std::nullopt, Outcome::Result{QStringLiteral("42")}}, "42"},
        {Outcome{std::nullopt, Outcome::Result{std::nullopt}}, "Script executed successfully (no text output)."},
        {Outcome{}, "Script executed successfully."},
    };
    for (const auto& c : cases) {
        const auto runner = std::make_shared<FakeAppleScript>(c.outcome);
        AppleScriptTool withRunner(nullptr, runner);
        // Called on the main thread, the script still runs elsewhere.
        EXPECT_EQ(withRunner.executeAfterConfirmation(ToolCallArgs::AppleScript{script}, {}),
                  QString::fromUtf8(c.text));
        EXPECT_EQ(runner->sources, QStringList{script});
        EXPECT_FALSE(runner->onMainThread);
    }
}

TEST(AppInstallTool, RefusesOtherMethodsBeforeLookingForHomebrew) {
    AppInstallTool tool(nullptr, bash);
    using A = ToolCallArgs::AppInstall;
    const struct {
        ToolCallArgs args;
        const char* content;
        const char* error;
        bool retryable;
    } cases[] = {
        {ToolCallArgs::OpenURL{QStringLiteral("x")},
         R"(Invalid arguments for app_install. Expected format: {"name": "app name", "method": "(optional) 'brew' or 'download'", "source": "(optional) download URL"})",
         R"(Required: "name". Optional: "method", "source")", false},
        {A{QStringLiteral("vlc"), QStringLiteral("download"), QStringLiteral("https://example.com/vlc.deb")},
         "Download installation from https://example.com/vlc.deb is not yet supported. Please download manually from: "
         "https://example.com/vlc.deb",
         "Download method not implemented", true},
        {A{QStringLiteral("vlc"), QStringLiteral("download"), std::nullopt},
         "Cannot determine how to install 'vlc'. Try specifying a Homebrew formula name.",
         "Unknown installation method", true},
    };
    for (const auto& c : cases) {
        const ToolResult r = offMain([&] { return tool.execute(c.args, {}); });
        EXPECT_EQ(r.status, ToolResultStatus::failure);
        EXPECT_EQ(r.content, QString::fromUtf8(c.content));
        EXPECT_EQ(r.errorMessage, QString::fromUtf8(c.error));
        EXPECT_EQ(r.isRetryable, c.retryable);
        EXPECT_FALSE(r.metadata);
    }
    EXPECT_EQ(
        offMain([&] {
            return tool.executeAfterConfirmation(A{QStringLiteral("vlc"), QStringLiteral("dl"), std::nullopt}, {});
        }),
        QStringLiteral("Only brew installation is supported"));
    EXPECT_EQ(offMain([&] { return tool.executeAfterConfirmation(ToolCallArgs::TerminalRead{}, {}); }),
              QStringLiteral("Invalid arguments"));
}

TEST(AppInstallTool, WithoutHomebrewTheUserIsToldHowToGetIt) {
    AppInstallTool tool(nullptr, bash);
    const ToolResult r = offMain([&] {
        return tool.execute(ToolCallArgs::AppInstall{QStringLiteral("vlc"), std::nullopt, std::nullopt}, {});
    });
    EXPECT_EQ(r.status, ToolResultStatus::failure);
    EXPECT_EQ(r.content, QStringLiteral("Homebrew is not installed. Please install it first: https://brew.sh\n"
                                        "You can install it by running:\n```\n/bin/bash -c \"$(curl -fsSL "
                                        "https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh)\"\n```"));
    EXPECT_EQ(r.errorMessage, QStringLiteral("Homebrew not available"));
    EXPECT_TRUE(r.isRetryable);
    EXPECT_FALSE(r.richContent);
}

TEST(AppInstallTool, AShellThatCannotStartIsAnError) {
    AppInstallTool tool(nullptr, QStringLiteral("/nonexistent/shell"));
    EXPECT_THROW(
        offMain([&] {
            return tool.execute(ToolCallArgs::AppInstall{QStringLiteral("vlc"), std::nullopt, std::nullopt}, {});
        }),
        ToolError);
}

TEST(AppInstallTool, InstallsThroughTheShellRunnerAfterConfirmation) {
    installFakeBrew();
    const auto service = bareService();
    AppInstallTool tool(service.get(), bash);
    const QString name = QStringLiteral("it's an app");
    for (const auto& method : {std::optional<QString>(), std::optional(QStringLiteral("brew"))}) {
        const ToolResult r = offMain([&] {
            return tool.execute(ToolCallArgs::AppInstall{name, method, std::nullopt}, {});
        });
        EXPECT_EQ(r.status, ToolResultStatus::success);
        EXPECT_EQ(r.content, QStringLiteral("Ready to install 'it's an app' via Homebrew:\n`brew install 'it'\\''s an "
                                            "app'`\nAwaiting user confirmation."));
        ASSERT_TRUE(r.richContent && r.richContent->is<AgentRichContent::Confirmation>());
        const auto& card = r.richContent->get<AgentRichContent::Confirmation>()->confirmation;
        EXPECT_EQ(card->message(), QStringLiteral("Install it's an app using Homebrew?"));
        EXPECT_EQ(card->subject(), name) << "the card shows the name exactly";
        EXPECT_EQ(card->command(), QStringLiteral("brew install 'it'\\''s an app'"));
    }

    const QString result = offMain([&] {
        return tool.executeAfterConfirmation(ToolCallArgs::AppInstall{name, std::nullopt, std::nullopt}, {});
    });
    EXPECT_EQ(result,
              QStringLiteral("Installation result:\nOutput:\n==> Installing it's an app\n\nErrors:\nwarning: x\n\n"
                             "Exit code: 0"));
    // The name reached brew as one word.
    EXPECT_EQ(readBytes(QDir::homePath() + QStringLiteral("/brew-args")), QByteArray("install\nit's an app\n"));
}
