#include "updates/UpdateStaging.h"

#include "platform/Logging.h"
#include "updates/ArchiveExtractor.h"
#include "updates/ArchiveSignature.h"
#include "updates/InstallManifest.h"
#include "updates/InstallScript.h"
#include "updates/UpdateObstacle.h"
#include "updates/install/Folders.h"
#include "updates/install/Installer.h"
#include "updates/install/Programs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace orvanta::updates {
namespace {

QString newFolderName() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Creates the folder itself (never an existing one), mode 0700.
bool makeFreshFolder(const QString& path, QString* error) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return true;
    *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

std::string lockFileOf(const QString& stagingFolder) {
    return install::StagingFolder{nativePath(stagingFolder), {}}.lockFile();
}

void removeFolder(const QString& path) {
    if (!path.isEmpty())
        install::removeTree(nativePath(path));
}

// A program of the release: an executable regular file, not a link.
bool isProgram(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & S_IXUSR);
}

std::optional<QString> versionFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() > 256)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll()).trimmed();
}

void fail(const QString& error) {
    qCInfo(lcUpdater, "Update error: %s", qUtf8Printable(error));
}

} // namespace

void StagedUpdate::discard() const {
    if (lock)
        lock->release();
    const install::StagingFolder staging{nativePath(stagingFolder), nativePath(target)};
    if (!stagingFolder.isEmpty() && install::folderId(staging.path)) {
        install::FileLock unused(staging.lockFile(), install::FileLock::Mode::exclusive, false);
        // An install helper has it, or took it over: that helper or the next start finishes or removes it.
        if (!unused.held() || isTakenOver())
            return;
        // In the order that leaves a helper starting late nothing to install: the lock file goes last.
        install::removeStagingFolder(staging, unused);
    }
    removeFolder(workFolder);
}

bool StagedUpdate::isTakenOver() const {
    struct stat status {};
    return ::lstat(install::StagingFolder{nativePath(stagingFolder), {}}.journalFile().c_str(), &status) == 0;
}

QString makeWorkFolder(const QString& parent, QString* error) {
    const QString path = QDir(parent).filePath(newFolderName());
    return makeFreshFolder(path, error) ? path : QString();
}

StagingResult stageUpdate(const QString& archive, const QByteArray& signature, const QString& version,
                          const QString& workFolder, const UpdateConfiguration& configuration, std::stop_token stop) {
    using Kind = StagingFailure::Kind;
    StagedUpdate update;
    update.newVersion = version;
    update.workFolder = workFolder;
    // The folders go before the log line says so.
    const auto abandon = [&](Kind kind, const QString& error, const QString& detail = {}) -> StagingResult {
        update.discard();
        fail(error);
        return StagingFailure{kind, detail.isEmpty() ? error : detail};
    };

    const QString obstacle = updateObstacle(configuration, stop);
    if (stop.stop_requested())
        return abandon(Kind::local, QStringLiteral("cancelled"));
    if (!obstacle.isEmpty())
        return abandon(Kind::blocked, obstacle);
    update.target = *configuration.installTarget;
    bool mismatch = false;
    if (const QString error = verifyArchiveSignature(archive, signature, configuration.publicKey, &mismatch);
        !error.isEmpty())
        return abandon(mismatch ? Kind::signature : Kind::local, error);

    // Beside the installed folder, under a name of its own, so that no other folder is ever touched.
    const QFileInfo target(update.target);
    const QString parent = target.absolutePath();
    const QString staging = QDir(parent).filePath(QFile::decodeName(QByteArray::fromStdString(
        install::StagingFolder::nameFor(nativePath(target.fileName()), nativePath(newFolderName())))));
    if (QString error; !makeFreshFolder(staging, &error))
        return abandon(Kind::local, error);
    update.stagingFolder = QFileInfo(staging).canonicalFilePath();
    if (update.stagingFolder.isEmpty()) {
        update.stagingFolder = staging;
        return abandon(Kind::local, QStringLiteral("%1 vanished").arg(staging));
    }
    const std::optional<install::StagingFolder> folder = install::StagingFolder::at(nativePath(update.stagingFolder));
    update.lock =
        std::make_shared<install::FileLock>(lockFileOf(update.stagingFolder), install::FileLock::Mode::shared, false);
    if (!folder || !update.lock->held() || !folder->recordWorkFolder(nativePath(workFolder)))
        return abandon(Kind::local, QStringLiteral("cannot prepare %1").arg(update.stagingFolder));

    const ExtractionLimits limits{configuration.limits.extractedEntries, configuration.limits.extractedBytes};
    const QString top = QString::fromLatin1(archiveTopFolder);
    if (const ExtractionResult result = extractArchive(archive, update.stagingFolder, top, limits, stop);
        !result.error.isEmpty()) {
        if (result.diskFull)
            return abandon(Kind::diskFull, QStringLiteral("the disk holding %1 is full").arg(parent));
        return abandon(result.refused ? Kind::archive : Kind::local, result.error);
    }
    QFile::remove(archive);

    update.stagedFolder = QDir(update.stagingFolder).filePath(top);
    const QFileInfo staged(update.stagedFolder);
    if (!staged.isDir() || staged.isSymLink()) {
        update.discard();
        qCInfo(lcUpdater, "Error: Extracted app not found.");
        return StagingFailure{Kind::archive, QStringLiteral("the archive holds no %1 folder").arg(top)};
    }
    // Every program the application runs from its folder, the install helper of the next update among them.
    QStringList missing;
    for (const QString& program : applicationPrograms())
        if (!isProgram(update.stagedFolder + QStringLiteral("/bin/") + program))
            missing << QStringLiteral("bin/") + program;
    if (!missing.isEmpty()) {
        const QString names = missing.join(QStringLiteral(", "));
        return abandon(Kind::incomplete, QStringLiteral("the update has no executable %1").arg(names), names);
    }
    const std::optional<QString> stagedVersion = versionFile(update.stagedFolder + QStringLiteral("/VERSION"));
    if (stagedVersion != version)
        return abandon(Kind::archive, QStringLiteral("the update's VERSION file says \"%1\" instead of \"%2\"")
                                          .arg(stagedVersion.value_or(QString()), version));
    // Installed, the new folder must be one a later update may replace and remove.
    const InstallManifest manifest = InstallManifest::read(update.stagedFolder);
    if (!manifest.isValid())
        return abandon(Kind::archive, QStringLiteral("the update has no valid install manifest"));
    if (const QStringList unlisted = unlistedEntries(update.stagedFolder, manifest); !unlisted.isEmpty())
        return abandon(Kind::archive,
                       QStringLiteral("the update holds %1, which its manifest does not list").arg(unlisted.first()));
    if (const QStringList missing = missingEntries(update.stagedFolder, manifest); !missing.isEmpty())
        return abandon(Kind::archive,
                       QStringLiteral("the update's manifest lists %1, which it does not hold").arg(missing.first()));

    // Each program runs on this computer, as the release's own answers tell: one that does not would be found
    // only once installed, the install helper at the next update, when nothing could replace it any more.
    const double answerSeconds = double(configuration.limits.programAnswerTimeout.count()) / 1000;
    if (const std::vector<install::ProgramFault> faults =
            install::programsThatDoNotRun(install::programsIn(nativePath(update.stagedFolder)), answerSeconds, stop);
        !faults.empty()) {
        // Quitting: the programs still asked said nothing against the release.
        if (stop.stop_requested())
            return abandon(Kind::local, QStringLiteral("cancelled"));
        QStringList names;
        QStringList reasons;
        for (const install::ProgramFault& fault : faults) {
            names << QStringLiteral("bin/") + QString::fromStdString(fault.program.name);
            reasons << QStringLiteral("%1 (%2)").arg(names.last(), QString::fromStdString(fault.why));
        }
        return abandon(Kind::notRunnable,
                       QStringLiteral("the update has programs that cannot run on this computer: %1")
                           .arg(reasons.join(QStringLiteral("; "))),
                       names.join(QStringLiteral(", ")));
    }

    // The running copy's helper, not the release's: the script swaps with what is installed already.
    const QString exchange = QDir(update.stagingFolder).filePath(QStringLiteral("exchange"));
    if (!QFile::copy(configuration.exchangeTool, exchange) ||
        !QFile::setPermissions(exchange, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return abandon(Kind::local, QStringLiteral("could not copy %1").arg(configuration.exchangeTool));

    update.scriptPath = QDir(workFolder).filePath(QStringLiteral("update.sh"));
    if (const QString error = writeInstallScript(update.scriptPath); !error.isEmpty())
        return abandon(Kind::local, error);
    return update;
}

} // namespace orvanta::updates
