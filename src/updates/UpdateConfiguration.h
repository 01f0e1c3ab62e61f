#pragma once
// Where the updater looks for releases, the key a release must be signed with, and what it replaces. The
// address and the key are user defaults ("latestReleaseUrl", "publicKey"), so a fork or a rotated key needs no
// new build; their defaults are the project's release address and the key the build was configured with.
#include "updates/install/Programs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace orvanta::updates {

inline constexpr const char* defaultLatestReleaseUrl = "https://api.github.com/repos/pellwick/orvanta/releases/latest";
// The project's home page (update-failed dialog, About window).
inline constexpr const char* websiteUrl = "https://github.com/pellwick/orvanta";

// Limits of one update's downloads and of its archive's contents.
struct UpdateLimits {
    qint64 releaseJsonBytes = 1 << 20;
    qint64 signatureBytes = 4096;
    qint64 archiveBytes = qint64(1) << 30;
    qint64 extractedEntries = 100000;
    qint64 extractedBytes = qint64(4) << 30;
    std::chrono::milliseconds requestIdleTimeout{30000};
    std::chrono::milliseconds requestTotalTimeout{60000};
    std::chrono::milliseconds archiveIdleTimeout{60000};
    std::chrono::milliseconds archiveTotalTimeout{3600000};
    // How long each program of a release may take to answer whether it runs.
    std::chrono::milliseconds programAnswerTimeout{qint64(install::programAnswerSeconds * 1000)};
};

struct UpdateConfiguration {
    QUrl latestReleaseUrl;
    // Raw Ed25519 public key (32 bytes); empty when none is configured, and then nothing is staged.
    QByteArray publicKey;
    // The version that runs now.
    QString runningVersion;
    // The application folder this process runs from, replaced by an update; none outside one.
    std::optional<QString> installTarget;
    // Outside an application folder: whether this is a build folder (else an install the system manages).
    bool runsFromBuildFolder = false;
    // The running copy's folder-exchange helper, which the install script uses.
    QString exchangeTool;
    // Where per-update work folders are made.
    QString temporaryDirectory;
    UpdateLimits limits;

    // The running application's configuration, read from the user defaults now.
    static UpdateConfiguration current();
};

// The key text of the settings and the build: 64 hexadecimal digits. Anything else gives an empty key.
QByteArray decodePublicKey(const QString& hex);

// Whether the updater may fetch from `url`: HTTPS, or plain HTTP to a loopback address (tests).
bool isAllowedAddress(const QUrl& url);

// The name of the folder-exchange helper beside the application's executable.
inline constexpr const char* exchangeToolName = "orvanta-exchange";

// The programs the application runs from its folder's bin/: the application, the install helper, the model check
// and any the build adds. One list with the build's, which installs exactly these there; a release must hold each.
QStringList applicationPrograms();

// The application folder that `executable` belongs to: the folder above its bin/ whose manifest lists it (what
// the project's install writes), or whose manifest of ours is damaged; none otherwise (a build folder, a shared
// prefix, a package's files).
std::optional<QString> installedFolder(const QString& executable);

// Whether `executable` runs from a build folder (one that CMake configured).
bool isBuildFolder(const QString& executable);

// Names the launcher that started the program, in the program's environment.
inline constexpr const char* launcherVariable = "ORVANTA_LAUNCHER";
// How the project's launcher (<prefix>/bin/orvanta, outside the application folder) begins.
inline constexpr const char* launcherHeader = "#!/bin/sh\n# orvanta launcher\n";

// The project's launcher that starts the application folder `executable` belongs to, so that what starts the
// application again (the login entry, the restart) finishes or undoes an interrupted update first: `named` (the
// launcher that started it) or the one the install put into the prefix the folder lies in, resolved. None when
// neither is the project's launcher of that folder (a build folder, another layout).
std::optional<QString> installLauncher(const QString& executable, const QString& named);

} // namespace orvanta::updates
