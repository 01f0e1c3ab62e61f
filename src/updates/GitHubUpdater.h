#pragma once
// The updater's worker: checks the latest release, downloads a newer one with its signature, and stages it. It
// lives on the updater's worker thread; everything it does, network, verification and unpacking, runs there,
// and it reports through callbacks called on that thread.
#include "updates/GitHubAPI.h"
#include "updates/UpdateStaging.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace orvanta::updates {

class GitHubUpdater : public QObject {
  public:
    struct Callbacks {
        // Nothing was asked of the server: the running copy cannot take an update, for this reason.
        std::function<void(QString)> onBlocked;
        // The newer version, or nothing (no newer release, or the check failed: `failed`).
        std::function<void(std::optional<QString> version, bool failed)> onChecked;
        // The download ended, with the archive and its signature or without.
        std::function<void(bool)> onDownloaded;
        // The update is staged and its install script written.
        std::function<void(const StagedUpdate&)> onStaged;
        // The downloaded release of this version was not staged.
        std::function<void(const QString& version, const StagingFailure&)> onStagingFailed;
    };

    explicit GitHubUpdater(QObject* parent = nullptr);
    ~GitHubUpdater() override;

    // Call on the worker thread. A newer release whose version is in `refused` is reported but not downloaded.
    // Overlapping checks are allowed; each works in its own folders.
    void checkForUpdates(const UpdateConfiguration& configuration, const QSet<QString>& refused,
                         const Callbacks& callbacks);

    // Ends any unpacking under way (any thread); the worker is being shut down.
    void requestStop() { m_stop.request_stop(); }

    // Call on the worker thread: ends every transfer, which removes its files, and stops anything new.
    void cancel();

  private:
    void downloadZip(const Release& release, const UpdateConfiguration& configuration, const Callbacks& callbacks);
    QNetworkAccessManager& network();

    QNetworkAccessManager* m_network = nullptr;
    std::unique_ptr<GitHubAPI> m_githubAPI;
    std::stop_source m_stop;
};

} // namespace orvanta::updates
