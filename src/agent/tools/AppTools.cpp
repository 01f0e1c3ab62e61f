/*
 * Two tools that act only after a confirmation: one hands a script to a runner, the other installs
 * a package through the login shell. In both, execute only checks the arguments and returns a card
 * with what would run, and executeAfterConfirmation does the work. The second step keeps nothing
 * from the first: it reads its arguments again, so it must get the same ones for the card to match
 * what happens. Bad arguments come back as result text, while an install check that cannot start
 * its shell throws.
 */
#include "agent/tools/AppTools.h"

#include "agent/tools/ChildProcess.h"
#include "agent/tools/ShellCommandTool.h"
#include "platform/Text.h"

#include <QDir>
#include <QThread>

namespace orvanta::agent::tools {

// MARK: apple_script

AppleScriptTool::AppleScriptTool(AgentService* agentService, std::shared_ptr<AppleScriptRunner> runner)
    : ToolBase(QStringLiteral("apple_script"), agentService), m_runner(std::move(runner)) {}

ToolResult AppleScriptTool::execute(const ToolCallArgs& args, std::stop_token) {
    const auto* script = args.get<ToolCallArgs::AppleScript>();
    if (!script)
        return failureResult(
            QStringLiteral(
                R"(Invalid arguments for apple_script. Expected format: {"script": "the AppleScript source code to execute"})"),
            QStringLiteral(R"(Expected: {"script": "the AppleScript source code"})"), false);
    // Only the first 100 graphemes go to the log call; the card below gets the whole script.
    toolInfo("AppleScript requested: %s...", {secret(platform::graphemePrefix(script->script, 100))});
    return confirmationResult(QStringLiteral("AppleScript ready to execute:\n```applescript\n") + script->script +
                                  QStringLiteral("\n```"),
                              QStringLiteral("Allow this AppleScript to run?"), script->script);
}

QString AppleScriptTool::executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) {
    const auto* script = args.get<ToolCallArgs::AppleScript>();
    if (!script)
        return QStringLiteral("Invalid arguments");
    // The last point at which a stop has an effect: the token is not passed on, so a script that
    // has begun runs to its end.
    if (stop.stop_requested())
        return stoppedBeforeActing;
    return runAppleScript(script->script);
}

QString AppleScriptTool::runAppleScript(const QString& source) {
    if (!m_runner)
        return QStringLiteral("Script executed successfully.");
    // Scripts may wait on other applications: never on the main thread.
    AppleScriptOutcome outcome;
    // On the main thread the script gets a thread of its own, and the join still blocks the caller
    // until it ends. That join is also what keeps the captured references to outcome and source
    // valid. From another thread, or when no application object exists, the runner is called
    // directly.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        std::thread worker([&] { outcome = m_runner->run(source); });
        worker.join();
    } else {
        outcome = m_runner->run(source);
    }
    // An error wins over a result when the runner sets both. One with neither number nor message
    // reads "AppleScript error (-1): Unknown AppleScript error".
    if (outcome.error)
        return QStringLiteral("AppleScript error (") + QString::number(outcome.error->number.value_or(-1)) +
               QStringLiteral("): ") + outcome.error->message.value_or(QStringLiteral("Unknown AppleScript error"));
    if (outcome.result)
        return outcome.result->stringValue.value_or(QStringLiteral("Script executed successfully (no text output)."));
    return QStringLiteral("Script executed successfully.");
}

// MARK: app_install

namespace {

const QString noHomebrewMessage =
    QStringLiteral("Homebrew is not installed. Please install it first: https://brew.sh\n"
                   "You can install it by running:\n"
                   "```\n"
                   "/bin/bash -c \"$(curl -fsSL https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh)\"\n"
                   "```");

// A missing method counts as brew, even when a source is given; the source matters only for a
// method that is not brew. The comparison at the callers is exact, so "Brew" is refused.
QString methodOf(const ToolCallArgs::AppInstall& a) {
    return a.method.value_or(QStringLiteral("brew"));
}

} // namespace

AppInstallTool::AppInstallTool(AgentService* agentService, QString shellPath)
    : ToolBase(QStringLiteral("app_install"), agentService), m_shellPath(std::move(shellPath)) {
    // Resolved once, so that the Homebrew check, the syntax of the command text and the install
    // itself all use the same shell.
    if (m_shellPath.isEmpty())
        m_shellPath = userLoginShell();
}

QString AppInstallTool::installCommand(const QString& shellPath) {
    // "--": a name that starts with "-" is no option of brew's.
    return QStringLiteral("brew install -- ") + shellArgument(shellDialectOf(shellPath), 1);
}

ToolResult AppInstallTool::execute(const ToolCallArgs& args, std::stop_token stop) {
    const auto* install = args.get<ToolCallArgs::AppInstall>();
    if (!install)
        return failureResult(
            QStringLiteral(
                R"(Invalid arguments for app_install. Expected format: {"name": "app name", "method": "(optional) 'brew' or 'download'", "source": "(optional) download URL"})"),
            QStringLiteral(R"(Required: "name". Optional: "method", "source")"), false);
    toolInfo("App install requested: %s, method: %s, source: %s",
             {secret(install->name), install->method.value_or(QStringLiteral("auto")),
              secret(install->source.value_or(QStringLiteral("none")))});

    // Refused before any process is started; a source only changes which message is returned.
    if (methodOf(*install) != QLatin1String("brew")) {
        if (install->source)
            return failureResult(QStringLiteral("Download installation from ") + *install->source +
                                     QStringLiteral(" is not yet supported. Please download manually from: ") +
                                     *install->source,
                                 QStringLiteral("Download method not implemented"), true);
        return failureResult(QStringLiteral("Cannot determine how to install '") + install->name +
                                 QStringLiteral("'. Try specifying a Homebrew formula name."),
                             QStringLiteral("Unknown installation method"), true);
    }

    // A login shell, so that the user's profile can put Homebrew on the path.
    QString launchError;
    // Asks the shell through the exit status of which: 0 means brew was found on the path that the
    // profile set up.
    std::unique_ptr<ChildProcess> check = ChildProcess::start(
        {m_shellPath, {QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("which brew")}, QString(), true},
        &launchError);
    if (!check)
        throw ToolError(launchError.toStdString());
    // With default options there is no deadline: this waits until the shell has exited and both
    // pipes are closed, or until a stop kills its process group. The output is read and dropped,
    // so a talkative profile cannot block on a full pipe.
    check->pump({}, stop);
    check->reap();
    if (check->exitStatus() != 0)
        return failureResult(noHomebrewMessage, QStringLiteral("Homebrew not available"), true);

    // The card shows the command with its argument placeholder, not the name filled in, which is
    // why the name is also handed over separately.
    const QString command = installCommand(m_shellPath);
    return confirmationResult(QStringLiteral("Ready to install '") + install->name +
                                  QStringLiteral("' via Homebrew:\n`") + command + QLatin1Char('`'),
                              QStringLiteral("Install ") + install->name + QStringLiteral(" using Homebrew?"), command,
                              std::nullopt, install->name);
}

// Checks the method again but not whether Homebrew is there; if it has gone since the card was
// shown, only the command's own output tells.
QString AppInstallTool::executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) {
    const auto* install = args.get<ToolCallArgs::AppInstall>();
    if (!install)
        return QStringLiteral("Invalid arguments");
    if (methodOf(*install) != QLatin1String("brew"))
        return QStringLiteral("Only brew installation is supported");
    // A runner made for this one call, with the shell path the card's command was written for. The
    // name travels as the first argument after the command text, so quotes or spaces in it are not
    // read as shell syntax. The stop token goes along to the runner.
    ShellCommandTool runner(&m_service.serviceOrShared(), m_shellPath);
    return QStringLiteral("Installation result:\n") +
           runner.runCommandWithArguments(installCommand(m_shellPath), {install->name}, nullptr, std::nullopt, stop);
}

} // namespace orvanta::agent::tools
