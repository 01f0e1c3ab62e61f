/*
 * Tests the two tools that ask the user before acting: one runs AppleScript source, the other
 * installs an app through Homebrew. Both work in two steps: execute checks the arguments and
 * returns a confirmation card, and executeAfterConfirmation does the work and returns plain text.
 * The AppleScript tests put a recording runner behind the tool. The install tests start shells
 * that find a fake brew through profile files in the home folder, then compare the arguments it
 * received with the name that was asked for. The home folder is thus shared state: the fake brew,
 * its profiles and the recorded arguments are written there.
 */
#include "agent/tools/AppTools.h"
#include "agent/tools/ToolTestSupport.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::tools;
using namespace orvanta::agent::tools::test;

namespace {

// Returns one preset outcome and records how it was called. The tests keep their own shared_ptr to
// it, so they can read the record after handing it to the tool. There is no lock: run writes from
// another thread, so read the fields after executeAfterConfirmation has returned.
class FakeAppleScript : public AppleScriptRunner {
  public:
    explicit FakeAppleScript(AppleScriptOutcome outcome) : m_outcome(std::move(outcome)) {}
    AppleScriptOutcome run(const QString& source) override {
        sources << source;
        // The application object lives on the main thread, so comparing with its thread tells
        // whether the call came from there.
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return m_outcome;
    }
    QStringList sources;
    // Starts as true so that a runner that was never called fails the check for running off the
    // main thread.
    bool onMainThread = true;

  private:
    AppleScriptOutcome m_outcome;
};

// Homebrew as the user's profile puts it on the path (bash and dash read .profile, zsh .zprofile, fish its
// config): a fake brew that records its arguments, each ended by a NUL, in the file brew-args.
void installFakeBrew(const QByteArray& body = "printf '%s\\0' \"$@\" > \"$HOME/brew-args\"\n"
                                              "echo \"==> Installing $3\"\necho 'warning: x' >&2\n") {
    // The default body echoes $3 because brew is called as install, --, name, which makes the name
    // the third argument. It also writes to both stdout and stderr, so that both sections of the
    // result text have something to show.
    const QString bin = QDir::homePath() + QStringLiteral("/brew-bin");
    writeScript(bin + QStringLiteral("/brew"), body);
    // $HOME stays unexpanded here and is resolved when the shell reads the file. The fake's folder
    // goes in front, so it wins over a brew found later on the path.
    for (const char* profile : {"/.profile", "/.zprofile"})
        writeBytes(QDir::homePath() + QLatin1String(profile), "PATH=\"$HOME/brew-bin:$PATH\"\n");
    // fish does not take the PATH=... form with colons; its path is a list, hence the separate
    // syntax.
    writeBytes(QDir::homePath() + QStringLiteral("/.config/fish/config.fish"), "set -gx PATH $HOME/brew-bin $PATH\n");
}

} // namespace

TEST(AppleScriptTool, AsksThenReportsWhatTheRunnerGives) {
    const QString script = QStringLiteral("tell application \"Music\" to play");
    AppleScriptTool tool(nullptr, std::make_shared<FakeAppleScript>(AppleScriptOutcome{}));
    EXPECT_EQ(tool.name(), QStringLiteral("apple_script"));

    // The text is the same valid script, but held in the shell command alternative: the tool goes
    // by the type of the arguments, not by their content.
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
    // ASSERT rather than EXPECT, because the following lines dereference the card and would crash
    // without one.
    ASSERT_TRUE(ask.richContent && ask.richContent->is<AgentRichContent::Confirmation>());
    EXPECT_EQ(ask.richContent->get<AgentRichContent::Confirmation>()->confirmation->message(),
              QStringLiteral("Allow this AppleScript to run?"));
    EXPECT_EQ(ask.richContent->get<AgentRichContent::Confirmation>()->confirmation->command(), script);
    EXPECT_TRUE(ask.isRetryable);
    // After confirmation there is no ToolResult to carry a status, so wrong arguments come back as
    // plain text.
    EXPECT_EQ(tool.executeAfterConfirmation(ToolCallArgs::TerminalRead{}, {}), QStringLiteral("Invalid arguments"));

    using Outcome = AppleScriptOutcome;
    // An outcome holds an optional error and an optional result. An error without code or message
    // falls back to -1 and a fixed text. A result without text and an outcome with neither part
    // both count as success, but with different wording.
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
        // A new runner for each case keeps its record to a single call, so the comparison below
        // also proves that the script ran exactly once and unchanged.
        const auto runner = std::make_shared<FakeAppleScript>(c.outcome);
        AppleScriptTool withRunner(nullptr, runner);
        // Called on the main thread, the script still runs elsewhere.
        EXPECT_EQ(withRunner.executeAfterConfirmation(ToolCallArgs::AppleScript{script}, {}),
                  QString::fromUtf8(c.text));
        EXPECT_EQ(runner->sources, QStringList{script});
        EXPECT_FALSE(runner->onMainThread);
    }
}

// No fake brew is set up here. If the lookup came first, these cases could end with the message
// about missing Homebrew instead of the refusal for their method.
TEST(AppInstallTool, RefusesOtherMethodsBeforeLookingForHomebrew) {
    AppInstallTool tool(nullptr, bash);
    using A = ToolCallArgs::AppInstall;
    // The download method with a source names that source in its refusal; without one it falls
    // through to the unknown method answer. Wrong arguments are the one case here that is not
    // retryable.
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
            // The method is checked again at this step, since the call carries its own arguments
            // and does not depend on an earlier execute.
            return tool.executeAfterConfirmation(A{QStringLiteral("vlc"), QStringLiteral("dl"), std::nullopt}, {});
        }),
        QStringLiteral("Only brew installation is supported"));
    EXPECT_EQ(offMain([&] { return tool.executeAfterConfirmation(ToolCallArgs::TerminalRead{}, {}); }),
              QStringLiteral("Invalid arguments"));
}

TEST(AppInstallTool, WithoutHomebrewTheUserIsToldHowToGetIt) {
    // Needs a home folder without the fake brew's profiles and a bash that finds no other brew on
    // its path.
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
    // A shell that fails to start is kept apart from one that runs and finds no brew: the first
    // throws, the second returns a failure result with instructions.
    EXPECT_THROW(
        offMain([&] {
            return tool.execute(ToolCallArgs::AppInstall{QStringLiteral("vlc"), std::nullopt, std::nullopt}, {});
        }),
        ToolError);
}

TEST(AppInstallTool, InstallsThroughTheShellRunnerAfterConfirmation) {
    installFakeBrew();
    const auto service = bareService();
    // The tool gets a raw pointer, so the service is declared first and is destroyed after the
    // tool.
    AppInstallTool tool(service.get(), bash);
    const QString name = QStringLiteral("it's an app");
    // A missing method means brew, so both rounds must give the same card.
    for (const auto& method : {std::optional<QString>(), std::optional(QStringLiteral("brew"))}) {
        const ToolResult r = offMain([&] {
            return tool.execute(ToolCallArgs::AppInstall{name, method, std::nullopt}, {});
        });
        EXPECT_EQ(r.status, ToolResultStatus::success);
        // The command shows the placeholder "$1" and not the name, which travels as a separate
        // argument. That is why the card needs a subject to show the name itself.
        EXPECT_EQ(r.content, QStringLiteral("Ready to install 'it's an app' via Homebrew:\n`brew install -- \"$1\"`\n"
                                            "Awaiting user confirmation."));
        ASSERT_TRUE(r.richContent && r.richContent->is<AgentRichContent::Confirmation>());
        const auto& card = r.richContent->get<AgentRichContent::Confirmation>()->confirmation;
        EXPECT_EQ(card->message(), QStringLiteral("Install it's an app using Homebrew?"));
        EXPECT_EQ(card->subject(), name) << "the card shows the name exactly";
        EXPECT_EQ(card->command(), QStringLiteral("brew install -- \"$1\""));
    }

    const QString result = offMain([&] {
        return tool.executeAfterConfirmation(ToolCallArgs::AppInstall{name, std::nullopt, std::nullopt}, {});
    });
    // The empty line before Errors comes from two newlines: the one echo printed, and the one that
    // separates the sections.
    EXPECT_EQ(result,
              QStringLiteral("Installation result:\nOutput:\n==> Installing it's an app\n\nErrors:\nwarning: x\n\n"
                             "Exit code: 0"));
    // The name reached brew as one word.
    EXPECT_EQ(readBytes(QDir::homePath() + QStringLiteral("/brew-args")), QByteArray("install\0--\0it's an app\0", 23));
}

TEST(AppInstallTool, TheNameReachesBrewAsOneArgumentWhateverTheLoginShell) {
    // This brew prints its arguments (each ended by a NUL) in base64, so that runs side by side tell them apart.
    installFakeBrew("printf '%s\\0' \"$@\" | base64 -w0; echo\n");
    const auto service = bareService();
    // Each would run `touch pwned` in the home folder, or reach brew as more than the one name, if a shell read it.
    const QString names[] = {
        QStringLiteral("it's an app"),
        QStringLiteral("x\\'; touch pwned #"), // in fish single quotes, \' is a quote
        QStringLiteral("x\\"),
        QStringLiteral("$(touch pwned)"),
        QStringLiteral("`touch pwned`"),
        QStringLiteral("(touch pwned)"), // fish's command substitution
        QStringLiteral("\"; touch pwned; echo \""),
        QStringLiteral("app\ntouch pwned"),
        QStringLiteral("a{b,c} *"),
        QStringLiteral("--cask"),
        QStringLiteral("-o pwned"),
        QStringLiteral("vlc") + QChar(0) + QStringLiteral("; touch pwned"),
    };
    // The fake encodes without line wrapping (-w0) and ends with echo, so the whole argument list
    // is one unbroken line that the group can capture.
    const QRegularExpression brewOutput(QStringLiteral("^Installation result:\nOutput:\n([A-Za-z0-9+/=]+)\n"));
    for (const QString& shell : installedShells()) {
        SCOPED_TRACE(shell.toStdString());
        AppInstallTool tool(service.get(), shell);
        // fish has no $1 and passes $argv[1] on as one word without quotes; the other shells need
        // the quotes to keep a name with spaces together.
        const ToolResult card = offMain([&] {
            return tool.execute(ToolCallArgs::AppInstall{QStringLiteral("vlc"), std::nullopt, std::nullopt}, {});
        });
        ASSERT_TRUE(card.richContent && card.richContent->is<AgentRichContent::Confirmation>());
        EXPECT_EQ(card.richContent->get<AgentRichContent::Confirmation>()->confirmation->command(),
                  shell.endsWith(QLatin1String("/fish")) ? QStringLiteral("brew install -- $argv[1]")
                                                         : QStringLiteral("brew install -- \"$1\""));

        // Declared after the tool on purpose: a future from std::async waits for its run when
        // destroyed, so the runs that use the tool by reference are over before it goes, even when
        // an ASSERT leaves the loop early.
        std::vector<std::future<QString>> results;
        for (const QString& name : names) {
            results.push_back(std::async(std::launch::async, [&tool, name] {
                return tool.executeAfterConfirmation(ToolCallArgs::AppInstall{name, std::nullopt, std::nullopt}, {});
            }));
        }
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(results.begin(), results.end(), [](const std::future<QString>& r) {
                // A zero wait only asks whether the run is done and does not block. The async
                // launch policy matters here: a deferred task would never report ready.
                return r.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        }));
        for (std::size_t i = 0; i < results.size(); ++i) {
            // Results were pushed in the order of the names, so the same index pairs them,
            // whichever run finished first.
            const QString& name = names[i];
            const QString result = results[i].get();
            SCOPED_TRACE(result.toStdString());
            if (name.contains(QChar(0))) {
                // A NUL would end the argument early: brew would get less than the card shows, so nothing runs.
                EXPECT_TRUE(result.startsWith(QLatin1String("Installation result:\nFailed to execute command: ")));
                continue;
            }
            const QRegularExpressionMatch match = brewOutput.match(result);
            ASSERT_TRUE(match.hasMatch());
            // The length 11 is given because the literal contains NULs and would otherwise be cut
            // at the first: install and its NUL make 8 bytes, -- and its NUL make 3. For --cask,
            // the bytes after these must be --cask and a NUL, so it arrived as a name after the
            // end of options.
            EXPECT_EQ(QByteArray::fromBase64(match.captured(1).toLatin1()),
                      QByteArray(QByteArray("install\0--\0", 11) + name.toUtf8() + '\0'));
            EXPECT_TRUE(result.endsWith(QLatin1String("\nExit code: 0")));
        }
        // Checked once all runs of this shell have ended, since a file created by any of them
        // would show up here.
        EXPECT_FALSE(QFile::exists(QDir::homePath() + QStringLiteral("/pwned")));
    }
}

TEST(AppInstallTool, TheShellRunsTheCommandTheCardShows) {
    // Stand-in shells that record what a login shell is given and succeed (so Homebrew is found).
    const auto service = bareService();
    const QString recorded = QDir::homePath() + QStringLiteral("/shell-args");
    // The tool picks its syntax by the shell's file name, so a plain script called fish is enough
    // to get the fish form.
    for (const char* name : {"bash", "fish"}) {
        SCOPED_TRACE(name);
        const QString shell = QDir::homePath() + QStringLiteral("/shells/") + QLatin1String(name);
        // What comes between the command text and the name: the shell's own name ($0), or the end of fish's options.
        const QByteArray nameSlot = QByteArrayView(name) == "fish" ? QByteArray("--") : QFile::encodeName(shell);
        // Records only calls whose first argument is -l. Each such call overwrites the file, so
        // what remains is from the last one, the confirmed run, even if the lookup was recorded
        // before it.
        writeScript(shell, "[ \"$1\" = -l ] && printf '%s\\0' \"$@\" > \"$HOME/shell-args\"\nexit 0\n");
        AppInstallTool tool(service.get(), shell);
        // The leading dash would be read as an option if the slot before the name were missing,
        // and the quote would show any quoting added on the way.
        const ToolCallArgs args = ToolCallArgs::AppInstall{QStringLiteral("-x'y"), std::nullopt, std::nullopt};
        const ToolResult card = offMain([&] { return tool.execute(args, {}); });
        ASSERT_TRUE(card.richContent && card.richContent->is<AgentRichContent::Confirmation>());
        const QString command = *card.richContent->get<AgentRichContent::Confirmation>()->confirmation->command();
        offMain([&] { return tool.executeAfterConfirmation(args, {}); });
        // Six arguments, each ended by a NUL, split into seven pieces, the last one empty. The
        // command is compared with the text taken from the card, so the two cannot drift apart
        // unnoticed.
        EXPECT_EQ(readBytes(recorded).split('\0'),
                  (QList<QByteArray>{"-l", "-i", "-c", command.toUtf8(), nameSlot, "-x'y", ""}));
    }
}
