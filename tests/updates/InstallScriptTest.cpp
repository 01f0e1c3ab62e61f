// The install script and its helper run for real by /bin/sh on a fake installed folder whose launcher records
// which version started and reports that it runs; a live process stands for the quitting application. The
// helper is stopped at each of its steps as a kill or a power loss would stop it, and the next start's check
// (run here in the test's process) finishes or undoes what it left.
#include "updates/InstallScript.h"
#include "support/ReleaseArchive.h"
#include "support/TestEnvironment.h"
#include "updates/InstallManifest.h"
#include "updates/UpdaterHarness.h"
#include "updates/install/Installer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvanta;
using test::readFile;

namespace {

struct ScriptRun {
    int exitCode = -1; // -1: it did not end by itself
    qint64 milliseconds = 0;
};

bool writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           (permissions == QFile::Permissions() || file.setPermissions(permissions));
}

// New copies' launchers that behave otherwise than the one that reports: `path` is the copy's bin/orvanta.
bool replaceLauncher(const QString& path, const QByteArray& script) {
    return writeFile(path, "#!/bin/sh\n" + script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
const QByteArray exitsSilently = "cat \"${0%/bin/orvanta}/VERSION\" >> \"${0%/bin/orvanta}/../launched\"\nexit 1\n";
// It records its process id, then hangs without reporting.
const QByteArray hangs = "echo $$ > \"${0%/bin/orvanta}/../hung\"\nexec sleep 30\n";

class InstallFixture {
  public:
    // `folderName`: the folder holding the installed copy, the staging folder and the work folder.
    explicit InstallFixture(const QString& folderName = QStringLiteral("apps"), int extraFiles = 0) {
        root = QFileInfo(dir.path()).canonicalFilePath();
        base = root + QLatin1Char('/') + folderName;
        target = base + QStringLiteral("/Orvanta");
        staging = base + QStringLiteral("/.Orvanta.update-0A1B2C3D-0000-4000-8000-00000000CAFE");
        staged = staging + QStringLiteral("/Orvanta");
        work = base + QStringLiteral("/work");
        ok = QDir().mkpath(work) && test::writeInstalledFolder(target, QStringLiteral("1.0.0"), extraFiles) &&
             test::writeInstalledFolder(staged, QStringLiteral("2.0.0"), extraFiles) &&
             QFile::copy(test::UpdaterHarness::exchangeTool(), staging + QStringLiteral("/exchange")) &&
             updates::install::StagingFolder::at(updates::nativePath(staging))
                 ->recordWorkFolder(updates::nativePath(work)) &&
             updates::writeInstallScript(work + QStringLiteral("/update.sh")).isEmpty() &&
             writeFile(root + QStringLiteral("/outside/data"), "not Orvanta's");
    }

    ScriptRun run(qint64 pid, int waitSeconds = 30, int startSeconds = 20, const QByteArray& stopAt = {}) {
        QProcess script;
        QStringList arguments =
            updates::installScriptArguments(work + QStringLiteral("/update.sh"), pid, staged, target, work);
        arguments << QString::number(waitSeconds) << QString::number(startSeconds);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!stopAt.isEmpty())
            environment.insert(QStringLiteral("ORVANTA_UPDATE_STOP_AT"), QString::fromLatin1(stopAt));
        script.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        script.start(QStringLiteral("/bin/sh"), arguments);
        script.waitForFinished(90000);
        errors = script.readAllStandardError();
        return {script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1, clock.elapsed()};
    }

    // The next start's check, as the application runs it from the installed copy.
    updates::install::Recovery finish() const {
        return updates::install::finishInterruptedUpdates(updates::nativePath(target), ::getpid());
    }

    // The versions the launcher started, one a line; waits a moment for a launch in the background.
    QByteArray launched(const QByteArray& expected) const {
        const QString marker = base + QStringLiteral("/launched");
        (void)QTest::qWaitFor([&] { return readFile(marker) == expected; }, 5000);
        QTest::qWait(200); // a second launch would show by now
        return readFile(marker);
    }

    QByteArray installedVersion() const { return readFile(target + QStringLiteral("/VERSION")); }
    // What the installed name holds is a whole copy: it holds exactly what its manifest lists.
    bool installedIsComplete() const {
        const updates::InstallManifest manifest = updates::InstallManifest::read(target);
        return manifest.isValid() && updates::unlistedEntries(target, manifest).isEmpty() &&
               updates::missingEntries(target, manifest).isEmpty();
    }
    QStringList besideTarget() const { return test::UpdaterHarness::entriesOf(base); }

    QTemporaryDir dir;
    QString root, base, target, staging, staged, work;
    QByteArray errors; // the helper's
    bool ok = false;
};

// A process that ends by itself after `seconds`.
std::unique_ptr<QProcess> quittingApplication(double seconds) {
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("sleep"), {QString::number(seconds)});
    process->waitForStarted();
    return process;
}

constexpr qint64 gonePid = 2147483000; // no such process: nothing to wait for

// A process recorded in the file `path` (its id), still running.
bool recordedProcessRuns(const QString& path) {
    const QByteArray pid = readFile(path).trimmed();
    return !pid.isEmpty() && updates::install::processStartTicks(pid.toInt()).has_value();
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
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().constData();
    EXPECT_EQ(f.installedVersion(), QByteArray("2.0.0\n"));
    EXPECT_EQ(f.launched("2.0.0\n"), QByteArray("2.0.0\n")) << "started once, the new copy";
    // The old copy, the staging folder and the work folder (with the script) are gone.
    EXPECT_EQ(f.besideTarget(), (QStringList{QStringLiteral("Orvanta"), QStringLiteral("launched")}));
}

TEST(InstallScript, AStagedCopyThatIsGoneIsNotTakenOver) {
    InstallFixture f;
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(QDir(f.staged).removeRecursively());
    const ScriptRun run = f.run(gonePid);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
    EXPECT_TRUE(f.installedIsComplete());
    // No journal: the application, still running, is told by its absence and keeps the update's folders to
    // remove.
    EXPECT_FALSE(QFileInfo::exists(f.staging + QStringLiteral("/journal")));
    EXPECT_FALSE(QFileInfo::exists(f.base + QStringLiteral("/launched")));
    EXPECT_TRUE(f.finish().settled) << "nothing holds it any more: the next start removes it";
    EXPECT_EQ(f.besideTarget(), QStringList{QStringLiteral("Orvanta")});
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
    const ScriptRun run = f.run(gonePid);
    EXPECT_EQ(run.exitCode, 0) << f.errors.constData();
    EXPECT_EQ(f.installedVersion(), QByteArray("2.0.0\n"));
    EXPECT_EQ(f.launched("2.0.0\n"), QByteArray("2.0.0\n"));
    EXPECT_EQ(f.besideTarget(), (QStringList{QStringLiteral("Orvanta"), QStringLiteral("launched")}));
    EXPECT_FALSE(QFile::exists(QStringLiteral("injected")));
    EXPECT_EQ(QDir(f.root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{odd, QStringLiteral("outside")}));
}

TEST(InstallScript, ANewCopyThatDoesNotStartLeavesTheOldOneInstalledAndRunning) {
    struct Case {
        const char* name;
        QByteArray launcher; // the new copy's
        int startSeconds;
        QByteArray launched; // the versions that started
    };
    const Case cases[] = {
        {"exits at once", "exit 127\n", 20, "1.0.0\n"},
        {"ends without reporting", exitsSilently, 20, "2.0.0\n1.0.0\n"},
        // The helper stops it before the old copy starts.
        {"never reports", hangs, 1, "1.0.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(replaceLauncher(f.staged + QStringLiteral("/bin/orvanta"), c.launcher));
        const ScriptRun run = f.run(gonePid, 30, c.startSeconds);
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
        EXPECT_EQ(f.launched(c.launched), c.launched) << "the old copy starts again";
        // The new copy is gone, and so is the staging folder; the old one is whole.
        EXPECT_EQ(f.besideTarget().filter(QStringLiteral(".Orvanta")), QStringList());
        EXPECT_TRUE(f.installedIsComplete());
        EXPECT_FALSE(QFileInfo::exists(f.work));
        EXPECT_FALSE(recordedProcessRuns(f.base + QStringLiteral("/hung"))) << "the silent copy was stopped";
    }
}

TEST(InstallScript, TheStartWaitIsMeasuredByTheClock) {
    // A loaded machine: every sleep takes three times as long as asked. Counting sleeps would wait 30 s.
    double now = 0;
    int polls = 0;
    const updates::install::Clock slowSleeps{[&] { return now; }, [&](double seconds) { now += 3 * seconds; }};
    EXPECT_FALSE(updates::install::waitFor([&] { return ++polls, false; }, 10, slowSleeps));
    EXPECT_GE(now, 10);
    EXPECT_LE(now, 10.2) << "it stops once the time is up, whatever the sleeps took";
    now = 0;
    EXPECT_TRUE(updates::install::waitFor([&] { return now >= 4; }, 10, slowSleeps));
    EXPECT_LT(now, 4.2);

    // The helper against a copy that never reports: it gives up after the start wait, on the clock.
    InstallFixture f;
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(replaceLauncher(f.staged + QStringLiteral("/bin/orvanta"), hangs));
    const ScriptRun run = f.run(gonePid, 30, 2);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_GE(run.milliseconds, 2000);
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
        const ScriptRun run = f.run(gonePid);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
        EXPECT_EQ(test::UpdaterHarness::entriesOf(f.target), sorted);
        EXPECT_EQ(f.launched("1.0.0\n"), QByteArray("1.0.0\n")) << "the old copy starts again";
        EXPECT_EQ(f.besideTarget(), (QStringList{QStringLiteral("Orvanta"), QStringLiteral("launched")}));
    }
}

TEST(InstallScript, AStopAtAnyStepLeavesAWholeCopyAndTheNextStartFinishesOrUndoesTheUpdate) {
    struct Case {
        const char* step;       // where the helper stops itself; empty: never started (the application was killed)
        QByteArray newLauncher; // empty: the new copy reports that it runs
        QByteArray installedAfterStop;
        QByteArray installedAfterStart;
    };
    const QByteArray oldCopy = "1.0.0\n";
    const QByteArray newCopy = "2.0.0\n";
    const Case cases[] = {
        {"", {}, oldCopy, oldCopy},
        {"journal", {}, oldCopy, oldCopy},
        {"quit", {}, oldCopy, oldCopy},
        {"exchanged", {}, newCopy, oldCopy}, // it never got to report
        {"launched", {}, newCopy, newCopy},  // it reports while the start waits for it
        {"launched", hangs, newCopy, oldCopy},
        {"reported", {}, newCopy, newCopy},
        {"confirmed", {}, newCopy, newCopy},
        {"removing", {}, newCopy, newCopy},
        {"stopped", exitsSilently, newCopy, oldCopy},
        {"restored", exitsSilently, oldCopy, oldCopy},
        {"removing", exitsSilently, oldCopy, oldCopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) +
                     (c.newLauncher.isEmpty() ? "" : ", new copy " + c.newLauncher.toStdString()));
        InstallFixture f(QStringLiteral("apps"), 50);
        ASSERT_TRUE(f.ok);
        if (!c.newLauncher.isEmpty()) {
            ASSERT_TRUE(replaceLauncher(f.staged + QStringLiteral("/bin/orvanta"), c.newLauncher));
        }
        if (*c.step) {
            const ScriptRun run = f.run(gonePid, 30, 2, c.step);
            ASSERT_EQ(run.exitCode, -1) << "stopped at " << c.step << ": " << f.errors.constData();
        }
        // A new copy that hangs has started by now, as its first start had when the helper stopped.
        if (c.newLauncher == hangs) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return recordedProcessRuns(f.base + QStringLiteral("/hung")); }, 5000));
        }
        // What the installed name starts is a whole copy.
        EXPECT_EQ(f.installedVersion(), c.installedAfterStop);
        EXPECT_TRUE(f.installedIsComplete());
        EXPECT_TRUE(QFileInfo(f.target + QStringLiteral("/bin/orvanta")).isExecutable());

        EXPECT_TRUE(f.finish().settled);
        EXPECT_EQ(f.installedVersion(), c.installedAfterStart);
        EXPECT_TRUE(f.installedIsComplete());
        // One copy, and nothing of the update beside it: no staging folder, no work folder.
        const QStringList beside = f.besideTarget();
        EXPECT_EQ(beside.filter(QRegularExpression(QStringLiteral("^(\\.Orvanta|work)"))), QStringList());
        EXPECT_TRUE(beside.contains(QStringLiteral("Orvanta")));
        EXPECT_EQ(readFile(f.root + QStringLiteral("/outside/data")), QByteArray("not Orvanta's"));
        EXPECT_FALSE(recordedProcessRuns(f.base + QStringLiteral("/hung"))) << "a silent new copy is stopped";
        EXPECT_FALSE(f.finish().settled) << "once is enough";
    }
}

TEST(InstallScript, AStartLeavesAnUpdateAloneWhileItsHolderRuns) {
    InstallFixture f;
    ASSERT_TRUE(f.ok);
    // The application staging or offering the update, or the helper installing it, holds its lock.
    updates::install::FileLock holder(updates::nativePath(f.staging + QStringLiteral("/lock")),
                                      updates::install::FileLock::Mode::shared, false);
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(f.finish().settled);
    EXPECT_TRUE(QFileInfo::exists(f.staged));
    EXPECT_TRUE(QFileInfo::exists(f.work));
    holder.release();
    EXPECT_TRUE(f.finish().settled);
    EXPECT_FALSE(QFileInfo::exists(f.staging));
    EXPECT_FALSE(QFileInfo::exists(f.work));
}

TEST(InstallScript, DeletionNeverFollowsALink) {
    struct Case {
        const char* name;
        // Prepares the fixture after staging; `outside` is a folder of another application's files.
        std::function<bool(InstallFixture&, const QString& outside)> prepare;
        int exitCode;
        QByteArray installed; // what the installed name holds afterwards
    };
    // The installed copy lists a link to the folder outside and a file through it, in either order.
    const auto listedLink = [](bool entryFirst) {
        return [entryFirst](InstallFixture& f, const QString& outside) {
            QStringList lines{QStringLiteral("VERSION"), QStringLiteral("bin/orvanta"),
                              QStringLiteral("bin/orvanta-exchange")};
            if (entryFirst)
                lines << QStringLiteral("share/data") << QStringLiteral("share");
            else
                lines << QStringLiteral("share") << QStringLiteral("share/data");
            return QFile::link(outside, f.target + QStringLiteral("/share")) &&
                   writeFile(f.target + QStringLiteral("/MANIFEST"), QByteArray(updates::manifestHeader) + '\n' +
                                                                         lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        };
    };
    const Case cases[] = {
        {"a listed link, its entries first", listedLink(true), 0, "2.0.0\n"},
        {"a listed link, its entries last", listedLink(false), 0, "2.0.0\n"},
        {"the installed folder is a link to another install",
         [](InstallFixture& f, const QString& outside) {
             return QDir(f.target).removeRecursively() && QFile::link(outside, f.target);
         },
         1, "1.5.0\n"},
        {"the folder holding the installed one is reached through a link",
         [](InstallFixture& f, const QString&) {
             const QString real = f.root + QStringLiteral("/real-apps");
             if (!QDir().rename(f.base, real) || !QFile::link(real, f.base))
                 return false;
             // The paths the helper is given lead through the link.
             return true;
         },
         0, "2.0.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        ASSERT_TRUE(f.ok);
        // Another install's folder, as an install of it wrote it.
        const QString outside = f.root + QStringLiteral("/outside/other");
        ASSERT_TRUE(test::writeInstalledFolder(outside, QStringLiteral("1.5.0"), 3));
        ASSERT_TRUE(writeFile(outside + QStringLiteral("/data"), "the other install's"));
        const QStringList before = test::UpdaterHarness::entriesOf(outside) +
                                   test::UpdaterHarness::entriesOf(outside + QStringLiteral("/lib"));
        ASSERT_TRUE(c.prepare(f, outside));
        const ScriptRun run = f.run(gonePid);
        EXPECT_EQ(run.exitCode, c.exitCode) << f.errors.constData();
        EXPECT_EQ(f.installedVersion(), c.installed);
        f.finish();
        // Nothing outside changed.
        EXPECT_EQ(test::UpdaterHarness::entriesOf(outside) +
                      test::UpdaterHarness::entriesOf(outside + QStringLiteral("/lib")),
                  before);
        EXPECT_EQ(readFile(outside + QStringLiteral("/data")), QByteArray("the other install's"));
        EXPECT_EQ(readFile(outside + QStringLiteral("/VERSION")), QByteArray("1.5.0\n"));
        EXPECT_EQ(readFile(f.root + QStringLiteral("/outside/data")), QByteArray("not Orvanta's"));
        EXPECT_EQ(f.installedVersion(), c.installed);
        EXPECT_EQ(f.besideTarget().filter(QStringLiteral(".Orvanta")), QStringList()) << "nothing left over";
    }
}

TEST(InstallScript, AnInstalledFolderThatIsAMountPointIsNeverMoved) {
    InstallFixture f;
    ASSERT_TRUE(f.ok);
    const QString copy = f.root + QStringLiteral("/copy");
    ASSERT_TRUE(QDir().rename(f.target, copy) && QDir().mkpath(f.target));
    if (::mount("none", QFile::encodeName(f.target).constData(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "this user cannot mount a filesystem";
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(f.target).constData(), MNT_DETACH); });
    ASSERT_TRUE(test::writeInstalledFolder(f.target, QStringLiteral("1.0.0")));
    const ScriptRun run = f.run(gonePid);
    EXPECT_EQ(run.exitCode, 1) << f.errors.constData();
    EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
    EXPECT_TRUE(updates::install::isMountPoint(updates::nativePath(f.target)));
    EXPECT_EQ(f.launched("1.0.0\n"), QByteArray("1.0.0\n"));
    EXPECT_EQ(f.besideTarget().filter(QStringLiteral(".Orvanta")), QStringList());
}

TEST(InstallScript, WhereTheFilesystemCannotSwapInOneStepTheOldCopyStays) {
    InstallFixture f;
    ASSERT_TRUE(f.ok);
    // The same folder, seen through a filesystem without the exchange.
    const QString source = f.root + QStringLiteral("/source");
    ASSERT_TRUE(QDir().rename(f.base, source) && QDir().mkpath(f.base));
    const test::NoExchangeMount mount(source, f.base);
    if (!mount.mounted)
        GTEST_SKIP() << "no FUSE or bindfs here";
    const ScriptRun run = f.run(gonePid);
    EXPECT_EQ(run.exitCode, 1) << f.errors.constData();
    EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
    EXPECT_TRUE(f.installedIsComplete());
    EXPECT_EQ(f.launched("1.0.0\n"), QByteArray("1.0.0\n"));
    // A file still open (the running helper's own) cannot go from such a filesystem before it is closed: the
    // next start removes the folder that held it.
    f.finish();
    EXPECT_EQ(f.besideTarget(), (QStringList{QStringLiteral("Orvanta"), QStringLiteral("launched")}));
}
