/*
 * Runs update checks on a worker thread and turns their answers into flags for the main thread.
 * checkForUpdates() copies what the worker needs, gives it a set of callbacks and returns; each
 * callback sends its result back through onMainThread(), where applyGroup() stores the flags and
 * signals the changes, or the staged update is shown. The list of staged updates not yet shown is
 * shared by both threads under its mutex. shutdown() ends the worker for good, and the destructor
 * relies on it.
 */
#include "updates/AppUpdater.h"

#include "updates/GitHubUpdater.h"
#include "updates/UpdateDialogs.h"

#include <QCoreApplication>

namespace orvanta::updates {
namespace {

// Called for the four kinds that condemn the release itself; the archive kind takes the default
// branch. Where there are two values, one arg() call fills in both, so a "%1" inside the detail is
// not replaced in turn.
QString refusalText(const QString& version, const StagingFailure& failure) {
    switch (failure.kind) {
    case StagingFailure::Kind::signature:
        return QStringLiteral("The update to %1 was refused: its signature does not match").arg(version);
    case StagingFailure::Kind::incomplete:
        return QStringLiteral("The update to %1 was refused: it has no executable %2").arg(version, failure.detail);
    case StagingFailure::Kind::notRunnable:
        return QStringLiteral("The update to %1 was refused: %2 cannot run on this computer")
            .arg(version, failure.detail);
    default:
        return QStringLiteral("The update to %1 was refused: its archive is not a valid release").arg(version);
    }
}

} // namespace

AppUpdater::AppUpdater(ConfigurationSource configuration, ReadyHandler onReady, QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)),
      m_onReady(onReady ? std::move(onReady) : ReadyHandler([](const QString& oldVersion, const StagedUpdate& update) {
          presentUpdateReady(oldVersion, update);
      })) {
    m_thread.setObjectName(QStringLiteral("Updater"));
    // Created without a parent, since an object with a parent cannot be moved to another thread.
    m_updater = new GitHubUpdater;
    m_updater->moveToThread(&m_thread);
    m_thread.start();
}

AppUpdater::~AppUpdater() {
    shutdown();
}

void AppUpdater::shutdown() {
    // A null m_updater marks the shut-down state: a second call, such as the destructor's after
    // aboutToQuit, does nothing.
    if (!m_updater)
        return;
    GitHubUpdater* updater = std::exchange(m_updater, nullptr);
    // An unpacking under way stops at its next block; then the worker's own thread ends its transfers (they
    // remove their files) and deletes its objects, timers and all.
    updater->requestStop();
    // Waits until the worker has run the deletion. It has to come before quit(), which ends the
    // event loop that runs it, and shutdown() must not be called on the worker thread, which would
    // then wait for itself.
    QMetaObject::invokeMethod(
        updater,
        [updater] {
            updater->cancel();
            delete updater;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Staged, but the dialog that would have shown it will not come.
    std::lock_guard lock(m_stagedMutex);
    for (const StagedUpdate& update : std::as_const(m_unshown))
        update.discard();
    // A step that onStaged has already queued for the main thread then finds its entry gone and
    // shows nothing.
    m_unshown.clear();
}

// Queued even when called on the main thread, so steps run in the order they were posted: the
// reset at the start of a check comes before its answers.
void AppUpdater::onMainThread(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// Changes a copy, then compares each field with its old value, so an unchanged field sends no
// signal. When a first check finds 1.3.0, isChecking goes from true to false, isUpdatable from
// nothing to true, isDownloading from false to true and latestVersion from nothing to 1.3.0: four
// signals, then one stateChanged().
void AppUpdater::applyGroup(const std::function<void(Flags&)>& change) {
    Flags flags{m_isChecking, m_isUpdatable, m_isDownloading, m_latestVersion, m_problem};
    change(flags);
    const bool checking = std::exchange(m_isChecking, flags.isChecking) != flags.isChecking;
    const bool updatable = std::exchange(m_isUpdatable, flags.isUpdatable) != flags.isUpdatable;
    const bool downloading = std::exchange(m_isDownloading, flags.isDownloading) != flags.isDownloading;
    const bool latest = std::exchange(m_latestVersion, flags.latestVersion) != flags.latestVersion;
    const bool problem = std::exchange(m_problem, flags.problem) != flags.problem;
    if (checking)
        emit isCheckingChanged();
    if (updatable)
        emit isUpdatableChanged();
    if (downloading)
        emit isDownloadingChanged();
    if (latest)
        emit latestVersionChanged();
    if (problem)
        emit problemChanged();
    if (checking || updatable || downloading || latest || problem)
        emit stateChanged();
}

void AppUpdater::checkForUpdates(bool, bool userStarted) {
    if (!m_updater)
        return;
    onMainThread([this] {
        applyGroup([](Flags& f) {
            f.isChecking = true;
            f.problem.clear();
        });
    });

    const UpdateConfiguration configuration = m_configuration();
    // The check works from this copy, so the worker does not touch m_refused. A release refused
    // while the check runs is skipped from the next check on.
    const QHash<QString, QString> refused = m_refused;
    GitHubUpdater::Callbacks callbacks;
    callbacks.onBlocked = [this](const QString& reason) {
        onMainThread([this, reason] {
            applyGroup([&](Flags& f) {
                f.isChecking = false;
                f.isDownloading = false;
                f.isUpdatable = false;
                f.problem = reason;
            });
        });
    };
    callbacks.onChecked = [this, refused, userStarted](const std::optional<QString>& version, bool failed) {
        onMainThread([this, refused, userStarted, version, failed] {
            applyGroup([&](Flags& f) {
                f.isChecking = false;
                if (version)
                    f.latestVersion = *version;
                // A release refused before is named again, not fetched again.
                const bool offered = version && !refused.contains(*version);
                // If 1.3.0 is found and was not refused, both flags become true together. If it
                // was refused earlier, both are false and the old refusal is shown again. If no
                // version came back, both are false, and a message appears only for a failed check
                // the user started.
                f.isUpdatable = offered;
                f.isDownloading = offered;
                if (version && !offered)
                    f.problem = refused.value(*version);
                else if (failed && userStarted)
                    f.problem = QStringLiteral("Could not reach the update server");
            });
        });
    };
    callbacks.onDownloaded = [this](bool downloaded) {
        onMainThread([this, downloaded] {
            applyGroup([&](Flags& f) {
                f.isChecking = false;
                f.isDownloading = false;
                // The version does not go into m_refused and isUpdatable is left as it is, so a
                // later check may fetch the release again.
                if (!downloaded && f.latestVersion)
                    f.problem = QStringLiteral("Could not download the update to %1").arg(*f.latestVersion);
            });
        });
    };
    callbacks.onStaged = [this, oldVersion = configuration.runningVersion](const StagedUpdate& update) {
        {
            std::lock_guard lock(m_stagedMutex);
            // Listed before the main thread is told, so the staged folder is either taken by the
            // step below or discarded by shutdown(), not lost between the two.
            m_unshown.append(update);
        }
        onMainThread([this, oldVersion, update] {
            {
                std::lock_guard lock(m_stagedMutex);
                // Gone: discarded by a shutdown.
                if (!m_unshown.removeIf([&](const StagedUpdate& u) { return u.workFolder == update.workFolder; }))
                    return;
            }
            // Runs after the lock is released: a handler that led to shutdown() would otherwise
            // wait forever on a mutex its own thread holds.
            m_onReady(oldVersion.isEmpty() ? QStringLiteral("?") : oldVersion, update);
        });
    };
    callbacks.onStagingFailed = [this](const QString& version, const StagingFailure& failure) {
        onMainThread([this, version, failure] {
            applyGroup([&](Flags& f) {
                // Blocked is shown as it stands and not remembered. The four refusals concern the
                // release, so its version is remembered and skipped later. A full disk or another
                // local failure leaves isUpdatable alone, and the next check may try again.
                switch (failure.kind) {
                case StagingFailure::Kind::blocked:
                    f.isUpdatable = false;
                    f.problem = failure.detail;
                    break;
                case StagingFailure::Kind::signature:
                case StagingFailure::Kind::archive:
                case StagingFailure::Kind::incomplete:
                case StagingFailure::Kind::notRunnable:
                    f.isUpdatable = false;
                    f.problem = refusalText(version, failure);
                    m_refused.insert(version, f.problem);
                    break;
                case StagingFailure::Kind::diskFull:
                    f.problem = QStringLiteral("Could not unpack the update to %1: %2").arg(version, failure.detail);
                    break;
                case StagingFailure::Kind::local:
                    f.problem = QStringLiteral("Could not unpack the update to %1").arg(version);
                    break;
                }
            });
        });
    };
    GitHubUpdater* updater = m_updater;
    const QSet<QString> skipped(refused.keyBegin(), refused.keyEnd());
    QMetaObject::invokeMethod(
        updater,
        [updater, configuration, skipped, callbacks] { updater->checkForUpdates(configuration, skipped, callbacks); },
        Qt::QueuedConnection);
}

AppUpdater& appUpdater() {
    // Never deleted, so the destructor does not run at exit and aboutToQuit is what stops the
    // thread. The first use therefore belongs after the application object is created.
    static AppUpdater* updater = [] {
        auto* created = new AppUpdater();
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, created, &AppUpdater::shutdown);
        return created;
    }();
    return *updater;
}

} // namespace orvanta::updates
