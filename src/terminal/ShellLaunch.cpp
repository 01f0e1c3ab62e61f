/*
 * Prepares and starts the interactive shell of a terminal. prepareShellLaunch chooses the shell,
 * writes a start-up file whose hooks report the folder, each command line and its exit status as
 * escape sequences, builds the environment and writes a script that execs the shell. Each step has
 * a fallback: without the start-up file the shell runs without hooks, and without the script it is
 * started directly, which startShell also tries when the script does not run. ShellStartupFiles
 * owns what is written under /tmp and deletes it when it is destroyed or the application goes.
 */
#include "terminal/ShellLaunch.h"

#include "platform/Logging.h"
#include "terminal/emulator/TerminalEmulatorView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvanta::terminal {

namespace {
std::mutex providerMutex;
// Built on first use, so a provider can be set even while other statics are being initialised.
// Callers hold providerMutex.
UserAccountProvider& providerSlot() {
    static UserAccountProvider provider;
    return provider;
}

QString joinLines(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}
} // namespace

UserAccount currentUserAccount() {
    UserAccountProvider provider;
    {
        // Only the copy is made under the lock. Called with the lock held, a provider that itself
        // sets or asks for the account would deadlock, as the mutex is not recursive.
        std::lock_guard lock(providerMutex);
        provider = providerSlot();
    }
    return provider ? provider() : systemUserAccount();
}

// Hands back the provider it replaces, so that a caller can restore it later; an empty one brings
// back the system's account.
UserAccountProvider setUserAccountProvider(UserAccountProvider provider) {
    std::lock_guard lock(providerMutex);
    return std::exchange(providerSlot(), std::move(provider));
}

UserAccount systemUserAccount() {
    UserAccount account;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit.
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(size_t(size), '\0');
    passwd record{};
    passwd* result = nullptr;
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves result null, so
    // both are checked. The record's strings point into buffer and are copied out before it goes.
    if (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &result) == 0 && result) {
        account.userName = QString::fromLocal8Bit(result->pw_name);
        account.homeDirectory = QString::fromLocal8Bit(result->pw_dir);
        // An empty shell field leaves loginShell unset, so that shellPathFor can fall back to
        // /bin/bash.
        if (result->pw_shell && *result->pw_shell)
            account.loginShell = QString::fromLocal8Bit(result->pw_shell);
    } else {
        account.userName = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    }
    if (account.homeDirectory.isEmpty())
        account.homeDirectory = QStringLiteral("/home/") + account.userName;
    return account;
}

// The whole path is searched, so a name with a suffix such as /usr/bin/zsh-static still counts as
// zsh. What is neither zsh nor bash gets no hooks and no history settings.
ShellKind shellKindOf(const QString& shellPath) {
    if (shellPath.contains(QLatin1String("zsh")))
        return ShellKind::zsh;
    if (shellPath.contains(QLatin1String("bash")))
        return ShellKind::bash;
    return ShellKind::other;
}

QString shellPathFor(const QProcessEnvironment& inherited, const UserAccount& account) {
    if (inherited.contains(QStringLiteral("SHELL")))
        return inherited.value(QStringLiteral("SHELL"));
    return account.loginShell.value_or(QStringLiteral("/bin/bash"));
}

// Inside single quotes a shell expands nothing, so only the single quote needs care: close,
// escaped quote, reopen. The text it's becomes 'it'\''s'.
QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString historyFilePath(ShellKind kind, const QString& home) {
    switch (kind) {
    case ShellKind::zsh:
        return home + QStringLiteral("/.zsh_history");
    case ShellKind::bash:
        return home + QStringLiteral("/.bash_history");
    case ShellKind::other:
        break;
    }
    return {};
}

// zsh finds this text as .zshrc through ZDOTDIR and then no longer looks in the home folder for
// the user's own files. They are therefore sourced here, in the order a login shell reads them,
// and last, so that their settings win over the history options above them.
QString zshStartupFileText(const QString& home) {
    // The test in front keeps a missing file from printing an error: [[ -f '/home/u/.zshrc' ]] &&
    // source '/home/u/.zshrc'.
    auto sourceIfPresent = [&](const char* name) -> QString {
        const QString path = shellQuoted(home + QLatin1Char('/') + QLatin1String(name));
        return QStringLiteral("[[ -f ") + path + QStringLiteral(" ]] && source ") + path;
    };
    // Backslashes pass through two readers. The C++ literal \\033 reaches the file as \033, which
    // the shell's printf turns into the escape character. The hook for A is added before the one
    // for D, so A goes out first at each prompt.
    return joinLines({
        QStringLiteral("function osc7_pwd() {"),
        QStringLiteral("    printf '\\e]7;%s\\e\\\\' \"$(pwd)\""),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("function chpwd() {"),
        QStringLiteral("    osc7_pwd"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("# OSC 133 Shell Integration"),
        QStringLiteral("autoload -Uz add-zsh-hook"),
        QString(),
        QStringLiteral("__osc133_cmd_start() {"),
        QStringLiteral("    printf \"\\033]133;A\\007\""),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("__osc133_preexec() {"),
        QStringLiteral("    printf \"\\033]133;L;%s\\007\" \"$1\""),
        QStringLiteral("    printf \"\\033]133;C\\007\""),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("__osc133_precmd() {"),
        QStringLiteral("    printf \"\\033]133;D;%s\\007\" \"$?\""),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("add-zsh-hook precmd __osc133_cmd_start"),
        QStringLiteral("add-zsh-hook preexec __osc133_preexec"),
        QStringLiteral("add-zsh-hook precmd __osc133_precmd"),
        QString(),
        QStringLiteral("osc7_pwd"),
        QString(),
        QStringLiteral("export HISTFILE=") + shellQuoted(historyFilePath(ShellKind::zsh, home)),
        QStringLiteral("export HISTSIZE=10000"),
        QStringLiteral("export SAVEHIST=10000"),
        QStringLiteral("setopt SHARE_HISTORY"),
        QStringLiteral("setopt HIST_VERIFY"),
        QStringLiteral("setopt HIST_IGNORE_DUPS"),
        QStringLiteral("setopt HIST_IGNORE_ALL_DUPS"),
        QStringLiteral("setopt HIST_SAVE_NO_DUPS"),
        QStringLiteral("setopt HIST_IGNORE_SPACE"),
        QStringLiteral("setopt APPEND_HISTORY"),
        QStringLiteral("setopt INC_APPEND_HISTORY"),
        QString(),
        sourceIfPresent(".zshenv"),
        sourceIfPresent(".zprofile"),
        sourceIfPresent(".zshrc"),
        sourceIfPresent(".zlogin"),
    });
}

// Two shell variables carry the state. __osc133_prompt_ready sets __osc133_at_prompt as the last
// prompt command; the first DEBUG trap after it clears it and reports L and C, so the later
// commands of the same line stay silent. The history line is used only when its number equals
// HISTCMD and it contains the command about to run, since HISTCONTROL may have kept the line out.
// The pattern splits "   42  ls -l" into 42 and "ls -l".
QString bashStartupFileText(const QString& home) {
    // __osc133_precmd stands first in PROMPT_COMMAND because anything run before it would replace
    // the status in $?. The user's own prompt commands go in the middle, as array elements from
    // bash 5.1 on and as joined lines before that. PS0 sets __osc133_line_read inside an array
    // subscript, which bash evaluates in the shell itself; a command substitution would set it in
    // a subshell and lose it. The expansion shows nothing.
    auto path = [&](const char* name) { return shellQuoted(home + QLatin1Char('/') + QLatin1String(name)); };
    // Read with --rcfile by an interactive bash: it first reads what a login shell reads, then installs the
    // hooks, so that the user's files cannot undo them. The command start is reported once per command line,
    // from the first DEBUG trap after a prompt, with the line as the history keeps it.
    return joinLines({
        QStringLiteral("export HISTFILE=") + shellQuoted(historyFilePath(ShellKind::bash, home)),
        QStringLiteral("export HISTSIZE=10000"),
        QStringLiteral("export HISTFILESIZE=20000"),
        QStringLiteral("export HISTCONTROL=ignoredups:erasedups"),
        QStringLiteral("shopt -s histappend"),
        QStringLiteral("shopt -s cmdhist"),
        QString(),
        QStringLiteral("# What a login shell reads"),
        QStringLiteral("[[ -f /etc/profile ]] && source /etc/profile"),
        QStringLiteral("if [[ -f ") + path(".bash_profile") + QStringLiteral(" ]]; then"),
        QStringLiteral("    source ") + path(".bash_profile"),
        QStringLiteral("elif [[ -f ") + path(".bash_login") + QStringLiteral(" ]]; then"),
        QStringLiteral("    source ") + path(".bash_login"),
        QStringLiteral("elif [[ -f ") + path(".profile") + QStringLiteral(" ]]; then"),
        QStringLiteral("    source ") + path(".profile"),
        QStringLiteral("fi"),
        QString(),
        QStringLiteral("function osc7_pwd() {"),
        QStringLiteral("    printf '\\e]7;%s\\e\\\\' \"$PWD\""),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("# OSC 133 Shell Integration"),
        QStringLiteral("__osc133_prompt_start() {"),
        QStringLiteral("    printf \"\\033]133;A\\007\""),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("__osc133_history_pattern='^[[:space:]]*([0-9]+)[*[:space:]][[:space:]](.*)$'"),
        QString(),
        QStringLiteral("__osc133_precmd() {"),
        QStringLiteral("    local ret=\"$?\" line"),
        QStringLiteral("    # A line that ran only in a subshell had no DEBUG trap here: its start is told now."),
        QStringLiteral("    if [[ -n \"${__osc133_line_read-}\" && -n \"${__osc133_at_prompt-}\" ]]; then"),
        QStringLiteral("        line=$(HISTTIMEFORMAT= builtin history 1)"),
        QStringLiteral("        if [[ $line =~ $__osc133_history_pattern ]]; then"),
        QStringLiteral("            printf \"\\033]133;L;%s\\007\" \"${BASH_REMATCH[2]}\""),
        QStringLiteral("            printf \"\\033]133;C\\007\""),
        QStringLiteral("        fi"),
        QStringLiteral("    fi"),
        QStringLiteral("    __osc133_at_prompt="),
        QStringLiteral("    __osc133_line_read="),
        QStringLiteral("    printf \"\\033]133;D;%s\\007\" \"$ret\""),
        QStringLiteral("    osc7_pwd"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("# Last at every prompt: the next command line is the user's."),
        QStringLiteral("__osc133_prompt_ready() {"),
        QStringLiteral("    __osc133_at_prompt=1"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral(
            "# The first DEBUG trap after a prompt starts the command, with its line as the history keeps it"),
        QStringLiteral("# (the simple command about to run when the history has no such line)."),
        QStringLiteral("__osc133_preexec() {"),
        QStringLiteral("    [[ -n \"${__osc133_at_prompt-}\" ]] || return 0"),
        QStringLiteral("    [[ -z \"${COMP_LINE-}\" && -z \"${READLINE_POINT-}\" ]] || return 0"),
        QStringLiteral("    case \"$BASH_COMMAND\" in __osc133_*) return 0 ;; esac"),
        QStringLiteral("    __osc133_at_prompt="),
        QStringLiteral("    local command=\"$BASH_COMMAND\" line"),
        QStringLiteral("    line=$(HISTTIMEFORMAT= builtin history 1)"),
        QStringLiteral("    if [[ $line =~ $__osc133_history_pattern ]] && (( BASH_REMATCH[1] == HISTCMD )) &&"),
        QStringLiteral("        [[ ${BASH_REMATCH[2]} == *\"$BASH_COMMAND\"* ]]; then"),
        QStringLiteral("        command=${BASH_REMATCH[2]}"),
        QStringLiteral("    fi"),
        QStringLiteral("    printf \"\\033]133;L;%s\\007\" \"$command\""),
        QStringLiteral("    printf \"\\033]133;C\\007\""),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("if (( BASH_VERSINFO[0] > 5 || (BASH_VERSINFO[0] == 5 && BASH_VERSINFO[1] >= 1) )); then"),
        QStringLiteral("    PROMPT_COMMAND=(__osc133_precmd __osc133_prompt_start "
                       "${PROMPT_COMMAND[@]+\"${PROMPT_COMMAND[@]}\"} __osc133_prompt_ready)"),
        QStringLiteral("else"),
        QStringLiteral("    PROMPT_COMMAND=\"__osc133_precmd\"$'\\n'\"__osc133_prompt_start\"$'\\n'"
                       "\"${PROMPT_COMMAND:+$PROMPT_COMMAND$'\\n'}__osc133_prompt_ready\""),
        QStringLiteral("fi"),
        QStringLiteral("# Shown once for every command line read (never for an empty one): notes that a line runs."),
        QStringLiteral("PS0=\"${PS0-}\"'${__osc133_ignored[__osc133_line_read=1]-}'"),
        QStringLiteral("trap '__osc133_preexec' DEBUG"),
        QString(),
        QStringLiteral("osc7_pwd"),
    });
}

QStringList shellCommandLine(const QString& shell, ShellKind kind, const QString& rcFile) {
    // bash reads --rcfile only when it is interactive and not a login shell, hence -i and not -il;
    // the file itself sources the login files. Long options must come before the short ones.
    if (kind == ShellKind::bash && !rcFile.isEmpty())
        return {shell, QStringLiteral("--rcfile"), rcFile, QStringLiteral("-i")};
    return {shell, QStringLiteral("-il")};
}

// exec puts the shell in the place of the script's process, so it keeps the process id that was
// started. A failed cd does not stop the script; the shell then starts in the folder the script
// was in.
QString startScriptText(const QString& home, const QString& shell, ShellKind kind, const QString& rcFile) {
    QStringList words;
    // Options stay bare and the other words are quoted, which gives for example exec '/bin/bash'
    // --rcfile '/tmp/x/.bashrc' -i.
    for (const QString& word : shellCommandLine(shell, kind, rcFile))
        words << (word.startsWith(QLatin1Char('-')) ? word : shellQuoted(word));
    return joinLines({QStringLiteral("#!/bin/bash"), QStringLiteral("cd ") + shellQuoted(home),
                      QStringLiteral("exec ") + words.join(QLatin1Char(' '))});
}

QProcessEnvironment shellEnvironment(const QProcessEnvironment& inherited, const UserAccount& account,
                                     const QString& shellPath, const ShellEnvironmentOptions& options) {
    // Starts from everything inherited, so a variable not named below passes through unchanged.
    QProcessEnvironment env = inherited;
    const QString& home = account.homeDirectory;
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    env.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    env.insert(QStringLiteral("TERM_PROGRAM"), QStringLiteral("Orvanta"));
    env.insert(QStringLiteral("TERM_PROGRAM_VERSION"), QStringLiteral(ORVANTA_VERSION));
    env.insert(QStringLiteral("INSIDE_EMACS"), QStringLiteral("true"));
    env.insert(QStringLiteral("TERM_PROGRAM_SILENCE_TTY_ERROR"), QStringLiteral("1"));
    // An inherited LANG is kept; the UTF-8 locale is only for an environment that has none.
    env.insert(QStringLiteral("LANG"), inherited.value(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")));
    env.insert(QStringLiteral("COMMAND_MODE"), QStringLiteral("unix2003"));
    if (!inherited.contains(QStringLiteral("PATH")))
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
    env.insert(QStringLiteral("HOME"), home);
    if (QFileInfo::exists(home + QStringLiteral("/.oh-my-zsh")))
        env.insert(QStringLiteral("ZSH"), home + QStringLiteral("/.oh-my-zsh"));

    // One level deeper than the inherited shell: "2" gives "3". A missing or non-numeric value
    // gives "1", and so does the largest qint64, where adding one would overflow.
    bool ok = false;
    const qint64 level = inherited.value(QStringLiteral("SHLVL")).toLongLong(&ok);
    env.insert(QStringLiteral("SHLVL"),
               ok && level < std::numeric_limits<qint64>::max() ? QString::number(level + 1) : QStringLiteral("1"));
    // Agrees with the folder the shell is started in, which is the home folder by way of the
    // script or of directShellLaunch.
    env.insert(QStringLiteral("PWD"), home);
    env.insert(QStringLiteral("OLDPWD"), home);
    env.insert(QStringLiteral("LOGNAME"), account.userName);
    env.insert(QStringLiteral("USER"), account.userName);

    const ShellKind kind = shellKindOf(shellPath);
    // The same values as in the start-up files. Set here as well, they hold even when the start-up
    // file could not be written.
    if (kind != ShellKind::other) {
        env.insert(QStringLiteral("HISTFILE"), historyFilePath(kind, home));
        env.insert(QStringLiteral("HISTSIZE"), QStringLiteral("10000"));
        if (kind == ShellKind::zsh)
            env.insert(QStringLiteral("SAVEHIST"), QStringLiteral("10000"));
        else
            env.insert(QStringLiteral("HISTFILESIZE"), QStringLiteral("20000"));
    }
    // zdotdir is empty when the start-up file was not written. ZDOTDIR then stays as inherited,
    // and zsh reads the user's files by itself.
    if (kind == ShellKind::zsh && !options.zdotdir.isEmpty())
        env.insert(QStringLiteral("ZDOTDIR"), options.zdotdir);
    return env;
}

// Runs /bin/kill and waits for it. True says that the program was started and collected, not that
// the signal arrived, as its exit status is not looked at.
bool runKill9(qint64 pid, QString* error) {
    std::string number = std::to_string(pid);
    char program[] = "/bin/kill";
    char signal[] = "-9";
    char* argv[] = {program, signal, number.data(), nullptr};
    pid_t child = -1;
    // posix_spawn returns the error number rather than setting errno, so failure is what strerror
    // gets.
    const int failure = posix_spawn(&child, program, nullptr, nullptr, argv, environ);
    if (failure != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }
    // Collects the child so that it does not stay a zombie; a signal that interrupts the wait only
    // starts it again.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}

bool createHistoryFileIfMissing(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the check and the creation one step, so a history that already exists is
    // neither opened nor changed, and EEXIST counts as success. Mode 0600 keeps a new history
    // readable by its owner alone.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST;
    ::close(fd);
    return true;
}

namespace {
QString newTag() {
    // Without braces the first eight characters are all hexadecimal digits, giving a tag like
    // orvanta_1A2B3C4D.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QStringLiteral("orvanta_") + uuid.left(8);
}

// The sets alive now. When the application goes, its shells lose their terminal and end with it, and the
// files of those that were never reported ended go as well.
std::set<ShellStartupFiles*>& liveFiles() {
    // Holds plain pointers: the constructor enters a set and the destructor takes it out, so no
    // entry outlives its object. No lock guards it, so the sets must be created and destroyed on
    // one thread.
    static std::set<ShellStartupFiles*> files;
    return files;
}

void removeLeftoverFiles() {
    // remove leaves the set of live files as it is, so the loop's iterator stays valid. A
    // destructor that runs later finds nothing left to delete.
    for (ShellStartupFiles* files : liveFiles())
        files->remove();
}
} // namespace

// Only chooses names; nothing is written yet. With the tag orvanta_1A2B3C4D the folder is
// /tmp/orvanta_orvanta_1A2B3C4D and the script /tmp/orvanta_1A2B3C4D_startup.
ShellStartupFiles::ShellStartupFiles() : m_tag(newTag()) {
    m_folder = QStringLiteral("/tmp/orvanta_") + m_tag;
    m_script = QStringLiteral("/tmp/") + m_tag + QStringLiteral("_startup");
    // The static's initialiser runs once, so the clean-up is registered a single time however many
    // sets are made.
    static const bool cleanupInstalled = [] {
        qAddPostRoutine(removeLeftoverFiles);
        return true;
    }();
    Q_UNUSED(cleanupInstalled);
    liveFiles().insert(this);
}

ShellStartupFiles::~ShellStartupFiles() {
    liveFiles().erase(this);
    remove();
}

bool ShellStartupFiles::createFolder(QString* error) {
    // Exclusive: a folder that someone else made at this name is never used.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray native = QFile::encodeName(m_folder);
        // mkdir fails on a name that exists, whatever it is, so success means that the folder is
        // new and ours. The umask can take bits from the mode given to mkdir; the chmod then sets
        // exactly 0700.
        if (::mkdir(native.constData(), 0700) == 0) {
            ::chmod(native.constData(), 0700);
            m_ownsFolder = true;
            return true;
        }
        const int failure = errno;
        // Only a taken name is worth another try; any other failure, such as a full disk, would
        // meet the next name too.
        if (failure != EEXIST) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(failure));
            return false;
        }
        m_tag = newTag();
        m_folder = QStringLiteral("/tmp/orvanta_") + m_tag;
        // A script already written keeps its path, or remove would look for it under the new name
        // and leave the old file behind.
        if (!m_ownsScript)
            m_script = QStringLiteral("/tmp/") + m_tag + QStringLiteral("_startup");
    }
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(EEXIST));
    return false;
}

bool ShellStartupFiles::writeFile(const QString& name, const QString& text, QString* error) {
    // QSaveFile writes to a temporary file and renames it on commit, so a shell never reads a
    // half-written start-up file.
    QSaveFile file(m_folder + QLatin1Char('/') + name);
    // Ownership is tested first, so nothing is opened in a folder that createFolder did not make.
    // The file has no error of its own in that case, hence the separate text below.
    if (!m_ownsFolder || !file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = m_ownsFolder ? file.errorString() : QStringLiteral("The start-up folder does not exist");
        return false;
    }
    return true;
}

bool ShellStartupFiles::writeStartScript(const QString& text, QString* error) {
    QSaveFile file(m_script);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Set before the permissions are changed: if that step fails, the script is on disk all the
    // same and remove must delete it.
    m_ownsScript = true;
    // Mode 0755. The execute bit is needed because the script itself is the program that gets
    // started.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    if (!QFile::setPermissions(m_script, mode)) {
        if (error)
            *error = QStringLiteral("Could not make the start script executable");
        return false;
    }
    return true;
}

// Deletes only what the flags say was made here, so something else at one of these names is left
// alone. Clearing the flags makes a second call do nothing.
void ShellStartupFiles::remove() {
    if (m_ownsScript)
        QFile::remove(m_script);
    if (m_ownsFolder)
        QDir(m_folder).removeRecursively();
    m_ownsScript = false;
    m_ownsFolder = false;
}

// Gives a launch that can be tried in every case; failures are logged and lead to a plainer start.
// The order matters: the start-up file comes first, because the environment needs its folder and
// the command line its path.
ShellLaunch prepareShellLaunch(const UserAccount& account, const QProcessEnvironment& inherited,
                               std::shared_ptr<ShellStartupFiles> files) {
    ShellLaunch launch;
    launch.files = files ? std::move(files) : std::make_shared<ShellStartupFiles>();
    launch.shellPath = shellPathFor(inherited, account);
    launch.kind = shellKindOf(launch.shellPath);
    const QString& home = account.homeDirectory;

    ShellEnvironmentOptions options;
    QString rcFile;
    if (launch.kind != ShellKind::other) {
        const bool zsh = launch.kind == ShellKind::zsh;
        // The result is not used: the launch goes on without a history file.
        createHistoryFileIfMissing(historyFilePath(launch.kind, home));
        // zsh looks for exactly .zshrc in ZDOTDIR, while bash is given the full path and would
        // take any name.
        const QString name = zsh ? QStringLiteral(".zshrc") : QStringLiteral(".bashrc");
        const QString text = zsh ? zshStartupFileText(home) : bashStartupFileText(home);
        QString error;
        // When either step fails, zdotdir and rcFile both stay empty, and the shell starts as a
        // plain login shell with the user's own files.
        if (launch.files->createFolder(&error) && launch.files->writeFile(name, text, &error)) {
            const QString path = launch.files->folder() + QLatin1Char('/') + name;
            qCInfo(lcNotch, "OSC7 %s written to: %s", qPrintable(name), qPrintable(path));
            if (zsh)
                options.zdotdir = launch.files->folder();
            else
                rcFile = path;
            launch.integrated = true;
        } else {
            qCCritical(lcNotch, "Failed to write temp %s: %s", qPrintable(name), qPrintable(error));
        }
    }
    launch.environment = shellEnvironment(inherited, account, launch.shellPath, options).toStringList();

    launch.shellCommand = shellCommandLine(launch.shellPath, launch.kind, rcFile);
    launch.homeDirectory = home;

    QString error;
    if (launch.files->writeStartScript(startScriptText(home, launch.shellPath, launch.kind, rcFile), &error)) {
        // Asked for only now, since createFolder may have changed the script's name. Arguments and
        // working folder are not set: the script holds the command line and does the cd.
        launch.program = launch.files->startScriptPath();
        return launch;
    }
    qCCritical(lcNotch, "Failed to write startup script: %s", qPrintable(error));
    // Never run a script we did not write: start the shell itself, in the home folder.
    return directShellLaunch(launch);
}

// Splits the stored command line: /bin/bash --rcfile f -i becomes the program /bin/bash with three
// arguments. The working folder stands in for the script's cd, and the environment is kept, so the
// hooks still load.
ShellLaunch directShellLaunch(const ShellLaunch& launch) {
    ShellLaunch direct = launch;
    direct.program = launch.shellCommand.value(0, launch.shellPath);
    direct.arguments = launch.shellCommand.mid(1);
    direct.workingDirectory = launch.homeDirectory;
    return direct;
}

bool startShell(emulator::TerminalEmulatorView& view, const ShellLaunch& launch) {
    if (view.startProcess(launch.program, launch.arguments, launch.environment, launch.workingDirectory))
        return true;
    // Only a launch through the script has something else to try. A direct launch has just failed
    // with the shell itself, and a second attempt would be the same call.
    if (!launch.files || launch.program != launch.files->startScriptPath())
        return false;
    qCWarning(lcNotch, "Could not run the start script (%s): starting the shell directly",
              qPrintable(view.processError()));
    // Reached when the script exists but cannot be run, for example where /tmp is mounted noexec.
    const ShellLaunch direct = directShellLaunch(launch);
    return view.startProcess(direct.program, direct.arguments, direct.environment, direct.workingDirectory);
}

} // namespace orvanta::terminal
