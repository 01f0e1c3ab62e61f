// The project's own install, run for real (`cmake --install` of this build) into a prefix that other files share,
// as ~/.local or /usr/local do; then one signed update of it from a loopback release server, through the real
// staging and install script.
#include "updates/UpdaterHarness.h"

#include "support/TestEnvironment.h"
#include "updates/InstallManifest.h"
#include "updates/InstallScript.h"
#include "updates/UpdateObstacle.h"
#include "updates/install/Journal.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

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
    for (const char* entry : {"VERSION", "bin/orvanta", "bin/orvanta-exchange"})
        EXPECT_TRUE(manifest->entries.contains(QLatin1String(entry))) << entry;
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

TEST(InstallLayout, AStartAfterAnInterruptedInstallRunsTheOldCopyWhenTheNewOneNeverReported) {
    struct Case {
        const char* name;
        const char* stopAt;    // where the install was stopped
        QByteArray newProgram; // the new copy's bin/orvanta; empty: this build's
        const char* started;   // what the user starts, below the prefix
        const char* log;       // what the start logs on the way
    };
    const Case cases[] = {
        // The new copy's own first act undoes the update and runs the old copy in its place.
        {"the new copy's program, after the swap",
         "exchanged",
         {},
         "lib/orvanta/bin/orvanta",
         "Starting the installed copy in place of the one removed"},
        // The launcher has the helper that installed it finish first: the new copy's program never runs.
        {"the launcher, a new copy that hangs, stopped while it started", "launched",
         "#!/bin/sh\necho $$ > \"${0%/bin/orvanta}/../../../hung\"\nexec sleep 60\n", "bin/orvanta", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        const QString prefix = root + QStringLiteral("/prefix");
        ASSERT_EQ(install(prefix), QString());
        const QString app = prefix + QStringLiteral("/lib/orvanta");
        // The new copy: this build again, as another version.
        const QString staging = prefix + QStringLiteral("/lib/.orvanta.update-0A1B2C3D-0000-4000-8000-00000000CAFE");
        const QString staged = staging + QStringLiteral("/Orvanta");
        const QString work = root + QStringLiteral("/work");
        ASSERT_TRUE(QDir().mkpath(staging) && QDir().mkpath(work));
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), app, staged}), 0);
        ASSERT_TRUE(write(staged + QStringLiteral("/VERSION"), "9.9.9\n"));
        if (!c.newProgram.isEmpty()) {
            ASSERT_TRUE(QFile::remove(staged + QStringLiteral("/bin/orvanta")) &&
                        write(staged + QStringLiteral("/bin/orvanta"), c.newProgram) &&
                        QFile::setPermissions(staged + QStringLiteral("/bin/orvanta"),
                                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        ASSERT_TRUE(QFile::copy(app + QStringLiteral("/bin/orvanta-exchange"), staging + QStringLiteral("/exchange")));
        ASSERT_TRUE(updates::install::StagingFolder::at(updates::nativePath(staging))
                        ->recordWorkFolder(updates::nativePath(work)));
        ASSERT_EQ(updates::writeInstallScript(work + QStringLiteral("/update.sh")), QString());

        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANTA_UPDATE_STOP_AT"), QString::fromLatin1(c.stopAt));
        script.setProcessEnvironment(environment);
        QStringList arguments =
            updates::installScriptArguments(work + QStringLiteral("/update.sh"), 2147483000, staged, app, work);
        arguments << QStringLiteral("30") << QStringLiteral("3");
        script.start(QStringLiteral("/bin/sh"), arguments);
        ASSERT_TRUE(script.waitForFinished(60000));
        ASSERT_EQ(script.exitStatus(), QProcess::CrashExit);
        ASSERT_EQ(readFile(app + QStringLiteral("/VERSION")), QByteArray("9.9.9\n"));

        // The user starts Orvanta, which goes on starting in the old copy.
        QProcess start;
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XCODE_RUNNING_FOR_PREVIEWS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        start.setProcessEnvironment(environment);
        start.start(prefix + QLatin1Char('/') + QLatin1String(c.started), {});
        ASSERT_TRUE(start.waitForStarted(10000));
        const QString exe = QStringLiteral("/proc/%1/exe").arg(start.processId());
        QByteArray errors;
        const bool runsOldCopy = QTest::qWaitFor(
            [&] {
                errors += start.readAllStandardError();
                return (!c.log || errors.contains(c.log)) &&
                       QFileInfo(exe).symLinkTarget() == app + QStringLiteral("/bin/orvanta") &&
                       readFile(app + QStringLiteral("/VERSION")) == QByteArray(ORVANTA_VERSION "\n");
            },
            20000);
        EXPECT_TRUE(runsOldCopy) << errors.constData();
        EXPECT_EQ(start.state(), QProcess::Running) << "the old copy goes on starting";
        start.kill();
        start.waitForFinished(10000);
        EXPECT_EQ(test::UpdaterHarness::entriesOf(prefix + QStringLiteral("/lib")),
                  QStringList{QStringLiteral("orvanta")});
        EXPECT_FALSE(QFileInfo::exists(work));
        const QByteArray hung = readFile(root + QStringLiteral("/hung")).trimmed();
        EXPECT_EQ(hung.isEmpty(), c.newProgram.isEmpty());
        if (!hung.isEmpty()) {
            EXPECT_FALSE(updates::install::processStartTicks(hung.toInt())) << "the new copy that hung was stopped";
        }
    }
}
