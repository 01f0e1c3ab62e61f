/*
 * Runs one update attempt as a chain of callbacks: obstacle check, release check, signature,
 * archive, staging. Each step starts the next only on success, and a failed download removes its
 * work folder. m_stop is shared by all attempts and is not reset, so after a stop this object
 * starts no further check.
 */
#include "updates/GitHubUpdater.h"

#include "platform/Logging.h"
#include "updates/HttpFetch.h"
#include "updates/UpdateObstacle.h"

#include <QDir>
#include <QNetworkAccessManager>

namespace orvanta::updates {

GitHubUpdater::GitHubUpdater(QObject* parent) : QObject(parent) {}

GitHubUpdater::~GitHubUpdater() = default;

// Creates the GitHubAPI together with the manager it refers to, so m_githubAPI may be used only
// after a call to this.
QNetworkAccessManager& GitHubUpdater::network() {
    // Made on first use, on the worker thread it then belongs to.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_githubAPI = std::make_unique<GitHubAPI>(*m_network);
    }
    return *m_network;
}

void GitHubUpdater::cancel() {
    // Comes first because cancelling runs the callbacks at once: a check started from one of them
    // then returns immediately.
    m_stop.request_stop();
    if (m_network)
        cancelFetches(*m_network);
}

void GitHubUpdater::checkForUpdates(const UpdateConfiguration& configuration, const QSet<QString>& refused,
                                    const Callbacks& callbacks) {
    if (m_stop.stop_requested())
        return;
    // Nothing could be installed: the server is not asked at all.
    const QString obstacle = updateObstacle(configuration, m_stop.get_token());
    // A stop during the obstacle check ends the attempt without any callback, whatever the check
    // returned.
    if (m_stop.stop_requested())
        return;
    if (!obstacle.isEmpty()) {
        qCInfo(lcUpdater, "No update can be installed: %s", qUtf8Printable(obstacle));
        return callbacks.onBlocked(obstacle);
    }
    // Called for its side effect: m_githubAPI is null before the first call.
    network();
    // Configuration, refused versions and callbacks are captured as copies, since the answer comes
    // after the caller's references may have ended.
    m_githubAPI->checkLatestRelease(configuration, [this, configuration, refused, callbacks](ReleaseCheck check) {
        if (!check.release)
            return callbacks.onChecked(std::nullopt, check.failed);
        callbacks.onChecked(check.release->version, false);
        // Refused once, not fetched again.
        if (refused.contains(check.release->version) || m_stop.stop_requested())
            return;
        downloadZip(*check.release, configuration, callbacks);
    });
}

void GitHubUpdater::downloadZip(const Release& release, const UpdateConfiguration& configuration,
                                const Callbacks& callbacks) {
    QString error;
    const QString workFolder = makeWorkFolder(configuration.temporaryDirectory, &error);
    if (workFolder.isEmpty()) {
        qCInfo(lcUpdater, "Update error: %s", qUtf8Printable(error));
        return callbacks.onDownloaded(false);
    }
    // The fetch has closed its file before this runs, so the whole folder can go. It serves both
    // transfers.
    const auto failed = [workFolder, callbacks](const FetchResult& result) {
        QDir(workFolder).removeRecursively();
        if (result.cancelled) {
            qCDebug(lcUpdater, "Download cancelled");
        } else {
            qCInfo(lcUpdater, "Error downloading update!");
            qCDebug(lcUpdater, "Download failed: %s", qUtf8Printable(result.error));
        }
        callbacks.onDownloaded(false);
    };

    const UpdateLimits& limits = configuration.limits;
    FetchRequest signatureRequest{
        release.signatureUrl, limits.signatureBytes, limits.requestIdleTimeout, limits.requestTotalTimeout, {}};
    // The small signature comes first, so a release without one costs no archive transfer. The
    // capture copies `release`, `limits` and `configuration`, which are references here.
    fetch(network(), signatureRequest, [=, this](const FetchResult& signature) {
        if (!signature.ok)
            return failed(signature);
        const QString archive = QDir(workFolder).filePath(QStringLiteral("update.zip"));
        FetchRequest archiveRequest{release.archiveUrl, limits.archiveBytes, limits.archiveIdleTimeout,
                                    limits.archiveTotalTimeout, archive};
        fetch(network(), archiveRequest, [=, this](const FetchResult& download) {
            if (!download.ok)
                return failed(download);
            callbacks.onDownloaded(true);
            // Staging runs inside this callback and holds up the worker's event loop, so a queued
            // cancel() would wait; the token lets requestStop() reach it from another thread.
            const StagingResult staged =
                stageUpdate(archive, signature.body, release.version, workFolder, configuration, m_stop.get_token());
            if (const auto* update = std::get_if<StagedUpdate>(&staged))
                callbacks.onStaged(*update);
            else
                callbacks.onStagingFailed(release.version, std::get<StagingFailure>(staged));
        });
    });
}

} // namespace orvanta::updates
