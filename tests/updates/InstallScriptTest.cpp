// The install script run for real by /bin/sh on a fake installed folder whose launcher records which version
// started and reports that it runs; a live process stands for the quitting application.
#include "updates/InstallScript.h"
#include "support/ReleaseArchive.h"
#include "support/TestEnvironment.h"
#include "updates/UpdaterHarness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace orvanta;
using test::readFile;

namespace {

struct ScriptRun {
    int exitCode = -1;
    qint64 milliseconds = 0;
};

class InstallFixture {
  public:
    // `folderName`: the folder holding the installed copy, the staging folder and the work folder.
    explicit InstallFixture(const QString& folderName = QStringLiteral("apps")) {
        base = QFileInfo(dir.path()).canonicalFilePath() + QLatin1Char('/') + folderName;
        target = base + QStringLiteral("/Orvanta");
        staging = base + QStringLiteral("/.Orvanta.update-1");
        staged = staging + QStringLiteral("/Orvanta");
        work = base + QStringLiteral("/work");
        ok = QDir().mkpath(work) && test::writeInstalledFolder(target, QStringLiteral("1.0.0")) &&
             test::writeInstalledFolder(staged, QStringLiteral("2.0.0")) &&
             QFile::copy(test::UpdaterHarness::exchangeTool(), staging + QStringLiteral("/exchange")) &&
             updates::writeInstallScript(work + QStringLiteral("/update.sh")).isEmpty();
    }

    // Replaces the staged copy's launcher, or the staging folder's exchange helper, by a script.
    bool replace(const QString& path, const QByteArray& script) const {
        QFile::remove(path);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + script) > 0 &&
               file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ScriptRun run(qint64 pid, int waitSeconds = 30, int startSeconds = 60) {
        QProcess script;
        QStringList arguments =
            updates::installScriptArguments(work + QStringLiteral("/update.sh"), pid, staged, target, work);
        arguments << QString::number(waitSeconds) << QString::number(startSeconds);
        QElapsedTimer clock;
        clock.start();
        script.start(QStringLiteral("/bin/sh"), arguments);
        script.waitForFinished(60000);
        return {script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1, clock.elapsed()};
    }

    // The versions the launcher started, one a line; waits a moment for a launch in the background.
    QByteArray launched(const QByteArray& expected) const {
        const QString marker = base + QStringLiteral("/launched");
        (void)QTest::qWaitFor([&] { return readFile(marker) == expected; }, 5000);
        QTest::qWait(200); // a second launch would show by now
        return readFile(marker);
    }

    QByteArray installedVersion() const { return readFile(target + QStringLiteral("/VERSION")); }
    QStringList besideTarget() const {
        return QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
    QString base, target, staging, staged, work;
    bool ok = false;
};

// Whether the process runs: it exists and has not ended (an ended one waits as a zombie until reaped).
bool isRunning(int pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(") ");
    return end >= 0 && stat.size() > end + 2 && stat[end + 2] != 'Z' && stat[end + 2] != 'X';
}

// A process that ends by itself after `seconds`.
std::unique_ptr<QProcess> quittingApplication(double seconds) {
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("sleep"), {QString::number(seconds)});
    process->waitForStarted();
    return process;
}

} // namespace

TEST(InstallScript, WaitsForTheApplicationThenSwapsAndStartsTheNewCopy) {
    InstallFixture f;
    ASSERT_TRUE(f.ok);
    QElapsedTimer clock;
    clock.start();
    auto app = quittingApplication(1.5);
    QProcess script;
    script.start(QStringLiteral("/bin/sh"),
                 updates::installScriptArguments(f.work + QStringLiteral("/update.sh"), app->processId(), f.staged,
                                                 f.target, f.work));
    QTest::qWait(700);
    EXPECT_EQ(script.state(), QProcess::Running) << "it waits while the application runs";
    EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
    ASSERT_TRUE(script.waitForFinished(20000));
    EXPECT_GE(clock.elapsed(), 1400) << "not before the application ended";
    EXPECT_EQ(script.exitCode(), 0);
    EXPECT_EQ(f.installedVersion(), QByteArray("2.0.0\n"));
    EXPECT_EQ(f.launched("2.0.0\n"), QByteArray("2.0.0\n")) << "started once, the new copy";
    // The old copy, the staging folder and the work folder (with the script) are gone.
    EXPECT_EQ(f.besideTarget(), (QStringList{QStringLiteral("Orvanta"), QStringLiteral("launched")}));
}

TEST(InstallScript, AFailedMoveRestoresTheOldCopyAndStartsIt) {
    InstallFixture f;
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(QDir(f.staged).removeRecursively());
    const ScriptRun run = f.run(2147483000); // no such process: nothing to wait for
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
    EXPECT_TRUE(QFileInfo(f.target + QStringLiteral("/bin/orvanta")).isExecutable());
    EXPECT_EQ(f.launched("1.0.0\n"), QByteArray("1.0.0\n")) << "the old copy starts again";
    EXPECT_EQ(f.besideTarget(), (QStringList{QStringLiteral("Orvanta"), QStringLiteral("launched")}));
}

TEST(InstallScript, AnApplicationThatNeverQuitsChangesNothing) {
    InstallFixture f;
    ASSERT_TRUE(f.ok);
    auto app = quittingApplication(1000);
    const ScriptRun run = f.run(app->processId(), 1);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_GE(run.milliseconds, 900);
    EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
    EXPECT_EQ(app->state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(f.base + QStringLiteral("/launched"))) << "the running copy is not started again";
    // The update is dropped: no copy of the application is left behind.
    EXPECT_EQ(f.besideTarget(), QStringList{QStringLiteral("Orvanta")});
    app->kill();
    app->waitForFinished();
}

TEST(InstallScript, AnEndedButUnreapedProcessCountsAsEnded) {
    InstallFixture f;
    ASSERT_TRUE(f.ok);
    // A child of this test that has exited but is not waited for yet stays a zombie.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    QTest::qWait(100);
    const ScriptRun run = f.run(child, 5);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_LT(run.milliseconds, 4000);
    EXPECT_EQ(f.installedVersion(), QByteArray("2.0.0\n"));
    ::waitpid(child, nullptr, 0);
}

TEST(InstallScript, PathsAreArgumentsWhateverTheyHold) {
    // A blank, a double quote, a dollar sign, a backquote, a backslash and a line feed.
    const QString odd = QStringLiteral("odd \"name\" $HOME `touch injected` \\ back\nslash");
    InstallFixture f(odd);
    ASSERT_TRUE(f.ok);
    const ScriptRun run = f.run(2147483000);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(f.installedVersion(), QByteArray("2.0.0\n"));
    EXPECT_EQ(f.launched("2.0.0\n"), QByteArray("2.0.0\n"));
    EXPECT_EQ(f.besideTarget(), (QStringList{QStringLiteral("Orvanta"), QStringLiteral("launched")}));
    EXPECT_FALSE(QFile::exists(QStringLiteral("injected")));
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{odd});
}

TEST(InstallScript, ANewCopyThatDoesNotStartLeavesTheOldOneInstalledAndRunning) {
    struct Case {
        const char* name;
        QByteArray launcher; // the new copy's
        int startSeconds;
        QByteArray launched; // the versions that started
    };
    const Case cases[] = {
        {"exits at once", "exit 127\n", 60, "1.0.0\n"},
        {"ends without reporting", "cat \"${0%/bin/orvanta}/VERSION\" >> \"${0%/bin/orvanta}/../launched\"\n", 60,
         "2.0.0\n1.0.0\n"},
        // It records its process id, then hangs: the script stops it before the old copy starts.
        {"never reports", "echo $$ > \"${0%/bin/orvanta}/../hung\"\nexec sleep 30\n", 1, "1.0.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(f.replace(f.staged + QStringLiteral("/bin/orvanta"), c.launcher));
        const ScriptRun run = f.run(2147483000, 30, c.startSeconds);
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
        EXPECT_EQ(f.launched(c.launched), c.launched) << "the old copy starts again";
        // The new copy is gone, and so is the staging folder; the old one is whole.
        EXPECT_EQ(f.besideTarget().filter(QStringLiteral(".Orvanta")), QStringList());
        EXPECT_EQ(test::UpdaterHarness::entriesOf(f.target),
                  (QStringList{QStringLiteral("MANIFEST"), QStringLiteral("VERSION"), QStringLiteral("bin")}));
        EXPECT_FALSE(QFileInfo::exists(f.work));
        const QByteArray hung = readFile(f.base + QStringLiteral("/hung")).trimmed();
        EXPECT_EQ(hung.isEmpty(), c.startSeconds != 1);
        if (!hung.isEmpty()) {
            EXPECT_FALSE(isRunning(hung.toInt())) << "the silent copy was stopped";
        }
    }
}

TEST(InstallScript, AFolderHoldingWhatItsManifestDoesNotListIsNeverMoved) {
    struct Case {
        const char* name;
        std::function<bool(const QString& target)> prepare;
        QStringList entries; // of the installed folder afterwards
    };
    const auto addFile = [](const QString& relative) {
        return [relative](const QString& target) {
            QFile file(target + QLatin1Char('/') + relative);
            return file.open(QIODevice::WriteOnly) && file.write("the user's") > 0;
        };
    };
    const QStringList installed{QStringLiteral("MANIFEST"), QStringLiteral("VERSION"), QStringLiteral("bin")};
    const Case cases[] = {
        {"a file beside the launcher's folder", addFile(QStringLiteral("notes.txt")),
         installed + QStringList{QStringLiteral("notes.txt")}},
        {"a file in the launcher's folder", addFile(QStringLiteral("bin/tool")), installed},
        {"a file whose name has a line feed", addFile(QStringLiteral("VERSION\nbin")),
         installed + QStringList{QStringLiteral("VERSION\nbin")}},
        {"an empty folder", [](const QString& target) { return QDir().mkpath(target + QStringLiteral("/models")); },
         installed + QStringList{QStringLiteral("models")}},
        // A shared prefix as an older install left it.
        {"no manifest",
         [](const QString& target) { return QFile::remove(target + QStringLiteral("/MANIFEST")); },
         {QStringLiteral("VERSION"), QStringLiteral("bin")}},
        {"a manifest no install wrote",
         [](const QString& target) {
             QFile file(target + QStringLiteral("/MANIFEST"));
             return file.open(QIODevice::WriteOnly) && file.write("VERSION\nbin/orvanta\n") > 0;
         },
         installed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(c.prepare(f.target));
        QStringList sorted = c.entries;
        sorted.sort();
        const ScriptRun run = f.run(2147483000);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
        EXPECT_EQ(test::UpdaterHarness::entriesOf(f.target), sorted);
        EXPECT_EQ(f.launched("1.0.0\n"), QByteArray("1.0.0\n")) << "the old copy starts again";
        EXPECT_EQ(f.besideTarget(), (QStringList{QStringLiteral("Orvanta"), QStringLiteral("launched")}));
    }
}

TEST(InstallScript, TheSwapIsOneExchangeAndRenamesOnlyWhereTheFilesystemCannot) {
    struct Case {
        const char* name;
        QByteArray exchange; // the helper's stand-in; "$real" runs the real one
        int exitCode;
        QByteArray installed;
    };
    const Case cases[] = {
        {"exchanged", "echo \"$1|$2\" >> \"${0%/*}/../calls\"\nexec \"$real\" \"$@\"\n", 0, "2.0.0\n"},
        {"the filesystem cannot exchange", "echo \"$1|$2\" >> \"${0%/*}/../calls\"\nexit 2\n", 0, "2.0.0\n"},
        {"the exchange fails", "echo \"$1|$2\" >> \"${0%/*}/../calls\"\nexit 1\n", 1, "1.0.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(QFile::copy(f.staging + QStringLiteral("/exchange"), f.base + QStringLiteral("/real-exchange")));
        ASSERT_TRUE(
            f.replace(f.staging + QStringLiteral("/exchange"), "real=\"${0%/*}/../real-exchange\"\n" + c.exchange));
        const ScriptRun run = f.run(2147483000);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(f.installedVersion(), c.installed);
        EXPECT_EQ(readFile(f.base + QStringLiteral("/calls")),
                  (f.staged + QLatin1Char('|') + f.target + QLatin1Char('\n')).toUtf8())
            << "asked once, for the two folders";
        EXPECT_EQ(f.launched(c.installed), c.installed);
        EXPECT_EQ(f.besideTarget(), (QStringList{QStringLiteral("Orvanta"), QStringLiteral("calls"),
                                                 QStringLiteral("launched"), QStringLiteral("real-exchange")}));
    }
}
