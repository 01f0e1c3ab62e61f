// The install script run for real by /bin/sh on a fake installed folder whose launcher records which version
// started; a live process stands for the quitting application.
#include "updates/InstallScript.h"
#include "support/ReleaseArchive.h"
#include "support/TestEnvironment.h"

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
             updates::writeInstallScript(work + QStringLiteral("/update.sh")).isEmpty();
    }

    ScriptRun run(qint64 pid, int waitSeconds = 30) {
        QProcess script;
        QStringList arguments =
            updates::installScriptArguments(work + QStringLiteral("/update.sh"), pid, staged, target, work);
        arguments << QString::number(waitSeconds);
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
