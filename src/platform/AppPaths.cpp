/*
 * Derives the application's data and settings locations from the XDG base folders and the bundle
 * identifier, creating the data folder only on request.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace orvanta::platform {

bool makePrivateDirectory(const QString& path) {
    QFileInfo info(path);
    if (info.isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    // mkpath() leaves the mode to the umask, so it is narrowed afterwards. This covers the last
    // folder alone: parents created on the way, and a folder that already existed, keep their
    // modes.
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

QString applicationSupportPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QLatin1String(bundleIdentifier) + QLatin1Char('/');
}

QString applicationSupportDirectory() {
    const QString dir = applicationSupportPath();
    return makePrivateDirectory(dir) ? dir : QString();
}

std::unique_ptr<QSettings> userDefaults() {
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
                         QLatin1String(bundleIdentifier) + QLatin1String(".conf");
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace orvanta::platform
