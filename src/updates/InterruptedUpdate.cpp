#include "updates/InterruptedUpdate.h"

#include "platform/Logging.h"
#include "updates/InstallManifest.h"
#include "updates/UpdateConfiguration.h"
#include "updates/install/Installer.h"

#include <QFile>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orvanta::updates {
namespace {

// The application folder of this process's executable, from /proc: this runs before Qt knows its own path.
std::optional<QString> ownFolder() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::nullopt;
    return installedFolder(QFile::decodeName(QByteArray(path, length)));
}

install::Recovery finish(const QString& folder) {
    install::setInstallHooks({[](const std::string& message) { qCInfo(lcUpdater, "%s", message.c_str()); }, {}});
    return install::finishInterruptedUpdates(nativePath(folder), ::getpid());
}

} // namespace

bool finishInterruptedUpdates(char** argv) {
    const std::optional<QString> folder = ownFolder();
    if (!folder)
        return true;
    const install::Recovery recovery = finish(*folder);
    if (recovery.installing) {
        // What is installed may be a new copy that has not reported: only its install helper starts it.
        qCInfo(lcUpdater, "Update error: an update is still being installed; this start ends");
        return false;
    }
    if (!recovery.removedOwnCopy)
        return true;
    const QByteArray launcher = QFile::encodeName(*folder + QStringLiteral("/bin/orvanta"));
    qCInfo(lcUpdater, "Starting the installed copy in place of the one removed");
    ::execv(launcher.constData(), argv);
    qCInfo(lcUpdater, "Update error: cannot start %s: %s", launcher.constData(), std::strerror(errno));
    return false;
}

void finishOwnUpdateLater() {
    QThreadPool::globalInstance()->start([] {
        if (const std::optional<QString> folder = ownFolder())
            finish(*folder);
    });
}

} // namespace orvanta::updates
