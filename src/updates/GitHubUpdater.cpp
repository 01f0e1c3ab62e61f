#include "updates/GitHubUpdater.h"

#include "platform/Logging.h"
#include "updates/HttpFetch.h"

#include <QDir>
#include <QNetworkAccessManager>

namespace orvanta::updates {

GitHubUpdater::GitHubUpdater(QObject* parent) : QObject(parent) {}

GitHubUpdater::~GitHubUpdater() = default;

QNetworkAccessManager& GitHubUpdater::network() {
    // Made on first use, on the worker thread it then belongs to.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_githubAPI = std::make_unique<GitHubAPI>(*m_network);
    }
    return *m_network;
}

void GitHubUpdater::checkForUpdates(const UpdateConfiguration& configuration, const Callbacks& callbacks) {
    network();
    m_githubAPI->checkLatestRelease(configuration, [this, configuration, callbacks](std::optional<Release> release) {
        if (!release)
            return callbacks.onChecked(std::nullopt);
        callbacks.onChecked(release->version);
        downloadZip(*release, configuration, callbacks);
    });
}

void GitHubUpdater::downloadZip(const Release& release, const UpdateConfiguration& configuration,
                                const Callbacks& callbacks) {
    // Nothing could be installed: no need to fetch a gigabyte first.
    if (const QString obstacle = stagingObstacle(configuration); !obstacle.isEmpty()) {
        qCInfo(lcUpdater, "Update error: %s", qUtf8Printable(obstacle));
        return callbacks.onDownloaded(false);
    }
    QString error;
    const QString workFolder = makeWorkFolder(configuration.temporaryDirectory, &error);
    if (workFolder.isEmpty()) {
        qCInfo(lcUpdater, "Update error: %s", qUtf8Printable(error));
        return callbacks.onDownloaded(false);
    }
    const auto failed = [workFolder, callbacks](const FetchResult& result) {
        QDir(workFolder).removeRecursively();
        qCInfo(lcUpdater, "Error downloading update!");
        qCDebug(lcUpdater, "Download failed: %s", qUtf8Printable(result.error));
        callbacks.onDownloaded(false);
    };

    const UpdateLimits& limits = configuration.limits;
    FetchRequest signatureRequest{
        release.signatureUrl, limits.signatureBytes, limits.requestIdleTimeout, limits.requestTotalTimeout, {}};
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
            const std::optional<StagedUpdate> staged =
                stageUpdate(archive, signature.body, release.version, workFolder, configuration, m_stop.get_token());
            if (staged)
                callbacks.onStaged(*staged);
        });
    });
}

} // namespace orvanta::updates
