#include "updates/UpdateObstacle.h"

#include "updates/InstallManifest.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace orvanta::updates {
namespace {

bool isWritable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

// The first folder of the swap that this user cannot change: the one holding the application folder, the
// application folder or one of its folders. Empty when there is none.
QString unwritableFolder(const QString& target) {
    const QString parent = QFileInfo(target).absolutePath();
    if (!isWritable(parent))
        return parent;
    if (!isWritable(target))
        return target;
    QDirIterator folders(target, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        if (!folders.fileInfo().isSymLink() && !isWritable(folder))
            return folder;
    }
    return {};
}

} // namespace

QString updateObstacle(const UpdateConfiguration& configuration) {
    if (!configuration.installTarget)
        return configuration.runsFromBuildFolder
                   ? QStringLiteral("Running from a build folder")
                   : QStringLiteral("Updates are managed by the system's package manager");
    if (configuration.publicKey.isEmpty())
        return QStringLiteral("This build has no key to verify updates with");
    if (!QFileInfo(configuration.exchangeTool).isExecutable())
        return QStringLiteral("The install is incomplete: %1 is missing").arg(configuration.exchangeTool);
    const QString target = *configuration.installTarget;
    if (const QString folder = unwritableFolder(target); !folder.isEmpty())
        return QStringLiteral("No permission to write %1").arg(folder);
    const std::optional<InstallManifest> manifest = InstallManifest::read(target);
    if (!manifest)
        return QStringLiteral("Updates are managed by the system's package manager");
    if (const QStringList unlisted = unlistedEntries(target, *manifest); !unlisted.isEmpty())
        return QStringLiteral("%1 holds files Orvanta did not install, such as %2").arg(target, unlisted.first());
    return {};
}

} // namespace orvanta::updates
