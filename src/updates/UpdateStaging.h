#pragma once
// Turning a downloaded, signed release archive into an update ready to install: the new folder unpacked beside
// the installed one (same filesystem, so installing it is one exchange of names), the folder-exchange helper
// beside it, and the install script in a work folder.
#include "updates/UpdateConfiguration.h"
#include "updates/install/Folders.h"
#include "updates/install/Journal.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <memory>
#include <stop_token>
#include <variant>

namespace orvanta::updates {

// The top folder of a release archive, which becomes the installed folder.
inline constexpr const char* archiveTopFolder = install::stagedCopyName;

struct StagedUpdate {
    QString newVersion;
    QString scriptPath;    // the install script, in the work folder
    QString workFolder;    // this update's temporary folder
    QString stagingFolder; // beside the installed folder; holds the new folder and the exchange helper
    QString stagedFolder;  // the new folder, inside the staging folder
    QString target;        // the installed folder it replaces
    // Held while this application stages and offers the update (see install/Journal.h).
    std::shared_ptr<install::FileLock> lock;

    // For an update that will not be installed: gives up the lock and removes the work and staging folders,
    // unless an install helper has taken them over.
    void discard() const;
    // Whether an install helper has taken the update over (it has written its journal).
    bool isTakenOver() const;
};

// Why a downloaded release was not staged.
struct StagingFailure {
    enum class Kind {
        blocked,     // the installed copy cannot take an update (`detail` is the reason the footer shows)
        signature,   // the signature does not fit the archive
        archive,     // the archive is no valid release: a refused entry, a limit, the wrong contents
        incomplete,  // the release lacks programs the application runs (`detail` names them: "bin/a, bin/b")
        notRunnable, // programs of the release do not run on this computer (`detail` names them, as above)
        diskFull,    // no room left to unpack it (`detail` says where)
        local,       // this machine's side: a folder, a cancel
    };
    Kind kind = Kind::local;
    QString detail;
};

using StagingResult = std::variant<StagedUpdate, StagingFailure>;

// A fresh folder for one update's files under `parent`, named by a new UUID, mode 0700. Empty on failure.
QString makeWorkFolder(const QString& parent, QString* error);

// Checks `archive` against `signature` and the configured key, unpacks it beside the installed folder, checks
// that the new folder has every program the application runs (applicationPrograms(), executable), the VERSION
// file and a manifest, and holds exactly what its manifest lists, asks each of the programs whether it runs here
// (install/Programs.h), copies the running copy's install helper beside it and writes the install script into
// `workFolder`. On failure logs "Update error: %s" (or "Error: Extracted app not found.") and removes the staging
// and work folders.
StagingResult stageUpdate(const QString& archive, const QByteArray& signature, const QString& version,
                          const QString& workFolder, const UpdateConfiguration& configuration,
                          std::stop_token stop = {});

} // namespace orvanta::updates

Q_DECLARE_METATYPE(orvanta::updates::StagedUpdate)
