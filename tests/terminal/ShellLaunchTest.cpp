// Shell launch: the generated files against golden copies, the shell's environment, and the per-pane files
// on disk.
#include "terminal/ShellLaunch.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvanta::terminal;

namespace {
// A home with a quote and a blank in it: the generated code must keep it one word.
const QString trickyHome = QStringLiteral("/home/o'neil smith");

// A file that cannot be opened gives a text naming its path instead of an empty string, so a
// failed comparison shows which file was missing.
QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}

// The mask drops the file type and keeps the permission bits with set-user-id, set-group-id and
// sticky. A failed stat gives 0, which matches none of the modes expected below.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Built from nothing rather than from the system's environment, so the results do not depend on
// the machine. Both values differ from the fallbacks that the fish case expects, which tells an
// inherited value from a default one.
QProcessEnvironment baseEnvironment() {
    QProcessEnvironment env;
    env.insert("PATH", "/opt/bin:/usr/bin");
    env.insert("LANG", "de_DE.UTF-8");
    return env;
}

UserAccount account(const QString& home) {
    return {QStringLiteral("tester"), home, QStringLiteral("/bin/sh")};
}
} // namespace

TEST(ShellLaunch, GeneratedFilesMatchTheirGoldenCopies) {
    struct Case {
        const char* fixture;
        QString text;
    };
    // The zsh script gets no start-up path, because zsh finds its folder through ZDOTDIR in the
    // environment. The bash script needs the path for its --rcfile argument.
    const Case cases[] = {
        {"terminal/zsh-startup.zshrc", zshStartupFileText(trickyHome)},
        {"terminal/zsh-startup-script", startScriptText(trickyHome, "/usr/bin/zsh", ShellKind::zsh, {})},
        {"terminal/bash-startup.bashrc", bashStartupFileText(trickyHome)},
        {"terminal/bash-startup-script",
         startScriptText(trickyHome, "/bin/bash", ShellKind::bash, "/tmp/orvanta_orvanta_0123ABCD/.bashrc")},
    };
    for (const Case& c : cases) {
        const QString path = orvanta::test::fixturePath(QString::fromLatin1(c.fixture));
        // With this variable set, the copies are rewritten from the generated text first and the
        // comparison then passes, so the changed fixtures have to be read by eye. `out` closes at
        // the end of the block, before readText opens the same path.
        if (qEnvironmentVariableIsSet("ORVANTA_UPDATE_GOLDEN")) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.text.toUtf8());
        }
        EXPECT_EQ(c.text.toStdString(), readText(path).toStdString()) << c.fixture;
    }
    // The zsh file has its 46 lines and no final line feed.
    const QString zsh = zshStartupFileText(trickyHome);
    // split() gives one piece more than there are line feeds, so 46 pieces mean 45 line feeds. A
    // final line feed would add an empty piece.
    EXPECT_EQ(zsh.split(QLatin1Char('\n')).size(), 46);
    EXPECT_FALSE(zsh.endsWith(QLatin1Char('\n')));
}

TEST(ShellLaunch, ShellChoiceAndKind) {
    QProcessEnvironment withShell;
    withShell.insert("SHELL", "/opt/homebrew/bin/bash");
    const QProcessEnvironment without;
    // The order of choice: SHELL from the environment, then the account's login shell, then
    // /bin/bash when neither is there.
    EXPECT_EQ(shellPathFor(withShell, {"u", "/h", QStringLiteral("/bin/zsh")}), "/opt/homebrew/bin/bash");
    EXPECT_EQ(shellPathFor(without, {"u", "/h", QStringLiteral("/bin/zsh")}), "/bin/zsh");
    EXPECT_EQ(shellPathFor(without, {"u", "/h", std::nullopt}), "/bin/bash");

    EXPECT_EQ(shellKindOf("/bin/zsh"), ShellKind::zsh);
    EXPECT_EQ(shellKindOf("/opt/homebrew/bin/bash"), ShellKind::bash);
    EXPECT_EQ(shellKindOf("/usr/local/bin/fish"), ShellKind::other);
    EXPECT_EQ(shellKindOf("/bin/ZSH"), ShellKind::other); // the test is case-sensitive

    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is added
    // and a new quoted part begins: it's becomes 'it'\''s'.
    EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
    // bash ignores --rcfile when it is a login shell, so with a start-up file it gets -i alone.
    // Without one it starts as an interactive login shell with -il.
    EXPECT_EQ(shellCommandLine("/bin/bash", ShellKind::bash, "/r/.bashrc"),
              QStringList({"/bin/bash", "--rcfile", "/r/.bashrc", "-i"}));
    EXPECT_EQ(shellCommandLine("/bin/bash", ShellKind::bash, {}), QStringList({"/bin/bash", "-il"}));
    EXPECT_EQ(shellCommandLine("/usr/bin/fish", ShellKind::other, {}), QStringList({"/usr/bin/fish", "-il"}));
}

TEST(ShellLaunch, EnvironmentOfTheShell) {
    const QString home = orvanta::test::testHome();
    const QProcessEnvironment base = baseEnvironment();

    const QProcessEnvironment zsh = shellEnvironment(base, account(home), "/bin/zsh", {"/tmp/orvanta_orvanta_X"});
    // The base holds only PATH and LANG, which must come through unchanged. HOME, PWD, OLDPWD,
    // LOGNAME and USER come from the account, and SHLVL is 1 because none was inherited.
    const std::pair<const char*, QString> expected[] = {
        {"TERM", "xterm-256color"},
        {"COLORTERM", "truecolor"},
        {"TERM_PROGRAM", "Orvanta"},
        {"TERM_PROGRAM_VERSION", ORVANTA_VERSION},
        {"INSIDE_EMACS", "true"},
        {"TERM_PROGRAM_SILENCE_TTY_ERROR", "1"},
        {"LANG", "de_DE.UTF-8"},
        {"COMMAND_MODE", "unix2003"},
        {"PATH", "/opt/bin:/usr/bin"},
        {"HOME", home},
        {"SHLVL", "1"},
        {"PWD", home},
        {"OLDPWD", home},
        {"LOGNAME", "tester"},
        {"USER", "tester"},
        {"HISTFILE", home + "/.zsh_history"},
        {"HISTSIZE", "10000"},
        {"SAVEHIST", "10000"},
        {"ZDOTDIR", "/tmp/orvanta_orvanta_X"},
    };
    // The fallback text tells a variable that is missing from one that is set but empty.
    for (const auto& [name, value] : expected)
        EXPECT_EQ(zsh.value(name, "<unset>"), value) << name;
    EXPECT_FALSE(zsh.contains("HISTFILESIZE"));
    EXPECT_FALSE(zsh.contains("ZSH")); // no ~/.oh-my-zsh

    // The start-up folder argument is left out here, and ZDOTDIR must then be absent. bash gets
    // HISTFILESIZE where zsh gets SAVEHIST.
    const QProcessEnvironment bash = shellEnvironment(base, account(home), "/bin/bash");
    EXPECT_EQ(bash.value("HISTFILE"), home + "/.bash_history");
    EXPECT_EQ(bash.value("HISTFILESIZE"), "20000");
    EXPECT_FALSE(bash.contains("SAVEHIST"));
    EXPECT_FALSE(bash.contains("ZDOTDIR"));
    EXPECT_FALSE(bash.contains("BASH_ENV")); // every script the user runs would read it

    // An empty inherited environment brings out the fallback PATH and LANG. A shell of another
    // kind gets none of the history variables, so its own settings stand.
    const QProcessEnvironment fish = shellEnvironment(QProcessEnvironment(), account(home), "/usr/bin/fish");
    for (const char* name : {"HISTFILE", "HISTSIZE", "SAVEHIST", "HISTFILESIZE", "ZDOTDIR"})
        EXPECT_FALSE(fish.contains(name)) << name;
    EXPECT_EQ(fish.value("PATH"), "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(fish.value("LANG"), "en_US.UTF-8");

    // Made only now, because the check above needs a home without this folder. ZSH depends on the
    // folder and not on the kind of shell, so it is set for bash as well.
    ASSERT_TRUE(QDir(home).mkpath(".oh-my-zsh"));
    EXPECT_EQ(shellEnvironment(base, account(home), "/bin/bash").value("ZSH"), home + "/.oh-my-zsh");
}

TEST(ShellLaunch, ShellLevelCountsUp) {
    // An inherited 3 becomes 4; text that is no number, an empty value or none at all starts at 1.
    // The last value is the largest signed 64-bit number, where adding one would overflow, so the
    // count starts again at 1.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("3"), "4"},
        {QStringLiteral("x2"), "1"},
        {QStringLiteral(""), "1"},
        {std::nullopt, "1"},
        {QStringLiteral("9223372036854775807"), "1"},
    };
    for (const auto& [inherited, expected] : cases) {
        QProcessEnvironment env;
        if (inherited)
            env.insert("SHLVL", *inherited);
        EXPECT_EQ(shellEnvironment(env, account("/h"), "/bin/sh").value("SHLVL"), expected)
            << inherited.value_or("<unset>").toStdString();
    }
}

TEST(ShellLaunch, PaneFilesAreCreatedPrivatelyAndRemovedAlone) {
    const QString home = orvanta::test::testHome();
    QProcessEnvironment env = baseEnvironment();
    env.insert("SHELL", "/bin/zsh");
    // Both launches use the same account and environment, so only their tags keep the files apart.
    ShellLaunch first = prepareShellLaunch(account(home), env);
    ShellLaunch second = prepareShellLaunch(account(home), env);
    ASSERT_TRUE(first.integrated);
    const ShellStartupFiles& files = *first.files;
    EXPECT_TRUE(files.tag().startsWith("orvanta_"));
    // The prefix "orvanta_" takes 8 characters and leaves 8 for the part that varies. Comparing
    // that part with its own upper case shows that it has no lower-case letters.
    EXPECT_EQ(files.tag().size(), 16);
    EXPECT_EQ(files.tag().mid(8), files.tag().mid(8).toUpper());
    EXPECT_EQ(files.folder(), "/tmp/orvanta_" + files.tag());
    EXPECT_EQ(files.startScriptPath(), "/tmp/" + files.tag() + "_startup");
    EXPECT_NE(files.tag(), second.files->tag());

    // Only the owner may enter the folder that the shell reads its start-up code from. The script
    // needs its execute bits, since it is itself the program launched.
    EXPECT_EQ(modeOf(files.folder()), 0700u);
    EXPECT_EQ(readText(files.folder() + "/.zshrc"), zshStartupFileText(home));
    EXPECT_EQ(modeOf(files.startScriptPath()), 0755u);
    EXPECT_EQ(readText(files.startScriptPath()), startScriptText(home, "/bin/zsh", ShellKind::zsh, {}));
    EXPECT_EQ(first.program, files.startScriptPath());
    EXPECT_TRUE(first.arguments.isEmpty());
    EXPECT_TRUE(first.environment.contains("ZDOTDIR=" + files.folder()));
    EXPECT_EQ(modeOf(home + "/.zsh_history"), 0600u);

    // Copied now, because second.files no longer points to anything after the reset below. `files`
    // stays usable after remove(), which deletes what is on disk while first.files still holds the
    // object.
    const QString secondFolder = second.files->folder();
    first.files->remove();
    EXPECT_FALSE(QFileInfo::exists(files.folder()));
    EXPECT_FALSE(QFileInfo::exists(files.startScriptPath()));
    EXPECT_TRUE(QFileInfo::exists(secondFolder));
    second.files.reset(); // the last holder removes them
    EXPECT_FALSE(QFileInfo::exists(secondFolder));
}

TEST(ShellLaunch, ExistingHistoryKeepsContentAndModeAndOtherShellsGetNoStartupFile) {
    const QString home = orvanta::test::testHome();
    QFile history(home + "/.bash_history");
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write("ls\n");
    // Closing flushes the text to disk before prepareShellLaunch looks at the file.
    history.close();
    ::chmod(QFile::encodeName(history.fileName()).constData(), 0640);
    QProcessEnvironment env = baseEnvironment();
    env.insert("SHELL", "/bin/bash");
    const ShellLaunch bash = prepareShellLaunch(account(home), env);
    EXPECT_EQ(readText(history.fileName()), "ls\n");
    // A mode other than the 0600 seen on the zsh history above, so resetting the mode or replacing
    // the file would show up here.
    EXPECT_EQ(modeOf(history.fileName()), 0640u);
    EXPECT_TRUE(bash.integrated);
    EXPECT_TRUE(readText(bash.files->startScriptPath()).contains("--rcfile '" + bash.files->folder() + "/.bashrc' -i"));

    env.insert("SHELL", "/usr/local/bin/fish");
    const ShellLaunch fish = prepareShellLaunch(account(home), env);
    // A shell of another kind is still started through a script, but it has no start-up file to
    // read, so no folder is made for it.
    EXPECT_FALSE(fish.integrated);
    EXPECT_FALSE(QFileInfo::exists(fish.files->folder()));
    EXPECT_EQ(readText(fish.files->startScriptPath()),
              startScriptText(home, "/usr/local/bin/fish", ShellKind::other, {}));
}

TEST(ShellLaunch, AFolderSomeoneElseMadeIsNeverUsed) {
    // Constructing the object only picks the names; nothing is on disk yet, which is why the test
    // can take the folder first.
    ShellStartupFiles files;
    // A copy, since createFolder changes what folder() returns when the name is taken.
    const QString taken = files.folder();
    ASSERT_TRUE(QDir().mkdir(taken));
    QFile planted(taken + "/.zshrc");
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("planted");
    planted.close();

    QString error;
    // A taken name is no failure: the call succeeds under another name instead of using the folder
    // it found.
    ASSERT_TRUE(files.createFolder(&error)) << error.toStdString();
    EXPECT_NE(files.folder(), taken);
    ASSERT_TRUE(files.writeFile(".zshrc", "ours", &error));
    // The write went to the new folder, so the text in the taken one is unchanged.
    EXPECT_EQ(readText(taken + "/.zshrc"), "planted");
    files.remove();
    EXPECT_TRUE(QFileInfo::exists(taken)); // not ours to remove
    QDir(taken).removeRecursively();
}

TEST(ShellLaunch, AnUnwritableScriptStartsTheShellItself) {
    // Never run a script we did not write: with its path taken, the shell starts directly in the home folder.
    const QString home = orvanta::test::testHome();
    QProcessEnvironment env = baseEnvironment();
    env.insert("SHELL", "/bin/bash");
    auto files = std::make_shared<ShellStartupFiles>();
    // A directory in the script's place makes writing the script fail, even for root, which
    // permissions alone would not ensure. The files object is passed in so that the test knows the
    // path beforehand.
    ASSERT_TRUE(QDir().mkdir(files->startScriptPath()));
    const ShellLaunch launch = prepareShellLaunch(account(home), env, files);
    // Removed before the checks, so that a failing one leaves nothing in /tmp; `launch` already
    // holds the outcome.
    QDir().rmdir(files->startScriptPath());
    EXPECT_EQ(launch.program, "/bin/bash");
    // Only the script is lost: the start-up file is still used. The path stands unquoted because
    // each argument is passed separately, with no shell to split it.
    EXPECT_EQ(launch.arguments, QStringList({"--rcfile", files->folder() + "/.bashrc", "-i"}));
    EXPECT_EQ(launch.workingDirectory, home);
}
