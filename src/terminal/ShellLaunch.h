#pragma once
// Everything a pane needs to start the user's shell with shell integration: the account (name, home, login
// shell), the shell's environment, the generated start-up files that make zsh and bash report their working
// directory (OSC 7) and each command's text, output and exit status (OSC 133), and the start script.
//
// Per pane: a start script "/tmp/orvanta_XXXXXXXX_startup" and a private folder
// "/tmp/orvanta_orvanta_XXXXXXXX" (created exclusively, mode 0700) holding ".zshrc" or ".bashrc". Both go
// when the shell ends or its widget is destroyed.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvanta::terminal {

namespace emulator {
class TerminalEmulatorView;
}

struct UserAccount {
    QString userName;
    QString homeDirectory;
    std::optional<QString> loginShell; // nothing when the account names none
};

using UserAccountProvider = std::function<UserAccount()>;

// The current user's account from the current provider (the password database unless a test set another).
UserAccount currentUserAccount();
// Replaces the provider; an empty function restores the system one. Returns the previous provider.
UserAccountProvider setUserAccountProvider(UserAccountProvider provider);
// The password database's record of the real user id; home "/home/<name>" when it names none.
UserAccount systemUserAccount();

enum class ShellKind { zsh, bash, other };
// By the shell's path: one containing "zsh" is zsh, else one containing "bash" is bash.
ShellKind shellKindOf(const QString& shellPath);

// SHELL from the inherited environment, else the account's login shell, else "/bin/bash".
QString shellPathFor(const QProcessEnvironment& inherited, const UserAccount& account);

// `text` as one single-quoted word of POSIX shell code.
QString shellQuoted(const QString& text);

// The history file of a shell kind in `home` (empty for other shells).
QString historyFilePath(ShellKind kind, const QString& home);

// The generated start-up files, the start script and the shell's environment.
QString zshStartupFileText(const QString& home);
QString bashStartupFileText(const QString& home);
// `rcFile` is the bash start-up file to start bash with; empty when bash starts without integration.
QString startScriptText(const QString& home, const QString& shell, ShellKind kind, const QString& rcFile);
// The shell's program and arguments, as the start script runs them.
QStringList shellCommandLine(const QString& shell, ShellKind kind, const QString& rcFile);

struct ShellEnvironmentOptions {
    QString zdotdir; // set ZDOTDIR to this (zsh with its start-up file written)
};
QProcessEnvironment shellEnvironment(const QProcessEnvironment& inherited, const UserAccount& account,
                                     const QString& shellPath, const ShellEnvironmentOptions& options = {});

// A pane's generated files. Removing is idempotent; destruction removes what is left.
class ShellStartupFiles {
  public:
    // A fresh tag ("orvanta_" + 8 upper-case hexadecimal digits of a new UUID) and the names derived from it.
    ShellStartupFiles();
    ~ShellStartupFiles();
    ShellStartupFiles(const ShellStartupFiles&) = delete;
    ShellStartupFiles& operator=(const ShellStartupFiles&) = delete;

    QString tag() const { return m_tag; }
    QString folder() const { return m_folder; }          // "/tmp/orvanta_" + tag
    QString startScriptPath() const { return m_script; } // "/tmp/" + tag + "_startup"

    // Creates the folder, only if nothing exists at its path, with mode 0700.
    bool createFolder(QString* error);
    // Writes a file into the folder atomically.
    bool writeFile(const QString& name, const QString& text, QString* error);
    // Writes the start script atomically with mode 0755.
    bool writeStartScript(const QString& text, QString* error);

    void remove();

  private:
    QString m_tag;
    QString m_folder;
    QString m_script;
    bool m_ownsFolder = false;
    bool m_ownsScript = false;
};

// Runs "/bin/kill" "-9" with `pid` in decimal and waits for it; false (with the reason) when it could not run.
// Safe on any thread.
bool runKill9(qint64 pid, QString* error);

// Creates `path` empty with mode 0600 when nothing exists there; an existing file is left as it is.
bool createHistoryFileIfMissing(const QString& path);

// What to start for one pane, with its files written.
struct ShellLaunch {
    QString program;
    QStringList arguments;
    QStringList environment;
    QString workingDirectory; // empty: the start script changes to the home folder itself
    QString shellPath;
    ShellKind kind = ShellKind::other;
    bool integrated = false; // the start-up file was written and will be read
    std::shared_ptr<ShellStartupFiles> files;
    QStringList shellCommand; // what the start script runs, program first
    QString homeDirectory;
};

// The same launch without the start script: the shell itself, by argument vector, in the home folder.
ShellLaunch directShellLaunch(const ShellLaunch& launch);

// Starts the launch's program in the view's terminal. When the start script cannot be run (a /tmp mounted
// noexec), the shell is started directly instead. False when nothing could be started.
bool startShell(emulator::TerminalEmulatorView& view, const ShellLaunch& launch);

// Writes the start-up files (into `files`, or a fresh set) and the start script for the account and the
// inherited environment, and returns how to start the shell. Problems with files are logged; the shell starts
// regardless, without integration when its start-up file could not be written.
ShellLaunch prepareShellLaunch(const UserAccount& account, const QProcessEnvironment& inherited,
                               std::shared_ptr<ShellStartupFiles> files = nullptr);

} // namespace orvanta::terminal
