#pragma once
// The application's update state, read by the settings page, and the start of every update check. The flags
// change on the main thread only, in groups: within a group every field is set before any change signal goes
// out, and stateChanged() follows each group once. The work itself runs on the updater's worker thread.
#include "updates/UpdateConfiguration.h"
#include "updates/UpdateStaging.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QThread>

#include <functional>
#include <mutex>
#include <optional>

namespace orvanta::updates {

class GitHubUpdater;

class AppUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged)

  public:
    using ConfigurationSource = std::function<UpdateConfiguration()>;
    // Shows the staged update to the user (the update-ready dialog); called on the main thread.
    using ReadyHandler = std::function<void(const QString& oldVersion, const StagedUpdate& update)>;

    explicit AppUpdater(ConfigurationSource configuration = &UpdateConfiguration::current, ReadyHandler onReady = {},
                        QObject* parent = nullptr);
    ~AppUpdater() override;

    // A check has been started and its answer not handled yet.
    bool isChecking() const { return m_isChecking; }
    // Nothing until a check has finished; then whether the last one found a newer release.
    std::optional<bool> isUpdatable() const { return m_isUpdatable; }
    bool isDownloading() const { return m_isDownloading; }
    // The newer version the last successful check found; kept when a later check finds nothing.
    std::optional<QString> latestVersion() const { return m_latestVersion; }
    // Why the last check led to no update, for the settings footer: the running copy cannot take one, the
    // check the user started failed, the release was refused or not fetched. Empty otherwise; cleared when the
    // next check starts.
    QString problem() const { return m_problem; }

    GitHubUpdater* updater() const { return m_updater; }

    // Checks the latest release and, when it is newer, downloads and stages it (`download` changes nothing).
    // A failed check is shown (problem()) only when the user started it. Returns at once.
    void checkForUpdates(bool download = true, bool userStarted = false);

    // Cancels what the worker does (a download's files go with it), ends its thread and removes an update
    // staged but not yet shown; later checks do nothing. Called when the application quits.
    void shutdown();

  signals:
    void isCheckingChanged();
    void isUpdatableChanged();
    void isDownloadingChanged();
    void latestVersionChanged();
    void problemChanged();
    // Once after each group of changes.
    void stateChanged();

  private:
    struct Flags {
        bool isChecking = false;
        std::optional<bool> isUpdatable;
        bool isDownloading = false;
        std::optional<QString> latestVersion;
        QString problem;
    };
    void applyGroup(const std::function<void(Flags&)>& change);
    // Runs `work` on the main thread, unless this object is gone by then.
    void onMainThread(std::function<void()> work);

    ConfigurationSource m_configuration;
    ReadyHandler m_onReady;
    bool m_isChecking = false;
    std::optional<bool> m_isUpdatable;
    bool m_isDownloading = false;
    std::optional<QString> m_latestVersion;
    QString m_problem;
    // Refused releases, by version, with what the footer says of them: not fetched again.
    QHash<QString, QString> m_refused;
    // Staged on the worker, not yet shown (guarded: the worker adds, the main thread takes).
    std::mutex m_stagedMutex;
    QList<StagedUpdate> m_unshown;
    QThread m_thread;
    GitHubUpdater* m_updater = nullptr;
};

// The application's one updater, created on first use; its worker stops when the application quits.
AppUpdater& appUpdater();

} // namespace orvanta::updates
