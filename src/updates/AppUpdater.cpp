#include "updates/AppUpdater.h"

#include "updates/GitHubUpdater.h"
#include "updates/UpdateDialogs.h"

#include <QCoreApplication>

namespace orvanta::updates {

AppUpdater::AppUpdater(ConfigurationSource configuration, ReadyHandler onReady, QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)),
      m_onReady(onReady ? std::move(onReady) : ReadyHandler([](const QString& oldVersion, const StagedUpdate& update) {
          presentUpdateReady(oldVersion, update);
      })) {
    m_thread.setObjectName(QStringLiteral("Updater"));
    m_updater = new GitHubUpdater;
    m_updater->moveToThread(&m_thread);
    m_thread.start();
}

AppUpdater::~AppUpdater() {
    shutdown();
}

void AppUpdater::shutdown() {
    if (!m_updater)
        return;
    m_updater->requestStop();
    m_thread.quit();
    m_thread.wait();
    // The thread has ended: its objects may go from here.
    delete std::exchange(m_updater, nullptr);
}

void AppUpdater::onMainThread(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void AppUpdater::applyGroup(const std::function<void(Flags&)>& change) {
    Flags flags{m_isChecking, m_isUpdatable, m_isDownloading, m_latestVersion};
    change(flags);
    const bool checking = std::exchange(m_isChecking, flags.isChecking) != flags.isChecking;
    const bool updatable = std::exchange(m_isUpdatable, flags.isUpdatable) != flags.isUpdatable;
    const bool downloading = std::exchange(m_isDownloading, flags.isDownloading) != flags.isDownloading;
    const bool latest = std::exchange(m_latestVersion, flags.latestVersion) != flags.latestVersion;
    if (checking)
        emit isCheckingChanged();
    if (updatable)
        emit isUpdatableChanged();
    if (downloading)
        emit isDownloadingChanged();
    if (latest)
        emit latestVersionChanged();
    if (checking || updatable || downloading || latest)
        emit stateChanged();
}

void AppUpdater::checkForUpdates(bool) {
    if (!m_updater)
        return;
    onMainThread([this] { applyGroup([](Flags& f) { f.isChecking = true; }); });

    const UpdateConfiguration configuration = m_configuration();
    GitHubUpdater::Callbacks callbacks;
    callbacks.onChecked = [this](const std::optional<QString>& version) {
        onMainThread([this, version] {
            applyGroup([&](Flags& f) {
                if (version)
                    f.latestVersion = *version;
                f.isChecking = false;
                f.isUpdatable = version.has_value();
                f.isDownloading = version.has_value();
            });
        });
    };
    callbacks.onDownloaded = [this](bool) {
        onMainThread([this] {
            applyGroup([](Flags& f) {
                f.isChecking = false;
                f.isDownloading = false;
            });
        });
    };
    callbacks.onStaged = [this, oldVersion = configuration.runningVersion](const StagedUpdate& update) {
        onMainThread(
            [this, oldVersion, update] { m_onReady(oldVersion.isEmpty() ? QStringLiteral("?") : oldVersion, update); });
    };
    GitHubUpdater* updater = m_updater;
    QMetaObject::invokeMethod(
        updater, [updater, configuration, callbacks] { updater->checkForUpdates(configuration, callbacks); },
        Qt::QueuedConnection);
}

AppUpdater& appUpdater() {
    static AppUpdater* updater = [] {
        auto* created = new AppUpdater();
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, created, &AppUpdater::shutdown);
        return created;
    }();
    return *updater;
}

} // namespace orvanta::updates
