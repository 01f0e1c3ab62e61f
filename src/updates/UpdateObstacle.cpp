/*
 * Decides whether the running copy could take an update and words the first reason against it. The
 * checks build on each other: the configuration comes first, then a trial run of the install
 * helper, the folder permissions, the manifest and the files it lists, and last a trial swap
 * beside the application folder. The first obstacle ends the sequence. An empty result means that
 * no obstacle was found or that a stop was requested while the helper was being asked, so a caller
 * that passes a stop token must look at it before trusting an empty answer.
 */
#include "updates/UpdateObstacle.h"

#include "platform/Logging.h"
#include "updates/InstallManifest.h"
#include "updates/install/Folders.h"
#include "updates/install/Programs.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <unistd.h>

namespace orvanta::updates {
namespace {

// Adding, renaming or removing entries takes both write and search permission on a folder. A path
// that does not exist counts as not writable.
bool isWritable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

// The first folder of the swap that this user cannot change: the one holding the application folder, the
// application folder or one of its folders. Empty when there is none.
QString unwritableFolder(const QString& target) {
    const QString parent = QFileInfo(target).absolutePath();
    // The swap renames entries of the parent, so its permissions matter as much as those of the
    // application folder.
    if (!isWritable(parent))
        return parent;
    if (!isWritable(target))
        return target;
    QDirIterator folders(target, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        // The iterator lists links to folders without descending into them. access() follows a
        // link and would judge a folder outside the install, so links are passed over.
        if (!folders.fileInfo().isSymLink() && !isWritable(folder))
            return folder;
    }
    return {};
}

} // namespace

QString reinstallAdvice(const QString& target) {
    return QStringLiteral("Reinstall Orvanta: put the Orvanta folder of the latest release from %1 in place of %2")
        .arg(QLatin1String(websiteUrl), target);
}

QString updateObstacle(const UpdateConfiguration& configuration, std::stop_token stop) {
    if (!configuration.installTarget)
        return configuration.runsFromBuildFolder
                   ? QStringLiteral("Running from a build folder")
                   : QStringLiteral("Updates are managed by the system's package manager");
    if (configuration.publicKey.isEmpty())
        return QStringLiteral("This build has no key to verify updates with");
    if (!QFileInfo(configuration.exchangeTool).isExecutable())
        return QStringLiteral("The install is incomplete: %1 is missing").arg(configuration.exchangeTool);
    // A copy without a target has returned above, so there is a value to read here.
    const QString target = *configuration.installTarget;
    // Every update is installed by this copy's own helper: one that does not run here installs none, ever.
    const double answerSeconds = double(configuration.limits.programAnswerTimeout.count()) / 1000;
    if (const std::vector<install::ProgramFault> faults =
            install::programsThatDoNotRun({{nativePath(configuration.exchangeTool), exchangeToolName}}, answerSeconds,
                                          stop);
        !faults.empty()) {
        // Quitting: no verdict, and nothing more is asked.
        if (stop.stop_requested())
            return {};
        qCInfo(lcUpdater, "Update error: %s %s", qUtf8Printable(configuration.exchangeTool),
               faults.front().why.c_str());
        // The helper's path is filled in before the advice is joined on, so a percent sign in the
        // target's path is not taken for a placeholder.
        return QStringLiteral("The install helper %1 cannot run on this computer, so no update can be installed. ")
                   .arg(configuration.exchangeTool) +
               reinstallAdvice(target);
    }
    if (const QString folder = unwritableFolder(target); !folder.isEmpty())
        return QStringLiteral("No permission to write %1").arg(folder);
    const InstallManifest manifest = InstallManifest::read(target);
    if (manifest.state == InstallManifest::State::damaged)
        return QStringLiteral("The install folder's manifest is damaged: %1/%2")
            .arg(target, QLatin1String(manifestFileName));
    // A damaged manifest was reported above; any other invalid one marks a folder that the updater
    // does not manage.
    if (!manifest.isValid())
        return QStringLiteral("Updates are managed by the system's package manager");
    if (const QStringList unlisted = unlistedEntries(target, manifest); !unlisted.isEmpty())
        return QStringLiteral("%1 holds files Orvanta did not install, such as %2").arg(target, unlisted.first());
    // The install swaps the two copies in one step; without that, there would be a moment with neither.
    const QString parent = QFileInfo(target).absolutePath();
    // Filled in by the trial and read in the failed case alone, as an errno value.
    int error = 0;
    switch (install::exchangeWorksIn(nativePath(parent), &error)) {
    case install::Exchange::done:
        break;
    case install::Exchange::unsupported:
        return QStringLiteral("The filesystem of %1 cannot swap two folders in one step, which updates need")
            .arg(parent);
    case install::Exchange::failed:
        return QStringLiteral("Cannot try a folder swap in %1: %2")
            .arg(parent, QString::fromLocal8Bit(std::strerror(error)));
    }
    return {};
}

} // namespace orvanta::updates
