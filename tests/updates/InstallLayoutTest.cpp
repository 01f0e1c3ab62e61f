// The project's own install, run for real (`cmake --install` of this build) into a prefix that other files share,
// as ~/.local or /usr/local do; then one signed update of it from a loopback release server, through the real
// staging and install script.
#include "updates/UpdaterHarness.h"

#include "platform/Autostart.h"
#include "platform/Relaunch.h"
#include "support/TestEnvironment.h"
#include "updates/BrokenPrograms.h"
#include "updates/InstallManifest.h"
#include "updates/InstallScript.h"
#include "updates/UpdateObstacle.h"
#include "updates/UpdatesWiring.h"
#include "updates/install/Installer.h"
#include "updates/install/Journal.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace orvanta;
using test::readFile;

namespace {

bool write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Installs this build under `prefix`; the error output when it fails.
QString install(const QString& prefix) {
    QProcess cmake;
    cmake.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QCoreApplication::applicationDirPath(),
                                          QStringLiteral("--prefix"), prefix});
    if (!cmake.waitForFinished(120000) || cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0)
        return QString::fromLocal8Bit(cmake.readAllStandardError()) + cmake.errorString();
    return {};
}

// Files that are not the application's, with their contents.
const QList<std::pair<QString, QByteArray>> othersFiles{
    {QStringLiteral("share/other-app/data"), "another application's data"},
    {QStringLiteral("share/Pellwick.Orvanta/AppSettings.json"), "{\"terminalFontSize\": 14}"},
    {QStringLiteral("share/Pellwick.Orvanta/Models/model.gguf"), "GGUF"},
    {QStringLiteral("bin/other-tool"), "#!/bin/sh\n"},
    {QStringLiteral("lib/libother.so"), "ELF"},
};

} // namespace

TEST(InstallLayout, TheApplicationGetsAFolderOfItsOwnThatItsManifestListsExactly) {
    QTemporaryDir dir;
    const QString prefix = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/prefix");
    for (const auto& [path, content] : othersFiles)
        ASSERT_TRUE(write(prefix + QLatin1Char('/') + path, content));
    ASSERT_EQ(install(prefix), QString());

    const QString app = prefix + QStringLiteral("/lib/orvanta");
    // The launcher lies outside the folder, so that no update replaces it.
    const QString launcher = prefix + QStringLiteral("/bin/orvanta");
    EXPECT_FALSE(QFileInfo(launcher).isSymLink());
    EXPECT_TRUE(QFileInfo(launcher).isExecutable());
    // What the running copy finds itself to be is the folder, never the prefix.
    EXPECT_EQ(updates::installedFolder(app + QStringLiteral("/bin/orvanta")), app);
    EXPECT_FALSE(updates::installedFolder(launcher)) << "the prefix is no application folder";

    const std::optional<updates::InstallManifest> manifest = updates::InstallManifest::read(app);
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->entries.contains(QStringLiteral("VERSION")));
    // Its programs are the ones a release must hold: the install puts that list there, and nothing else.
    QStringList programs = updates::applicationPrograms();
    EXPECT_TRUE(programs.contains(QStringLiteral("orvanta-model-check")));
    programs.sort();
    EXPECT_EQ(test::UpdaterHarness::entriesOf(app + QStringLiteral("/bin")), programs);
    for (const QString& program : std::as_const(programs)) {
        EXPECT_TRUE(manifest->entries.contains(QStringLiteral("bin/") + program)) << qPrintable(program);
        EXPECT_TRUE(QFileInfo(app + QStringLiteral("/bin/") + program).isExecutable()) << qPrintable(program);
    }
    for (const QString& entry : manifest->entries)
        EXPECT_TRUE(QFileInfo(app + QLatin1Char('/') + entry).isFile()) << qPrintable(entry);
    EXPECT_EQ(updates::unlistedEntries(app, *manifest), QStringList());
    EXPECT_EQ(readFile(app + QStringLiteral("/VERSION")), QByteArray(ORVANTA_VERSION "\n"));

    // Such a folder can take an update; the same install again changes nothing of that.
    updates::UpdateConfiguration configuration;
    configuration.publicKey = test::SigningKey::generate().publicKey;
    configuration.installTarget = app;
    configuration.exchangeTool = app + QStringLiteral("/bin/orvanta-exchange");
    EXPECT_EQ(updates::updateObstacle(configuration), QString());
    ASSERT_EQ(install(prefix), QString());
    EXPECT_EQ(updates::updateObstacle(configuration), QString());
    for (const auto& [path, content] : othersFiles)
        EXPECT_EQ(readFile(prefix + QLatin1Char('/') + path), content) << qPrintable(path);
}

TEST(InstallLayout, AnUpdateOfAnInstalledCopyLeavesEverythingElseInThePrefix) {
    test::UpdaterHarness h;
    const QString prefix = h.root + QStringLiteral("/prefix");
    for (const auto& [path, content] : othersFiles)
        ASSERT_TRUE(write(prefix + QLatin1Char('/') + path, content));
    ASSERT_EQ(install(prefix), QString());
    const QString app = prefix + QStringLiteral("/lib/orvanta");
    h.configuration.installTarget = updates::installedFolder(app + QStringLiteral("/bin/orvanta"));
    ASSERT_EQ(h.configuration.installTarget, app);
    h.configuration.exchangeTool = app + QStringLiteral("/bin/orvanta-exchange");
    h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
    ASSERT_TRUE(h.check([&] { return !h.ready.isEmpty(); }));
    const updates::StagedUpdate update = h.ready.first().update;

    // The restart: the script runs once the application (here a process long gone) has ended.
    QProcess script;
    script.start(QStringLiteral("/bin/sh"),
                 updates::installScriptArguments(update.scriptPath, 2147483000, update.stagedFolder, update.target,
                                                 update.workFolder));
    ASSERT_TRUE(script.waitForFinished(60000));
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().constData();
    EXPECT_EQ(readFile(app + QStringLiteral("/VERSION")), QByteArray("2.0.0\n"));
    EXPECT_EQ(readFile(prefix + QStringLiteral("/lib/launched")), QByteArray("2.0.0\n"));
    for (const auto& [path, content] : othersFiles)
        EXPECT_EQ(readFile(prefix + QLatin1Char('/') + path), content) << qPrintable(path);
    // Of the old copy nothing is left: no staging folder beside the new one, no work folder.
    EXPECT_EQ(test::UpdaterHarness::entriesOf(prefix + QStringLiteral("/lib")),
              (QStringList{QStringLiteral("launched"), QStringLiteral("libother.so"), QStringLiteral("orvanta")}));
    EXPECT_FALSE(QFileInfo::exists(update.workFolder));
}

namespace {

// The entries of a release archive that holds `folder` under the top folder "Orvanta/", as it is on disk.
QList<test::ArchiveEntry> releaseOf(const QString& folder) {
    QList<test::ArchiveEntry> entries{test::ArchiveEntry::directory("Orvanta/")};
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QFileInfo info = walk.fileInfo();
        const QByteArray name = "Orvanta/" + QFile::encodeName(path.mid(folder.size() + 1));
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            entries.append(test::ArchiveEntry::link(name, QByteArray(target, int(std::max<ssize_t>(length, 0)))));
        } else if (info.isDir()) {
            entries.append(test::ArchiveEntry::directory(name + '/'));
        } else {
            entries.append(test::ArchiveEntry::file(name, readFile(path), info.isExecutable() ? 0755 : 0644));
        }
    }
    return entries;
}

} // namespace

TEST(InstallLayout, AReleaseIsStagedOnlyWhenEveryProgramInItRunsHere) {
    QTemporaryDir dir;
    const QString prefix = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/prefix");
    ASSERT_EQ(install(prefix), QString());
    const QString app = prefix + QStringLiteral("/lib/orvanta");
    const auto installed = test::treeOf(app);
    // This build's own programs, installed, as a release of version 2.0.0, changed as each case says.
    QList<test::ArchiveEntry> release = releaseOf(app);
    for (test::ArchiveEntry& entry : release)
        if (entry.path == "Orvanta/VERSION")
            entry.content = "2.0.0\n";
    const auto replaced = [](const QByteArray& program, const QByteArray& content) {
        return [=](QList<test::ArchiveEntry>& entries) {
            for (test::ArchiveEntry& entry : entries)
                if (entry.path == "Orvanta/bin/" + program)
                    entry.content = content;
        };
    };
    QByteArray otherMachine = readFile(app + QStringLiteral("/bin/orvanta-subreaper"));
    otherMachine[18] = char(183); // EM_AARCH64
    otherMachine[19] = 0;
    struct Case {
        const char* name;
        std::function<void(QList<test::ArchiveEntry>&)> change;
        QString refused; // the programs named; empty: staged
    };
    const Case cases[] = {
        {"as installed", [](QList<test::ArchiveEntry>&) {}, {}},
        {"an empty install helper", replaced("orvanta-exchange", {}), QStringLiteral("bin/orvanta-exchange")},
        {"a subreaper for AArch64", replaced("orvanta-subreaper", otherMachine),
         QStringLiteral("bin/orvanta-subreaper")},
        {"a model check whose interpreter is missing", replaced("orvanta-model-check", "#!/nonexistent/interpreter\n"),
         QStringLiteral("bin/orvanta-model-check")},
        // What needs llama.cpp cannot load it.
        {"llama.cpp's library left out",
         [](QList<test::ArchiveEntry>& entries) {
             entries.removeIf([](const test::ArchiveEntry& e) { return e.path.startsWith("Orvanta/lib/libllama"); });
             for (test::ArchiveEntry& entry : entries) {
                 if (entry.path != "Orvanta/MANIFEST")
                     continue;
                 QList<QByteArray> lines = entry.content.split('\n');
                 lines.removeIf([](const QByteArray& line) { return line.startsWith("lib/libllama"); });
                 entry.content = lines.join('\n');
             }
         },
         QStringLiteral("bin/orvanta, bin/orvanta-model-check")},
        // An older or another build of it: what calls the function it lacks fails as soon as it is bound.
        {"llama.cpp's library lacking a function its programs call",
         [](QList<test::ArchiveEntry>& entries) {
             for (test::ArchiveEntry& entry : entries) {
                 if (entry.path == "Orvanta/lib/libllama.v0.4.0.so") {
                     entry.content = test::withoutFunction(entry.content, "llama_model_n_swa");
                     EXPECT_FALSE(entry.content.isEmpty());
                 }
             }
         },
         QStringLiteral("bin/orvanta, bin/orvanta-model-check")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::UpdaterHarness h;
        h.configuration.installTarget = app;
        h.configuration.exchangeTool = app + QStringLiteral("/bin/orvanta-exchange");
        QList<test::ArchiveEntry> entries = release;
        c.change(entries);
        h.serveArchive(entries);
        if (c.refused.isEmpty()) {
            ASSERT_TRUE(h.check([&] { return !h.ready.isEmpty(); })) << h.log.texts().join('\n').toStdString();
            const updates::StagedUpdate update = h.ready.first().update;
            EXPECT_EQ(readFile(update.stagedFolder + QStringLiteral("/VERSION")), QByteArray("2.0.0\n"));
            update.discard();
        } else {
            const QString problem =
                QStringLiteral("The update to 2.0.0 was refused: %1 cannot run on this computer").arg(c.refused);
            ASSERT_TRUE(h.check([&] { return h.groups.last().problem == problem; }))
                << h.log.texts().join('\n').toStdString();
            EXPECT_TRUE(h.ready.isEmpty());
        }
        EXPECT_EQ(test::treeOf(app), installed) << "the installed copy, lib/ and all, is unchanged";
        EXPECT_EQ(test::UpdaterHarness::entriesOf(prefix + QStringLiteral("/lib")),
                  QStringList{QStringLiteral("orvanta")})
            << "no staging folder is left";
    }
}

namespace {

struct StagedCopy {
    QString app;    // the installed folder
    QString staged; // the new copy
    QString work;   // its work folder, with the install script; empty when the copy could not be staged
};

// A new copy of the installed folder of `prefix` (this build again, as version 9.9.9, then changed by `change`)
// staged beside the folder, as the application stages one, with its work folder and install script.
StagedCopy stageCopy(const QString& prefix, const std::function<bool(const QString& staged)>& change) {
    StagedCopy copy;
    copy.app = QFileInfo(prefix + QStringLiteral("/lib/orvanta")).canonicalFilePath();
    const QString staging =
        QFileInfo(copy.app).path() + QStringLiteral("/.orvanta.update-0A1B2C3D-0000-4000-8000-00000000CAFE");
    copy.staged = staging + QStringLiteral("/Orvanta");
    QString error;
    const QString work = updates::makeWorkFolder(QDir::tempPath(), &error);
    if (work.isEmpty() || !QDir().mkdir(staging) ||
        !QFile::setPermissions(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), copy.app, copy.staged}) != 0 ||
        !write(copy.staged + QStringLiteral("/VERSION"), "9.9.9\n") || !write(staging + QStringLiteral("/lock"), {}) ||
        !change(copy.staged))
        return copy;
    if (!QFile::copy(copy.app + QStringLiteral("/bin/orvanta-exchange"), staging + QStringLiteral("/exchange")) ||
        !updates::install::StagingFolder::at(updates::nativePath(staging))
             ->recordWorkFolder(updates::nativePath(work)) ||
        !updates::writeInstallScript(work + QStringLiteral("/update.sh")).isEmpty())
        return copy;
    copy.work = work;
    return copy;
}

// Replaces the program at `path` by `content`.
bool replaceProgram(const QString& path, const QByteArray& content) {
    return QFile::remove(path) && write(path, content) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs the install script of `copy` to its end, stopping itself at `stopAt` unless null.
void runInstallScript(QProcess& script, const StagedCopy& copy, const char* stopAt) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (stopAt)
        environment.insert(QStringLiteral("ORVANTA_UPDATE_STOP_AT"), QString::fromLatin1(stopAt));
    script.setProcessEnvironment(environment);
    QStringList arguments = updates::installScriptArguments(copy.work + QStringLiteral("/update.sh"), 2147483000,
                                                            copy.staged, copy.app, copy.work);
    arguments << QStringLiteral("30") << QStringLiteral("3");
    script.start(QStringLiteral("/bin/sh"), arguments);
    script.waitForFinished(60000);
}

// A new copy of the installed folder of `prefix` (this build again, as version 9.9.9, with `program` as its
// bin/orvanta unless empty) staged beside the folder, as the application stages one; the update is then installed
// by the script, which stops itself at `stopAt`. The work folder.
QString installStoppedAt(const QString& prefix, const QByteArray& program, const char* stopAt) {
    const StagedCopy copy = stageCopy(prefix, [&](const QString& staged) {
        return program.isEmpty() || replaceProgram(staged + QStringLiteral("/bin/orvanta"), program);
    });
    if (copy.work.isEmpty())
        return {};
    QProcess script;
    runInstallScript(script, copy, stopAt);
    if (script.state() != QProcess::NotRunning || script.exitStatus() != QProcess::CrashExit ||
        readFile(copy.app + QStringLiteral("/VERSION")) != "9.9.9\n")
        return {};
    return copy.work;
}

// The environment the application is started in here.
QProcessEnvironment applicationEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XCODE_RUNNING_FOR_PREVIEWS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    return environment;
}

// Whether `start` runs the program of the installed folder `app`, holding this build's version, within 20 s;
// what it wrote to its error output is added to `errors`.
bool runsOldCopy(QProcess& start, const QString& app, const char* log, QByteArray& errors) {
    const QString exe = QStringLiteral("/proc/%1/exe").arg(start.processId());
    return QTest::qWaitFor(
        [&] {
            errors += start.readAllStandardError();
            return (!log || errors.contains(log)) &&
                   QFileInfo(exe).symLinkTarget() == app + QStringLiteral("/bin/orvanta") &&
                   readFile(app + QStringLiteral("/VERSION")) == QByteArray(ORVANTA_VERSION "\n");
        },
        20000);
}

} // namespace

TEST(InstallLayout, TheTrialRefusesANewCopyWhoseLibraryLacksAFunctionItsProgramsCall) {
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const test::TemporaryFolderScope temporary(root + QStringLiteral("/tmp"));
    const QString prefix = root + QStringLiteral("/prefix");
    ASSERT_EQ(install(prefix), QString());
    // Its launcher records each start of a copy (and the new one's report) instead of starting the application.
    const QString app = prefix + QStringLiteral("/lib/orvanta");
    ASSERT_TRUE(replaceProgram(app + QStringLiteral("/bin/orvanta"), test::recordingLauncher()));
    // This build again, its llama.cpp library an older or another build that lacks a function the model check
    // calls.
    const StagedCopy copy = stageCopy(prefix, [](const QString& staged) {
        const QString library = staged + QStringLiteral("/lib/libllama.v0.4.0.so");
        const QByteArray lacking = test::withoutFunction(readFile(library), "llama_model_n_swa");
        return !lacking.isEmpty() && QFile::remove(library) && write(library, lacking);
    });
    ASSERT_FALSE(copy.work.isEmpty());
    const auto installed = test::treeOf(copy.app);

    QProcess script;
    runInstallScript(script, copy, nullptr);
    const QString said = QString::fromLocal8Bit(script.readAllStandardError());
    EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(script.exitCode(), int(updates::install::InstallStatus::kept)) << said.toStdString();
    EXPECT_TRUE(said.contains(QRegularExpression(QStringLiteral(
        "the new copy's bin/orvanta-model-check cannot run on this computer: ended with status 127: .*undefined "
        "symbol: llama_model_n_swa"))))
        << said.toStdString();
    EXPECT_EQ(test::treeOf(copy.app), installed) << "the installed copy, lib/ and all, is unchanged";
    const QString launched = prefix + QStringLiteral("/lib/launched");
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(launched) == ORVANTA_VERSION "\n"; }, 10000))
        << "the installed copy alone starts again: " << readFile(launched).constData();
    EXPECT_EQ(test::UpdaterHarness::entriesOf(prefix + QStringLiteral("/lib")),
              (QStringList{QStringLiteral("launched"), QStringLiteral("orvanta")}));
    EXPECT_FALSE(QFileInfo::exists(copy.work));
}

TEST(InstallLayout, AStartAfterAnInterruptedInstallRunsTheOldCopyWhenTheNewOneNeverReported) {
    struct Case {
        const char* name;
        const char* stopAt;    // where the install was stopped
        QByteArray newProgram; // the new copy's bin/orvanta; empty: this build's
        const char* started;   // what the user starts, below the prefix
        const char* log;       // what the start logs on the way
        bool linked;           // lib/orvanta is a link to the folder, moved elsewhere
    };
    const QByteArray hangs = test::standInProgram("echo $$ > \"@ROOT@/hung\"\nexec sleep 60\n");
    const Case cases[] = {
        // The new copy's own first act undoes the update and runs the old copy in its place.
        {"the new copy's program, after the swap",
         "exchanged",
         {},
         "lib/orvanta/bin/orvanta",
         "Starting the installed copy in place of the one removed",
         false},
        // The launcher has the helper that installed it finish first: the new copy's program never runs.
        {"the launcher, a new copy that hangs, stopped while it started", "launched", hangs, "bin/orvanta", nullptr,
         false},
        // Staging folders lie beside the folder itself, and the launcher looks for them there.
        {"the launcher, the folder moved and linked back", "launched", hangs, "bin/orvanta", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        const test::TemporaryFolderScope temporary(root + QStringLiteral("/tmp"));
        const QString prefix = root + QStringLiteral("/prefix");
        ASSERT_EQ(install(prefix), QString());
        QString app = prefix + QStringLiteral("/lib/orvanta");
        if (c.linked) {
            const QString moved = root + QStringLiteral("/moved/orvanta");
            ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/moved")) && QDir().rename(app, moved) &&
                        QFile::link(moved, app));
            app = moved;
        }
        QByteArray program = c.newProgram;
        program.replace("@ROOT@", QFile::encodeName(root));
        const QString work = installStoppedAt(prefix, program, c.stopAt);
        ASSERT_FALSE(work.isEmpty());

        // The user starts Orvanta, which goes on starting in the old copy.
        QProcess start;
        start.setProcessEnvironment(applicationEnvironment());
        start.start(prefix + QLatin1Char('/') + QLatin1String(c.started), {});
        ASSERT_TRUE(start.waitForStarted(10000));
        QByteArray errors;
        EXPECT_TRUE(runsOldCopy(start, app, c.log, errors)) << errors.constData();
        EXPECT_EQ(start.state(), QProcess::Running) << "the old copy goes on starting";
        start.kill();
        start.waitForFinished(10000);
        EXPECT_EQ(test::UpdaterHarness::entriesOf(QFileInfo(app).path()), QStringList{QStringLiteral("orvanta")});
        EXPECT_FALSE(QFileInfo::exists(work));
        const QByteArray hung = readFile(root + QStringLiteral("/hung")).trimmed();
        EXPECT_EQ(hung.isEmpty(), c.newProgram.isEmpty());
        if (!hung.isEmpty()) {
            EXPECT_FALSE(updates::install::processStartTicks(hung.toInt())) << "the new copy that hung was stopped";
        }
    }
}

TEST(InstallLayout, TheLoginEntryAndTheRestartStartTheLauncherOfAnInstalledCopy) {
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const test::TemporaryFolderScope temporary(root + QStringLiteral("/tmp"));
    const QString prefix = root + QStringLiteral("/prefix");
    const QString other = root + QStringLiteral("/other");
    ASSERT_EQ(install(prefix), QString());
    ASSERT_EQ(install(other), QString());
    const QString launcher = prefix + QStringLiteral("/bin/orvanta");
    const QString program = prefix + QStringLiteral("/lib/orvanta/bin/orvanta");
    const QString buildProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/orvanta");

    // A second install whose folder was moved and linked back, and one whose launcher was replaced.
    const QString linkedPrefix = root + QStringLiteral("/linked");
    const QString moved = root + QStringLiteral("/moved/orvanta");
    ASSERT_EQ(install(linkedPrefix), QString());
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/moved")) &&
                QDir().rename(linkedPrefix + QStringLiteral("/lib/orvanta"), moved) &&
                QFile::link(moved, linkedPrefix + QStringLiteral("/lib/orvanta")));
    ASSERT_TRUE(QFile::remove(other + QStringLiteral("/bin/orvanta")) &&
                write(other + QStringLiteral("/bin/orvanta"), "#!/bin/sh\nexec \"$0.real\" \"$@\"\n") &&
                QFile::setPermissions(other + QStringLiteral("/bin/orvanta"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    struct Case {
        const char* name;
        QString executable; // the running program
        QString named;      // the launcher that started it
        QString expected;   // what the login entry and the restart start
    };
    const Case cases[] = {
        {"installed, started by its launcher", program, launcher, launcher},
        {"installed, started directly", program, {}, launcher},
        {"installed, the folder linked, started by its launcher", moved + QStringLiteral("/bin/orvanta"),
         linkedPrefix + QStringLiteral("/bin/orvanta"), linkedPrefix + QStringLiteral("/bin/orvanta")},
        {"installed, named another install's launcher", program, linkedPrefix + QStringLiteral("/bin/orvanta"),
         launcher},
        {"installed, its launcher replaced by another program",
         other + QStringLiteral("/lib/orvanta/bin/orvanta"),
         {},
         other + QStringLiteral("/lib/orvanta/bin/orvanta")},
        {"a build folder", buildProgram, launcher, buildProgram},
    };
    // The program the login entry starts (the paths here need no escapes).
    const auto loginProgram = [] {
        QString error;
        EXPECT_TRUE(platform::enableAutostart(&error)) << error.toStdString();
        for (const QByteArray& line : readFile(platform::autostartFilePath()).split('\n'))
            if (line.startsWith("Exec=\"") && line.endsWith('"'))
                return QFile::decodeName(line.mid(6).chopped(1));
        return QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updates::startThroughLauncher(c.executable, c.named);
        EXPECT_EQ(platform::startingProgram(), c.expected) << "the restart's program";
        EXPECT_EQ(loginProgram(), c.expected);
    }

    // An install stopped while a new copy that fails as it starts had its first start: the login entry runs the
    // old copy.
    const QString work = installStoppedAt(prefix, test::standInProgram("exit 127\n"), "launched");
    ASSERT_FALSE(work.isEmpty());
    updates::startThroughLauncher(program, {});
    QProcess login;
    login.setProcessEnvironment(applicationEnvironment());
    login.start(loginProgram(), {});
    ASSERT_TRUE(login.waitForStarted(10000));
    QByteArray errors;
    EXPECT_TRUE(runsOldCopy(login, prefix + QStringLiteral("/lib/orvanta"), nullptr, errors)) << errors.constData();
    login.kill();
    login.waitForFinished(10000);
    EXPECT_EQ(test::UpdaterHarness::entriesOf(prefix + QStringLiteral("/lib")), QStringList{QStringLiteral("orvanta")});

    updates::startThroughLauncher(QCoreApplication::applicationFilePath(), {});
    QString error;
    EXPECT_TRUE(platform::disableAutostart(&error));
}
