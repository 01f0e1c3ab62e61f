/*
 * Gathers the updater's settings and answers the questions they rest on: which key text is usable,
 * which addresses may be fetched, and which folder and launcher belong to an executable. current()
 * reads the user defaults and derives the install target from the running executable's path.
 * installedFolder is the base of both the install target and the launcher search, and it accepts a
 * folder by its manifest, not by its name.
 */
#include "updates/UpdateConfiguration.h"

#include "platform/AppPaths.h"
#include "updates/InstallManifest.h"
#include "updates/install/Programs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>

#include <sodium.h>

#ifndef ORVANTA_UPDATE_PUBLIC_KEY
#define ORVANTA_UPDATE_PUBLIC_KEY ""
#endif

namespace orvanta::updates {

UpdateConfiguration UpdateConfiguration::current() {
    const std::unique_ptr<QSettings> defaults = platform::userDefaults();
    UpdateConfiguration configuration;
    configuration.latestReleaseUrl = QUrl(
        defaults->value(QStringLiteral("latestReleaseUrl"), QString::fromLatin1(defaultLatestReleaseUrl)).toString());
    configuration.publicKey = decodePublicKey(
        defaults->value(QStringLiteral("publicKey"), QStringLiteral(ORVANTA_UPDATE_PUBLIC_KEY)).toString());
    configuration.runningVersion = QStringLiteral(ORVANTA_VERSION);
    // This and applicationDirPath() need a QCoreApplication object, so current() cannot be used
    // before one is made.
    const QString executable = QCoreApplication::applicationFilePath();
    configuration.installTarget = installedFolder(executable);
    configuration.runsFromBuildFolder = isBuildFolder(executable);
    configuration.exchangeTool = QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(exchangeToolName));
    configuration.temporaryDirectory = QDir::tempPath();
    return configuration;
}

QStringList applicationPrograms() {
    QStringList names;
    for (const std::string& name : install::applicationPrograms())
        names << QString::fromStdString(name);
    return names;
}

QByteArray decodePublicKey(const QString& hex) {
    const QByteArray text = hex.trimmed().toLatin1();
    QByteArray key(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    size_t length = 0;
    const char* end = nullptr;
    // With nothing to ignore, decoding stops at the first character that is not a hexadecimal
    // digit and can still return 0, so the two checks after it are needed: 62 digits give a length
    // of 31, and 64 digits followed by a z leave end one short of the text's end.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), size_t(key.size()), text.constData(),
                       size_t(text.size()), nullptr, &length, &end) != 0 ||
        length != crypto_sign_PUBLICKEYBYTES || end != text.constData() + text.size())
        return {};
    return key;
}

bool isAllowedAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    // QHostAddress parses literal addresses and looks up no names, so any other host name gives a
    // null address and is refused.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

std::optional<QString> installedFolder(const QString& executable) {
    const QFileInfo binary(executable);
    const QDir bin = binary.absoluteDir();
    if (bin.dirName() != QLatin1String("bin"))
        return std::nullopt;
    // Resolves links, so that installLauncher can compare the result as text. For /opt/app/bin/run
    // it is /opt/app, and the manifest must then list bin/run; a path that does not exist gives an
    // empty string.
    const QString folder = QFileInfo(bin.absolutePath() + QStringLiteral("/..")).canonicalFilePath();
    if (folder.isEmpty() || folder == QLatin1String("/"))
        return std::nullopt;
    const InstallManifest manifest = InstallManifest::read(folder);
    // A damaged manifest of ours still marks the folder as the application's: the updater says it is damaged
    // rather than take the folder for a package's files.
    if (manifest.state == InstallManifest::State::damaged)
        return folder;
    if (!manifest.isValid() || !manifest.entries.contains(QStringLiteral("bin/") + binary.fileName()))
        return std::nullopt;
    return folder;
}

bool isBuildFolder(const QString& executable) {
    return QFileInfo::exists(QFileInfo(executable).absoluteDir().filePath(QStringLiteral("CMakeCache.txt")));
}

std::optional<QString> installLauncher(const QString& executable, const QString& named) {
    const std::optional<QString> folder = installedFolder(executable);
    if (!folder)
        return std::nullopt;
    const QString appFolder = QStringLiteral("/" ORVANTA_APP_FOLDER);
    // The launcher that was named comes first, so it wins over the one derived from the prefix.
    QStringList candidates{named};
    if (folder->endsWith(appFolder))
        candidates << folder->chopped(appFolder.size()) + QStringLiteral("/bin/orvanta");
    for (const QString& candidate : std::as_const(candidates)) {
        // Resolving also drops names that lead nowhere, since canonicalFilePath() is empty for a
        // missing file or a dangling link.
        const QString launcher = candidate.isEmpty() ? QString() : QFileInfo(candidate).canonicalFilePath();
        if (launcher.isEmpty() || !QFileInfo(launcher).isFile() || !QFileInfo(launcher).isExecutable())
            continue;
        QFile file(launcher);
        const QByteArray header(launcherHeader);
        // The project's launcher, and the one of this very folder.
        if (file.open(QIODevice::ReadOnly) && file.read(header.size()) == header &&
            QFileInfo(QFileInfo(launcher).path() + QStringLiteral("/..") + appFolder).canonicalFilePath() == *folder)
            return launcher;
    }
    return std::nullopt;
}

} // namespace orvanta::updates
