#include "updates/UpdateStaging.h"

#include "platform/Logging.h"
#include "updates/ArchiveExtractor.h"
#include "updates/ArchiveSignature.h"
#include "updates/InstallScript.h"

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

void removeFolder(const QString& path) {
    if (!path.isEmpty())
        QDir(path).removeRecursively();
}

// The release's launcher: an executable regular file, not a link.
bool isLauncher(const QString& path) {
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
    removeFolder(stagingFolder);
    removeFolder(workFolder);
}

QString makeWorkFolder(const QString& parent, QString* error) {
    const QString path = QDir(parent).filePath(newFolderName());
    return makeFreshFolder(path, error) ? path : QString();
}

QString stagingObstacle(const UpdateConfiguration& configuration) {
    if (configuration.publicKey.isEmpty())
        return QStringLiteral("no public key is configured to check updates with");
    if (!configuration.installTarget)
        return QStringLiteral("this copy of Orvanta does not run from an installed folder");
    return {};
}

std::optional<StagedUpdate> stageUpdate(const QString& archive, const QByteArray& signature, const QString& version,
                                        const QString& workFolder, const UpdateConfiguration& configuration,
                                        std::stop_token stop) {
    StagedUpdate update;
    update.newVersion = version;
    update.workFolder = workFolder;
    // The folders go before the log line says so.
    const auto abandon = [&](const QString& error) -> std::optional<StagedUpdate> {
        update.discard();
        if (!error.isEmpty())
            fail(error);
        return std::nullopt;
    };

    if (const QString obstacle = stagingObstacle(configuration); !obstacle.isEmpty())
        return abandon(obstacle);
    update.target = *configuration.installTarget;
    if (const QString error = verifyArchiveSignature(archive, signature, configuration.publicKey); !error.isEmpty())
        return abandon(error);

    // Beside the installed folder, under a name of its own, so that no other folder is ever touched.
    const QFileInfo target(update.target);
    const QString parent = target.absolutePath();
    const QString staging =
        QDir(parent).filePath(QStringLiteral(".%1.update-%2").arg(target.fileName(), newFolderName()));
    if (QString error; !makeFreshFolder(staging, &error))
        return abandon(error);
    update.stagingFolder = QFileInfo(staging).canonicalFilePath();
    if (update.stagingFolder.isEmpty()) {
        update.stagingFolder = staging;
        return abandon(QStringLiteral("%1 vanished").arg(staging));
    }

    const ExtractionLimits limits{configuration.limits.extractedEntries, configuration.limits.extractedBytes};
    const QString top = QString::fromLatin1(archiveTopFolder);
    if (const QString error = extractArchive(archive, update.stagingFolder, top, limits, stop); !error.isEmpty())
        return abandon(error);
    QFile::remove(archive);

    update.stagedFolder = QDir(update.stagingFolder).filePath(top);
    const QFileInfo staged(update.stagedFolder);
    if (!staged.isDir() || staged.isSymLink()) {
        abandon({});
        qCInfo(lcUpdater, "Error: Extracted app not found.");
        return std::nullopt;
    }
    if (!isLauncher(update.stagedFolder + QStringLiteral("/bin/orvanta")))
        return abandon(QStringLiteral("the update has no executable bin/orvanta"));
    const std::optional<QString> stagedVersion = versionFile(update.stagedFolder + QStringLiteral("/VERSION"));
    if (stagedVersion != version)
        return abandon(QStringLiteral("the update's VERSION file says \"%1\" instead of \"%2\"")
                           .arg(stagedVersion.value_or(QString()), version));

    update.scriptPath = QDir(workFolder).filePath(QStringLiteral("update.sh"));
    if (const QString error = writeInstallScript(update.scriptPath); !error.isEmpty())
        return abandon(error);
    return update;
}

} // namespace orvanta::updates
