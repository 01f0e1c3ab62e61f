#pragma once
// Turning a downloaded, signed release archive into an update ready to install: the new folder unpacked beside
// the installed one (same filesystem, so installing it is two renames) and the install script in a work folder.
#include "updates/UpdateConfiguration.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>
#include <stop_token>

namespace orvanta::updates {

// The top folder of a release archive, which becomes the installed folder.
inline constexpr const char* archiveTopFolder = "Orvanta";

struct StagedUpdate {
    QString newVersion;
    QString scriptPath;    // the install script, in the work folder
    QString workFolder;    // this update's temporary folder
    QString stagingFolder; // beside the installed folder; holds the new folder, and the old one during the swap
    QString stagedFolder;  // the new folder, inside the staging folder
    QString target;        // the installed folder it replaces

    // Removes the work and staging folders: for an update that will not be installed.
    void discard() const;
};

// A fresh folder for one update's files under `parent`, named by a new UUID, mode 0700. Empty on failure.
QString makeWorkFolder(const QString& parent, QString* error);

// Why nothing could be staged with this configuration (no key, not an installed copy); empty when staging can go
// ahead. Checked before anything is downloaded.
QString stagingObstacle(const UpdateConfiguration& configuration);

// Checks `archive` against `signature` and the configured key, unpacks it beside the installed folder, checks
// the launcher and the VERSION file, and writes the install script into `workFolder`. On failure logs
// "Update error: %s" (or "Error: Extracted app not found.") and removes the staging and work folders.
std::optional<StagedUpdate> stageUpdate(const QString& archive, const QByteArray& signature, const QString& version,
                                        const QString& workFolder, const UpdateConfiguration& configuration,
                                        std::stop_token stop = {});

} // namespace orvanta::updates

Q_DECLARE_METATYPE(orvanta::updates::StagedUpdate)
