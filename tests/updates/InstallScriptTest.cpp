// The install script and its helper run for real by /bin/sh on a fake installed folder whose launcher records
// which version started and reports that it runs; a live process stands for the quitting application. The
// helper is stopped at each of its steps as a kill or a power loss would stop it, and the next start's check
// (run here in the test's process) finishes or undoes what it left.
#include "updates/InstallScript.h"
#include "support/ReleaseArchive.h"
#include "support/TestEnvironment.h"
#include "updates/BrokenPrograms.h"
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
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

// New copies' launchers that behave otherwise than the one that reports once started (each runs on this
// computer: it answers the version question): `path` is the copy's bin/orvanta.
bool replaceLauncher(const QString& path, const QByteArray& script) {
    return writeFile(path, test::standInProgram(script), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
const QByteArray exitsSilently = "cat \"${0%/bin/orvanta}/VERSION\" >> \"${0%/bin/orvanta}/../launched\"\nexit 1\n";
// It records its process id, then hangs without reporting.
const QByteArray hangs = "echo $$ > \"${0%/bin/orvanta}/../hung\"\nexec sleep 30\n";

class InstallFixture {
  public:
    // `folderName`: the folder holding the installed copy and the staging folder; the work folder is made in the
    // temporary folder beside it, "<folderName>.tmp".
    explicit InstallFixture(const QString& folderName = QStringLiteral("apps"), int extraFiles = 0)
        : folderName(folderName) {
        root = QFileInfo(dir.path()).canonicalFilePath();
        temporary.emplace(root + QLatin1Char('/') + folderName + QStringLiteral(".tmp"));
        moveTo(root + QLatin1Char('/') + folderName);
        QString error;
        work = updates::makeWorkFolder(QDir::tempPath(), &error);
        ok = !work.isEmpty() && test::writeInstalledFolder(target, QStringLiteral("1.0.0"), extraFiles) &&
             test::writeInstalledFolder(staged, QStringLiteral("2.0.0"), extraFiles) &&
             QFile::setPermissions(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
             QFile::copy(test::UpdaterHarness::exchangeTool(), staging + QStringLiteral("/exchange")) &&
             writeFile(staging + QStringLiteral("/lock"), {}) && // made by the staging application
             updates::install::StagingFolder::at(updates::nativePath(staging))
                 ->recordWorkFolder(updates::nativePath(work)) &&
             updates::writeInstallScript(work + QStringLiteral("/update.sh")).isEmpty() &&
             writeFile(root + QStringLiteral("/outside/data"), "not Orvanta's");
    }

    // The folders as they are named once the layout lies in `folder` (moved, copied or mounted there).
    void moveTo(const QString& folder) {
        base = folder;
        target = base + QStringLiteral("/Orvanta");
        staging = base + QStringLiteral("/.Orvanta.update-0A1B2C3D-0000-4000-8000-00000000CAFE");
        staged = staging + QStringLiteral("/Orvanta");
    }

    // The project's launcher, as the install writes it, in "bin" beside the folder holding the installed copy.
    QString writeLauncher() const {
        const QString path = QFileInfo(base).path() + QStringLiteral("/bin/orvanta");
        QByteArray text =
            readFile(test::sourceDirectory() + QStringLiteral("/src/updates/install/orvanta-launcher.sh.in"));
        text.replace("@ORVANTA_APP_FOLDER@",
                     QFile::encodeName(QFileInfo(base).fileName() + QStringLiteral("/Orvanta")));
        return writeFile(path, text, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ? path : QString();
    }

    // Starts the install script, which goes on in the background.
    std::unique_ptr<QProcess> start(qint64 pid, int waitSeconds = 30, int startSeconds = 20,
                                    const QByteArray& stopAt = {}) const {
        auto script = std::make_unique<QProcess>();
        QStringList arguments =
            updates::installScriptArguments(work + QStringLiteral("/update.sh"), pid, staged, target, work);
        arguments << QString::number(waitSeconds) << QString::number(startSeconds);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!stopAt.isEmpty())
            environment.insert(QStringLiteral("ORVANTA_UPDATE_STOP_AT"), QString::fromLatin1(stopAt));
        script->setProcessEnvironment(environment);
        if (prepare)
            prepare(*script);
        script->start(QStringLiteral("/bin/sh"), arguments);
        return script;
    }

    ScriptRun run(qint64 pid, int waitSeconds = 30, int startSeconds = 20, const QByteArray& stopAt = {}) {
        QElapsedTimer clock;
        clock.start();
        const std::unique_ptr<QProcess> script = start(pid, waitSeconds, startSeconds, stopAt);
        script->waitForFinished(90000);
        errors = script->readAllStandardError();
        return {script->exitStatus() == QProcess::NormalExit ? script->exitCode() : -1, clock.elapsed()};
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
    std::function<void(QProcess&)> prepare; // sets up the install helper's process before it starts
    QString folderName;
    QString root, base, target, staging, staged, work;
    std::optional<test::TemporaryFolderScope> temporary;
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

// Runs a launcher to its end (the test copies' programs end at once): its exit status; -1 when it did not end.
// `prepare` sets up the process before it starts.
int runLauncher(const QString& launcher, const std::function<void(QProcess&)>& prepare = {}) {
    QProcess process;
    if (prepare)
        prepare(process);
    process.start(launcher, {});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The messages of the install steps this process runs, for the life of the object.
class InstallLog {
  public:
    InstallLog() {
        updates::install::setInstallHooks({[this](const std::string& message) { m_text += message + '\n'; }, {}});
    }
    ~InstallLog() { updates::install::setInstallHooks({}); }
    InstallLog(const InstallLog&) = delete;
    InstallLog& operator=(const InstallLog&) = delete;
    const std::string& text() const { return m_text; }

  private:
    std::string m_text;
};

// A filesystem of its own in an image file, attached through a loop device and mounted at `point`. Not
// `mounted` where loop devices or mounting are not allowed.
class LoopDisk {
  public:
    LoopDisk(const QString& image, const QString& point) : m_image(image), m_point(QFile::encodeName(point)) {
        QFile file(image);
        mounted = QDir().mkpath(point) && file.open(QIODevice::WriteOnly) && file.resize(16 << 20);
        file.close();
        mounted =
            mounted &&
            QProcess::execute(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}) == 0 &&
            attach();
    }
    ~LoopDisk() {
        ::umount2(m_point.constData(), MNT_DETACH);
        for (const QString& device : std::as_const(m_devices))
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    // Mounts the disk again through another loop device, so that it has another device number, as a disk
    // numbered anew at the next boot has.
    bool remount() { return ::umount2(m_point.constData(), 0) == 0 && attach(); }

    bool mounted = false;

  private:
    bool attach() {
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image});
        if (!losetup.waitForFinished(20000) || losetup.exitStatus() != QProcess::NormalExit || losetup.exitCode() != 0)
            return false;
        m_devices << QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
        return ::mount(QFile::encodeName(m_devices.last()).constData(), m_point.constData(), "ext4", 0, nullptr) == 0;
    }

    QString m_image;
    QByteArray m_point;
    QStringList m_devices;
};

// Gives `path` and what it holds to another account (nobody unless named); only root can.
bool giveAway(const QString& path, uid_t account = 65534) {
    if (::lchown(QFile::encodeName(path).constData(), account, account) != 0)
        return false;
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        for (const QString& entry : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (!giveAway(path + QLatin1Char('/') + entry, account))
                return false;
    return true;
}

// A user, not root, on a machine where another account's login name is that user's number, as `useradd` allows
// where accounts are named after student or staff numbers. The accounts exist only for the programs this starts,
// each in a mount namespace of its own over account files of this object's. Not `ready` where this process cannot
// make them (it is not root or cannot mount, or the names are looked up elsewhere than in those files).
class NumberNamedAccounts {
  public:
    static constexpr uid_t user = 23000;
    static constexpr uid_t numberNamed = user + 1; // the account named "23000"

    NumberNamedAccounts() {
        const QByteArray name = QByteArray::number(user);
        const QByteArray accounts = "root:x:0:0:root:/root:/bin/sh\norvanta-user:x:" + name + ':' + name +
                                    "::/nonexistent:/bin/sh\n" + name + ":x:" + QByteArray::number(numberNamed) + ':' +
                                    QByteArray::number(numberNamed) + "::/nonexistent:/bin/sh\n";
        const QByteArray groups =
            "root:x:0:\norvanta-user:x:" + name + ":\n" + name + ":x:" + QByteArray::number(numberNamed) + ":\n";
        m_passwd = QFile::encodeName(m_dir.filePath(QStringLiteral("passwd")));
        m_group = QFile::encodeName(m_dir.filePath(QStringLiteral("group")));
        ready = ::geteuid() == 0 && writeFile(QFile::decodeName(m_passwd), accounts) &&
                writeFile(QFile::decodeName(m_group), groups) &&
                output({QStringLiteral("id"), QStringLiteral("-u"), QStringLiteral("--"), QString::fromLatin1(name)}) ==
                    QByteArray::number(numberNamed) + '\n' &&
                output({QStringLiteral("id"), QStringLiteral("-u")}) == name + '\n';
    }

    // Makes `process` start its program as the user, among these accounts.
    void apply(QProcess& process) const {
        process.setChildProcessModifier([passwd = m_passwd, group = m_group] {
            // Numbers only from here: the system's own tools would take "23000" for the account of that name.
            const bool done = ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                              ::mount(passwd.constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
                              ::mount(group.constData(), "/etc/group", nullptr, MS_BIND, nullptr) == 0 &&
                              ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 &&
                              ::setresuid(user, user, user) == 0;
            if (!done)
                ::_exit(125);
        });
    }

    bool ready = false;

  private:
    QByteArray output(const QStringList& command) const {
        QProcess process;
        apply(process);
        process.start(command.first(), command.mid(1));
        return process.waitForFinished(20000) && process.exitCode() == 0 ? process.readAllStandardOutput()
                                                                         : QByteArray();
    }

    QTemporaryDir m_dir;
    QByteArray m_passwd, m_group;
};

// Makes `process` start its program as the account `account` (group alike), which needs no entry of its own.
void startAs(QProcess& process, uid_t account) {
    process.setChildProcessModifier([account] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(account, account, account) != 0 ||
            ::setresuid(account, account, account) != 0)
            ::_exit(125);
    });
}

struct CountedStart {
    int exitCode = -1;
    int processes = 0; // the launcher and every process started while it ran
};

// Runs `launcher` as the account `account` in a process-id namespace of its own, where the last id given out
// counts the processes it started. None where this process may not make such a namespace (only root may).
std::optional<CountedStart> countedStart(const QString& launcher, uid_t account) {
    const QString id = QString::number(account);
    QProcess process;
    // The namespace's first process is the shell (id 1), the launcher its child; cat reads the last id, its own
    // (a shell's read takes a byte at a time, and the file answers only a read from its start).
    process.start(QStringLiteral("unshare"),
                  {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("setpriv"),
                   QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id, QStringLiteral("--clear-groups"),
                   QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                   QStringLiteral("\"$0\"; status=$?; cat /proc/sys/kernel/ns_last_pid; exit $status"), launcher});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    bool counted = false;
    const int last = process.readAllStandardOutput().trimmed().toInt(&counted);
    if (!counted)
        return std::nullopt;
    return CountedStart{process.exitCode(), last - 2};
}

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
    EXPECT_FALSE(QFileInfo::exists(f.work));
}

TEST(InstallScript, OnlyAWholeStagedCopyIsTakenOver) {
    // What a helper starting late meets once the application, which gave up waiting for it, is removing the
    // staging folder (its lock file goes last).
    struct Case {
        const char* name;
        std::function<bool(const InstallFixture&)> remove;
    };
    const auto removed = [](const char* relative) {
        return [relative](const InstallFixture& f) {
            const QString path = f.staged + QLatin1Char('/') + QLatin1String(relative);
            return QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
        };
    };
    const Case cases[] = {
        {"the staged copy", removed("")},
        {"a file its manifest lists", removed("bin/orvanta-exchange")},
        {"its manifest", removed("MANIFEST")},
        {"the lock file", [](const InstallFixture& f) { return QFile::remove(f.staging + QStringLiteral("/lock")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f(QStringLiteral("apps"), 3);
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(c.remove(f));
        const ScriptRun run = f.run(gonePid);
        EXPECT_EQ(run.exitCode, 1) << f.errors.constData();
        EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
        EXPECT_TRUE(f.installedIsComplete());
        // No journal: the application, still running, is told by its absence and keeps the update's folders to
        // remove.
        EXPECT_FALSE(QFileInfo::exists(f.staging + QStringLiteral("/journal")));
        EXPECT_FALSE(QFileInfo::exists(f.base + QStringLiteral("/launched")));
        EXPECT_TRUE(f.finish().settled) << "nothing holds it any more: the next start removes it";
        EXPECT_EQ(f.besideTarget(), QStringList{QStringLiteral("Orvanta")});
        EXPECT_FALSE(QFileInfo::exists(f.work));
    }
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
    EXPECT_FALSE(QFileInfo::exists(f.work));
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
    EXPECT_FALSE(QFileInfo::exists(f.work));
    EXPECT_FALSE(QFile::exists(QStringLiteral("injected")));
    EXPECT_EQ(QDir(f.root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{odd, odd + QStringLiteral(".tmp"), QStringLiteral("outside")}));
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

TEST(InstallScript, ANewCopyWithAProgramThatDoesNotRunHereIsRefusedWithItsNameBeforeAnythingChanges) {
    for (const test::BrokenProgram& broken : test::brokenPrograms()) {
        for (const QString& name : updates::applicationPrograms()) {
            const QString program = QStringLiteral("bin/") + name;
            SCOPED_TRACE(std::string(broken.kind) + " as " + program.toStdString());
            InstallFixture f(QStringLiteral("apps"), 3);
            ASSERT_TRUE(f.ok);
            ASSERT_TRUE(writeFile(f.staged + QLatin1Char('/') + program, broken.content,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            const auto installed = test::treeOf(f.target);
            const ScriptRun run = f.run(gonePid);
            EXPECT_EQ(run.exitCode, 1) << f.errors.constData();
            const QString said = QString::fromUtf8(f.errors);
            EXPECT_TRUE(said.contains(
                QStringLiteral("the new copy's %1 cannot run on this computer: %2").arg(program, broken.why)))
                << f.errors.constData();
            EXPECT_TRUE(said.contains(broken.says)) << f.errors.constData();
            EXPECT_EQ(test::treeOf(f.target), installed) << "the installed copy, lib/ and all, is unchanged";
            EXPECT_EQ(f.launched("1.0.0\n"), QByteArray("1.0.0\n")) << "the old copy starts again";
            EXPECT_EQ(f.besideTarget(), (QStringList{QStringLiteral("Orvanta"), QStringLiteral("launched")}));
            EXPECT_FALSE(QFileInfo::exists(f.work));
        }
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
    EXPECT_EQ(f.launched("1.0.0\n"), QByteArray("1.0.0\n")) << "the old copy starts again";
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
        EXPECT_FALSE(QFileInfo::exists(f.work));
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
        {"marked", {}, oldCopy, oldCopy},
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
        EXPECT_EQ(beside.filter(QRegularExpression(QStringLiteral("^\\.Orvanta"))), QStringList());
        EXPECT_TRUE(beside.contains(QStringLiteral("Orvanta")));
        EXPECT_FALSE(QFileInfo::exists(f.work));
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
            QStringList lines{QStringLiteral("VERSION")};
            for (const QString& program : updates::applicationPrograms())
                lines << QStringLiteral("bin/") + program;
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

TEST(InstallScript, AfterAStopDuringTheTrialTheCopyToKeepIsKnownWhereverTheInstallWent) {
    using Step = std::function<bool(InstallFixture&, std::optional<LoopDisk>&)>;
    // The install, copied as a restore from a backup or a move to another disk copies it: new inode numbers.
    const Step copied = [](InstallFixture& f, std::optional<LoopDisk>&) {
        const QString copy = f.root + QStringLiteral("/copy/apps");
        if (!QDir().mkpath(f.root + QStringLiteral("/copy")) ||
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), f.base, copy}) != 0)
            return false;
        f.moveTo(copy);
        return true;
    };
    // The install on a disk of its own, which comes back under another device number.
    const Step onDisk = [](InstallFixture& f, std::optional<LoopDisk>& disk) {
        disk.emplace(f.root + QStringLiteral("/disk.img"), f.root + QStringLiteral("/disk"));
        const QString moved = f.root + QStringLiteral("/disk/apps");
        if (!disk->mounted || QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), f.base, moved}) != 0)
            return false;
        f.moveTo(moved);
        return true;
    };
    // As after a restart: no process runs from the disk any more.
    const Step renumbered = [](InstallFixture& f, std::optional<LoopDisk>& disk) {
        const QByteArray hung = readFile(f.base + QStringLiteral("/hung")).trimmed();
        if (!hung.isEmpty() && ::kill(hung.toInt(), SIGKILL) == 0 &&
            !QTest::qWaitFor([&] { return !updates::install::processStartTicks(hung.toInt()); }, 5000))
            return false;
        return disk->remount();
    };
    const Step idLost = [](InstallFixture& f, std::optional<LoopDisk>&) {
        return QFile::remove(f.target + QLatin1Char('/') + QLatin1String(updates::install::copyIdFileName));
    };
    struct Case {
        const char* name;
        const char* stopAt;
        QByteArray newLauncher; // empty: the new copy reports that it runs
        Step before;            // before the install
        Step after;             // after the stop
        QByteArray kept;        // empty: which copy is which cannot be told, and nothing changes
    };
    const Case cases[] = {
        {"unchanged", "launched", hangs, {}, {}, "1.0.0\n"},
        {"copied with cp -a", "launched", hangs, {}, copied, "1.0.0\n"},
        {"copied with cp -a once the new copy reported", "reported", {}, {}, copied, "2.0.0\n"},
        {"on a disk mounted again under another device number", "launched", hangs, onDisk, renumbered, "1.0.0\n"},
        {"the installed copy's id lost", "launched", hangs, {}, idLost, {}},
    };
    QStringList skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        ASSERT_TRUE(f.ok);
        std::optional<LoopDisk> disk;
        if (c.before && !c.before(f, disk)) {
            skipped << QString::fromLatin1(c.name);
            continue;
        }
        if (!c.newLauncher.isEmpty()) {
            ASSERT_TRUE(replaceLauncher(f.staged + QStringLiteral("/bin/orvanta"), c.newLauncher));
        }
        const QString hung = f.base + QStringLiteral("/hung");
        ASSERT_EQ(f.run(gonePid, 30, 2, c.stopAt).exitCode, -1) << f.errors.constData();
        if (c.newLauncher == hangs) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return recordedProcessRuns(hung); }, 5000));
        }
        ASSERT_TRUE(!c.after || c.after(f, disk));

        if (c.kept.isEmpty()) {
            const InstallLog log;
            EXPECT_FALSE(f.finish().settled);
            EXPECT_EQ(f.installedVersion(), QByteArray("2.0.0\n"));
            EXPECT_TRUE(QFileInfo::exists(f.staged + QStringLiteral("/VERSION"))) << "nothing is removed";
            EXPECT_NE(log.text().find("cannot tell which copy is which"), std::string::npos) << log.text();
        } else {
            // The user starts Orvanta where the install now is.
            QFile::remove(f.base + QStringLiteral("/launched"));
            EXPECT_EQ(runLauncher(f.writeLauncher()), 0);
            EXPECT_EQ(readFile(f.base + QStringLiteral("/launched")), c.kept) << "the copy to keep is started";
            EXPECT_EQ(f.installedVersion(), c.kept);
            EXPECT_TRUE(f.installedIsComplete());
            EXPECT_EQ(f.besideTarget().filter(QStringLiteral(".Orvanta")), QStringList());
            EXPECT_FALSE(QFileInfo::exists(f.work));
        }
        EXPECT_FALSE(recordedProcessRuns(hung)) << "the new copy that never reported is stopped";
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << "no loop devices or no mounting here: " << skipped.join(QStringLiteral(", ")).toStdString();
}

TEST(InstallScript, AStartDuringTheTrialWaitsForTheInstallAndNeverRunsTheCopyThatHasNotReported) {
    struct Case {
        const char* name;
        // Starts while the new copy's first start hangs; the helper gives up on it after 3 s.
        std::function<void(InstallFixture&)> start;
        QByteArray launched; // the versions started: the helper starts the old copy again
    };
    const Case cases[] = {
        // It starts what the helper left: the old copy, once it is back.
        {"the launcher", [](InstallFixture& f) { EXPECT_EQ(runLauncher(f.writeLauncher()), 0); }, "1.0.0\n1.0.0\n"},
        {"the new copy's own start-up check",
         [](InstallFixture& f) {
             const updates::install::Recovery recovery = f.finish();
             EXPECT_FALSE(recovery.installing);
             EXPECT_TRUE(recovery.removedOwnCopy) << "it goes on in the old copy";
             EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
         },
         "1.0.0\n"},
        {"a start-up check that waits less long than the install takes",
         [](InstallFixture& f) {
             const updates::install::Recovery recovery =
                 updates::install::finishInterruptedUpdates(updates::nativePath(f.target), ::getpid(), 0.5);
             EXPECT_TRUE(recovery.installing) << "it must not go on in the new copy";
             EXPECT_FALSE(recovery.removedOwnCopy);
             EXPECT_EQ(f.installedVersion(), QByteArray("2.0.0\n")) << "the install is left to its helper";
         },
         "1.0.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(replaceLauncher(f.staged + QStringLiteral("/bin/orvanta"), hangs));
        const QString hung = f.base + QStringLiteral("/hung");
        const std::unique_ptr<QProcess> script = f.start(gonePid, 30, 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return recordedProcessRuns(hung); }, 10000));
        const QByteArray firstStart = readFile(hung);
        c.start(f);
        ASSERT_TRUE(script->state() == QProcess::NotRunning || script->waitForFinished(30000));
        EXPECT_EQ(script->exitCode(), 4);
        EXPECT_EQ(f.launched(c.launched), c.launched);
        EXPECT_EQ(readFile(hung), firstStart) << "only the helper started the new copy";
        EXPECT_FALSE(recordedProcessRuns(hung)) << "no process of the new copy is left";
        EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
        EXPECT_EQ(f.besideTarget().filter(QStringLiteral(".Orvanta")), QStringList());
    }
}

TEST(InstallScript, EntriesBesideTheFolderThatTheUpdaterDidNotMakeAreNeitherRunNorFollowed) {
    // Another account may create entries in the folder holding the installed one (a shared or sticky folder).
    struct Planted {
        QString entry;  // what was planted beside the installed folder; stays as it is
        QString victim; // what following the planted entry would remove
    };
    struct Case {
        const char* name;
        bool givenAway; // needs files of another account
        std::function<std::optional<Planted>(const InstallFixture&)> plant;
    };
    // A folder named as the updater names staging folders, with a work record naming `work` and, when `proof` is
    // not empty, an install helper that leaves it as a proof that it ran.
    const auto stagingFolder = [](const QString& path, const QString& work, QFile::Permissions permissions,
                                  const QString& proof) {
        return QDir().mkpath(path) && QFile::setPermissions(path, permissions) &&
               (proof.isEmpty() || writeFile(path + QStringLiteral("/exchange"),
                                             "#!/bin/sh\necho ran >> '" + QFile::encodeName(proof) + "'\n",
                                             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                                 QFile::ExeOther)) &&
               writeFile(path + QStringLiteral("/work"), QFile::encodeName(work));
    };
    // A folder as the updater makes its work folders, which a start removes with the update it belongs to.
    const auto workFolder = [](const QString& parent) {
        QString error;
        const QString folder = updates::makeWorkFolder(parent, &error);
        return !folder.isEmpty() && writeFile(folder + QStringLiteral("/data"), "kept") ? folder : QString();
    };
    const QString planted = QStringLiteral("/.Orvanta.update-11111111-1111-4111-8111-111111111111");
    const QString proof = QStringLiteral("/proof");
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const Case cases[] = {
        {"a staging folder of another account", true,
         [&](const InstallFixture& f) -> std::optional<Planted> {
             const QString work = workFolder(QDir::tempPath());
             if (work.isEmpty() || !stagingFolder(f.base + planted, work, ownerOnly, f.root + proof) ||
                 !giveAway(f.base + planted))
                 return std::nullopt;
             return Planted{f.base + planted, work};
         }},
        {"a link to a folder of another account", false,
         [&](const InstallFixture& f) -> std::optional<Planted> {
             const QString theirs = f.root + QStringLiteral("/theirs");
             const QString work = workFolder(QDir::tempPath());
             if (work.isEmpty() || !stagingFolder(theirs, work, ownerOnly, f.root + proof) ||
                 !QFile::link(theirs, f.base + planted))
                 return std::nullopt;
             return Planted{f.base + planted, work};
         }},
        {"a staging folder others may write to", false,
         [&](const InstallFixture& f) -> std::optional<Planted> {
             const QString work = workFolder(QDir::tempPath());
             const QFile::Permissions everyone = ownerOnly | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
             if (work.isEmpty() || !stagingFolder(f.base + planted, work, everyone, f.root + proof))
                 return std::nullopt;
             return Planted{f.base + planted, work};
         }},
        // The start removes such a staging folder of the user's (it holds no journal), not what it names.
        {"a work record naming a folder outside the temporary folder", false,
         [&](const InstallFixture& f) -> std::optional<Planted> {
             const QString outside = workFolder(f.root + QStringLiteral("/outside"));
             if (outside.isEmpty() || !stagingFolder(f.base + planted, outside, ownerOnly, {}))
                 return std::nullopt;
             return Planted{{}, outside};
         }},
        {"a work record naming a folder of another account", true,
         [&](const InstallFixture& f) -> std::optional<Planted> {
             const QString theirs = workFolder(QDir::tempPath());
             if (theirs.isEmpty() || !giveAway(theirs) || !stagingFolder(f.base + planted, theirs, ownerOnly, {}))
                 return std::nullopt;
             return Planted{{}, theirs};
         }},
    };
    QStringList skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        ASSERT_TRUE(f.ok);
        const std::optional<Planted> p = c.plant(f);
        if (!p && c.givenAway && ::geteuid() != 0) {
            skipped << QString::fromLatin1(c.name);
            continue;
        }
        ASSERT_TRUE(p);
        const QStringList plantedBefore =
            p->entry.isEmpty()
                ? QStringList()
                : QDir(p->entry).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        // The launcher, then the start-up check.
        EXPECT_EQ(runLauncher(f.writeLauncher()), 0);
        EXPECT_EQ(f.launched("1.0.0\n"), QByteArray("1.0.0\n"));
        f.finish();
        EXPECT_FALSE(QFileInfo::exists(f.root + proof)) << "a planted helper ran";
        EXPECT_EQ(readFile(p->victim + QStringLiteral("/data")), QByteArray("kept"));
        if (!p->entry.isEmpty()) {
            EXPECT_TRUE(QFileInfo(p->entry).exists());
            EXPECT_EQ(QDir(p->entry).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                      plantedBefore);
        }
        // The update of the user's own is finished as always.
        EXPECT_FALSE(QFileInfo::exists(f.staging));
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << "only root can give files to another account: "
                     << skipped.join(QStringLiteral(", ")).toStdString();
}

TEST(InstallScript, TheLauncherKnowsItsUserByNumberWhereAnotherAccountIsNamedAfterIt) {
    const NumberNamedAccounts accounts;
    if (!accounts.ready)
        GTEST_SKIP() << "only root can make accounts for the programs it starts, and only where it may mount";
    const auto asUser = [&](QProcess& process) { accounts.apply(process); };
    const QString planted = QStringLiteral("/.Orvanta.update-11111111-1111-4111-8111-111111111111");
    const QString proof = QStringLiteral("/proof");
    struct Case {
        const char* name;
        bool planted;       // a staging folder with an install helper, of the account named after the user's number
        const char* stopAt; // the user's own install stopped there, its new copy never reporting; empty: none ran
    };
    const Case cases[] = {
        {"a staging folder of the account named after the user's number", true, ""},
        {"the user's own install stopped once it started the new copy", false, "launched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        ASSERT_TRUE(f.ok);
        f.prepare = asUser;
        if (*c.stopAt) {
            ASSERT_TRUE(replaceLauncher(f.staged + QStringLiteral("/bin/orvanta"), hangs));
        }
        const QString launcher = f.writeLauncher();
        // The user's install in a folder every account may add to, as a shared lib/ with mode 1777.
        ASSERT_TRUE(!launcher.isEmpty() && giveAway(f.root, NumberNamedAccounts::user));
        ASSERT_EQ(::chown(QFile::encodeName(f.base).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(f.base).constData(), 01777), 0);
        QStringList plantedEntries;
        if (c.planted) {
            ASSERT_TRUE(QDir().mkpath(f.base + planted));
            ASSERT_TRUE(writeFile(f.base + planted + QStringLiteral("/exchange"),
                                  "#!/bin/sh\necho ran >> '" + QFile::encodeName(f.root + proof) + "'\n",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
            ASSERT_TRUE(giveAway(f.base + planted, NumberNamedAccounts::numberNamed));
            plantedEntries = QDir(f.base + planted).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        }
        const QString hung = f.base + QStringLiteral("/hung");
        if (*c.stopAt) {
            ASSERT_EQ(f.run(gonePid, 30, 2, c.stopAt).exitCode, -1) << f.errors.constData();
            ASSERT_TRUE(QTest::qWaitFor([&] { return recordedProcessRuns(hung); }, 5000));
            ASSERT_EQ(f.installedVersion(), QByteArray("2.0.0\n"));
        }

        EXPECT_EQ(runLauncher(launcher, asUser), 0);
        EXPECT_FALSE(QFileInfo::exists(f.root + proof)) << "the other account's helper ran";
        if (c.planted) {
            EXPECT_EQ(QDir(f.base + planted).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      plantedEntries);
        }
        // The user's own update is finished or undone, and the copy that never reported is not started.
        EXPECT_EQ(f.launched("1.0.0\n"), QByteArray("1.0.0\n"));
        EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
        EXPECT_TRUE(f.installedIsComplete());
        EXPECT_FALSE(QFileInfo::exists(f.staging));
        EXPECT_FALSE(QFileInfo::exists(f.work));
        EXPECT_FALSE(recordedProcessRuns(hung)) << "the new copy that never reported is stopped";
    }
}

TEST(InstallScript, FoldersOtherAccountsPlantBesideTheFolderStartNoProcessAndHideNoUpdateOfTheUsers) {
    constexpr uid_t user = 23100;
    constexpr uid_t other = 23101;
    if (::geteuid() != 0 ||
        QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "only root can start programs as other accounts and count what they start";
    std::optional<int> unplanted;
    for (const int planted : {0, 1000}) {
        SCOPED_TRACE(std::to_string(planted) + " planted");
        InstallFixture f;
        ASSERT_TRUE(f.ok);
        f.prepare = [](QProcess& process) { startAs(process, user); };
        const QString launcher = f.writeLauncher();
        // The user's install in a folder every account may add to, as a shared lib/ with mode 1777; another
        // account's empty folders there, named as the updater names its staging folders, which no one else may
        // open.
        ASSERT_TRUE(!launcher.isEmpty() && giveAway(f.root, user));
        ASSERT_EQ(::chown(QFile::encodeName(f.base).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(f.base).constData(), 01777), 0);
        for (int i = 0; i < planted; ++i) {
            const QByteArray path = QFile::encodeName(f.base + QStringLiteral("/.Orvanta.update-") +
                                                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            ASSERT_TRUE(::mkdir(path.constData(), 0700) == 0 && ::chown(path.constData(), other, other) == 0);
        }
        // The user's own install, stopped once the new copy was swapped in, before it started.
        ASSERT_EQ(f.run(gonePid, 30, 2, "exchanged").exitCode, -1) << f.errors.constData();
        ASSERT_EQ(f.installedVersion(), QByteArray("2.0.0\n"));

        const std::optional<CountedStart> start = countedStart(launcher, user);
        ASSERT_TRUE(start);
        EXPECT_EQ(start->exitCode, 0);
        // The user's update is found among them and undone: the copy that never reported is not started.
        EXPECT_EQ(f.launched("1.0.0\n"), QByteArray("1.0.0\n"));
        EXPECT_EQ(f.installedVersion(), QByteArray("1.0.0\n"));
        EXPECT_TRUE(f.installedIsComplete());
        EXPECT_FALSE(QFileInfo::exists(f.staging));
        EXPECT_FALSE(QFileInfo::exists(f.work));
        EXPECT_EQ(f.besideTarget().filter(QStringLiteral(".Orvanta.update-")).size(), planted) << "left as they are";
        // However many there are.
        if (!unplanted)
            unplanted = start->processes;
        EXPECT_EQ(start->processes, *unplanted);
    }
}
