/*
 * Keeps the state of the agent's model file and runs its download and deletion. File and network
 * work is queued to a downloader living on a worker thread; results are posted back, so state,
 * settings and signals change on this object's own thread. A download has two records: m_download,
 * the current one, and a promise in m_pendingDownloads, which stays until the worker reports the
 * end. Ids tie late reports to the download they belong to. Changing the state clears the load and
 * check errors, so an error that belongs to a new state has to be set after it.
 */
#include "model/LLMService.h"

#include "model/ModelDownloader.h"
#include "model/ModelLoadReports.h"
#include "notch/NotchModel.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThread>

namespace orvanta::model {
namespace {

bool onMainThread(const QObject* object) {
    return QThread::currentThread() == object->thread();
}

} // namespace

QString LLMService::State::toString() const {
    switch (kind) {
    case Kind::ready:
        return progress ? QStringLiteral("ready(progress: %1)").arg(*progress) : QStringLiteral("ready(progress: nil)");
    case Kind::error:
        return QStringLiteral("error(%1)").arg(errorText);
    case Kind::notDownloaded:
        break;
    }
    return QStringLiteral("notDownloaded");
}

struct LLMService::Download {
    quint64 id = 0;
    std::shared_ptr<DownloadControl> control;
    // Read once when the download begins, because after it ends the file's presence no longer
    // tells whether it was there before.
    bool replacesFile = false; // a model file in place stays unless the download replaces it
};

LLMService::LLMService(settings::AppSettings* settings, Configuration configuration, QObject* parent)
    : QObject(parent), m_settings(settings), m_configuration(std::move(configuration)) {
    qRegisterMetaType<State>();
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("Model files"));
    m_downloader = new ModelDownloader;
    m_downloader->moveToThread(m_thread);
    m_thread->start();
    // A download cut off by the end of the process (a kill, a crash) left its partial file, up to a whole
    // model's size: it goes now rather than at the next download.
    onWorker([directory = modelDirectory()] { removeOwnModelFiles(directory, OwnModelFiles::unfinishedDownloads); });

    // The assistant opens the file elsewhere; what it found out about this machine's file comes back here.
    const auto told = [this](const QString& path, const QString& loadError, const QString& checkError) {
        // Reports about another path, or arriving while the file is not in use, are dropped. An
        // accepted one sets one error and clears the other, so at most one of the two is left by a
        // report, and an empty text clears both.
        if (path != agentModelFilePath() || !m_agentModelState.isUsable())
            return;
        setAgentModelLoadError(loadError);
        setAgentModelCheckError(checkError);
    };
    connect(&ModelLoadReports::instance(), &ModelLoadReports::reported, this,
            [told](const QString& path, const QString& failure) { told(path, failure, {}); });
    connect(&ModelLoadReports::instance(), &ModelLoadReports::uncheckable, this,
            [told](const QString& path, const QString& reason) { told(path, {}, reason); });

    if (onMainThread(this))
        checkAgentModelExistence();
    else
        QMetaObject::invokeMethod(this, &LLMService::checkAgentModelExistence, Qt::QueuedConnection);
}

LLMService::~LLMService() {
    // A load check under way ends at this, rather than holding up the wait below.
    if (m_download) {
        std::lock_guard lock(m_download->control->mutex);
        m_download->control->cancelled = true;
    }
    // The downloader is shut down and deleted on the thread it lives in, after the work queued to
    // it earlier. The blocking call returns once that is done, and only then may the event loop
    // quit. Destroying the service from the worker thread itself would deadlock here.
    ModelDownloader* downloader = m_downloader;
    QMetaObject::invokeMethod(
        downloader,
        [downloader] {
            downloader->shutdown();
            delete downloader;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

LLMService& LLMService::shared() {
    static LLMService* const instance = [] {
        // The settings are the one edited instance, which the notch model holds.
        auto* service = new LLMService(notch::notchModel().appSettings());
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // The move comes before the parenting, since Qt allows a parent only in the same
            // thread and refuses to move an object that has one.
            if (service->thread() != app->thread())
                service->moveToThread(app->thread());
            service->setParent(app); // goes before the application object does
        }
        return service;
    }();
    return *instance;
}

// Work runs in the order it was queued and the caller never waits. It must not touch the service's
// members directly; it takes copies and posts its results back.
template <typename F> void LLMService::onWorker(F&& work) {
    QMetaObject::invokeMethod(m_downloader, std::forward<F>(work), Qt::QueuedConnection);
}

QString LLMService::modelDirectory() const {
    return platform::applicationSupportPath() + QStringLiteral("Models/");
}

QString LLMService::agentModelFilePath() const {
    return modelDirectory() + fileName(currentAIModelType());
}

QUrl LLMService::agentModelDownloadURL() const {
    return downloadURL(currentAIModelType(), m_configuration.modelHost);
}

// Both errors are cleared before the state signal goes out, so its listeners see the new state
// without the old file's errors. Setting an equal state does nothing and leaves the errors in
// place.
void LLMService::setAgentModelState(const State& state) {
    if (state == m_agentModelState)
        return;
    m_agentModelState = state;
    // A load or check failure was about the file as it was.
    setAgentModelLoadError(QString());
    setAgentModelCheckError(QString());
    emit agentModelStateChanged(m_agentModelState);
}

void LLMService::setAgentModelLoadError(const QString& error) {
    if (error == m_agentModelLoadError)
        return;
    m_agentModelLoadError = error;
    emit agentModelLoadErrorChanged(error);
}

void LLMService::setAgentModelCheckError(const QString& error) {
    if (error == m_agentModelCheckError)
        return;
    m_agentModelCheckError = error;
    emit agentModelCheckErrorChanged(error);
}

QFuture<void> LLMService::redownloadAgentModel() {
    // A file that is present but did not load still counts as ready, which startAgentModelDownload
    // refuses, so this case goes to beginDownload directly.
    if (m_agentModelState.isUsable() && !m_agentModelLoadError.isEmpty()) {
        qCInfo(lcLLM, "Downloading the agent model again: the file did not load");
        return beginDownload();
    }
    return startAgentModelDownload();
}

void LLMService::setIsAgentCancelled(bool cancelled) {
    if (cancelled == m_isAgentCancelled)
        return;
    m_isAgentCancelled = cancelled;
    emit isAgentCancelledChanged(cancelled);
}

void LLMService::recordDownloaded(bool downloaded) {
    if (!m_settings)
        return;
    m_settings->setAgentModelDownloaded(downloaded);
    m_settings->save();
}

void LLMService::checkAgentModelExistence() {
    if (QFileInfo::exists(agentModelFilePath())) {
        setAgentModelState(State::ready());
    } else {
        setAgentModelState(State::notDownloaded());
        recordDownloaded(false);
    }
}

// The future carries no result: it finishes on refusal, success, failure and cancellation alike,
// and the outcome is read from the state. A running download also counts as ready, so a second
// call during one is refused.
QFuture<void> LLMService::startAgentModelDownload() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    if (m_agentModelState.isReady()) {
        qCCritical(lcLLM, "Cannot start agent model download, state: %s", qUtf8Printable(m_agentModelState.toString()));
        promise->finish();
        return future;
    }
    return beginDownload();
}

QFuture<void> LLMService::beginDownload() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    if (m_download) {
        // Cannot normally happen (a running download keeps the state ready), but never run two at once.
        std::lock_guard lock(m_download->control->mutex);
        m_download->control->cancelled = true;
        onWorker([downloader = m_downloader, id = m_download->id] { downloader->cancel(id); });
    }
    // Has to be cleared before the new download reports, because downloadProgressed ignores
    // progress while the flag is set.
    setIsAgentCancelled(false);

    m_download = std::make_unique<Download>();
    m_download->id = m_nextDownloadId++;
    m_download->replacesFile = QFileInfo::exists(agentModelFilePath());
    m_download->control = std::make_shared<DownloadControl>();
    // Kept apart from m_download so the future can still be finished after a cancel has let the
    // download go.
    m_pendingDownloads[m_download->id] = promise;
    setAgentModelState(State::ready(0.0));

    DownloadJob job;
    job.id = m_download->id;
    job.url = agentModelDownloadURL();
    job.directory = modelDirectory();
    job.destination = agentModelFilePath();
    job.idleTimeout = m_configuration.requestTimeout;
    job.resourceTimeout = m_configuration.resourceTimeout;
    job.progressInterval = m_configuration.progressInterval;
    job.control = m_download->control;
    const quint64 id = job.id;
    // Both callbacks only post to this object's thread and carry the id, since the download may
    // have been replaced by the time the call is delivered.
    job.onProgress = [this, id](double fraction) {
        QMetaObject::invokeMethod(
            this, [this, id, fraction] { downloadProgressed(id, fraction); }, Qt::QueuedConnection);
    };
    job.onEnd = [this, id](const DownloadOutcome& outcome) {
        QMetaObject::invokeMethod(
            this, [this, id, outcome] { downloadEnded(id, outcome); }, Qt::QueuedConnection);
    };
    // The lambda is mutable because the job is moved out of it into the downloader.
    onWorker([downloader = m_downloader, job = std::move(job)]() mutable { downloader->start(std::move(job)); });
    return future;
}

void LLMService::downloadProgressed(quint64 id, double fraction) {
    if (!m_download || m_download->id != id || m_isAgentCancelled)
        return;
    setAgentModelState(State::ready(fraction));
}

// The promise is finished first, for any id. If download 4 was cancelled and 5 has begun, the late
// end of 4 finishes the future of 4 and then returns at the id check, leaving 5 and the state
// alone.
void LLMService::downloadEnded(quint64 id, const DownloadOutcome& outcome) {
    if (auto found = m_pendingDownloads.find(id); found != m_pendingDownloads.end()) {
        found->second->finish();
        m_pendingDownloads.erase(found);
    }
    // A cancelled download was let go when it was cancelled: the cancel set the state.
    if (!m_download || m_download->id != id)
        return;
    const bool keptFile = m_download->replacesFile;
    m_download.reset();
    switch (outcome.kind) {
    case DownloadOutcome::Kind::succeeded:
        recordDownloaded(true);
        setAgentModelState(State::ready());
        qCInfo(lcLLM, "Agent model downloaded successfully. Ready for initialization on demand.");
        // Comes after the state change, which would otherwise wipe the problem just found.
        setAgentModelCheckError(outcome.checkProblem);
        return;
    case DownloadOutcome::Kind::failed:
        setAgentModelState(State::error(outcome.error));
        break;
    case DownloadOutcome::Kind::cancelled:
        setAgentModelState(State::notDownloaded());
        break;
    }
    // A model file that was in place when the download began is there still; no other is.
    if (!keptFile && m_settings && m_settings->agentModelDownloaded())
        recordDownloaded(false);
}

// Takes effect at once without waiting for the worker; the download's future finishes later, when
// its end is reported.
void LLMService::cancelAgentDownload() {
    if (!m_download) {
        qCDebug(lcLLM) << "No agent model download to cancel";
        return;
    }
    qCInfo(lcLLM, "Cancelling agent model download");
    setIsAgentCancelled(true);
    {
        std::lock_guard lock(m_download->control->mutex);
        // The shared flag reaches a worker that is busy and not reading its queue; the queued
        // cancel below reaches the downloader when it is back in its event loop.
        m_download->control->cancelled = true;
    }
    onWorker([downloader = m_downloader, id = m_download->id] { downloader->cancel(id); });
    const bool keptFile = m_download->replacesFile;
    m_download.reset();
    setAgentModelState(State::notDownloaded());
    if (!keptFile && m_settings && m_settings->agentModelDownloaded())
        recordDownloaded(false);
}

// The path is fixed now, on the caller's side, and the removal queues behind earlier worker tasks.
// The result is true when the file was removed or was not there to begin with, false when removal
// failed.
QFuture<bool> LLMService::deleteAgentModel() {
    const QString path = agentModelFilePath();
    qCInfo(lcLLM, "Deleting downloaded agent model from: %s", qUtf8Printable(path));
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    onWorker([this, path, promise] {
        bool removed = true;
        QFile file(path);
        if (file.exists()) {
            removed = file.remove();
            if (removed)
                qCInfo(lcLLM, "Successfully deleted agent model file");
            else
                qCCritical(lcLLM, "Failed to delete agent model file: %s", qUtf8Printable(file.errorString()));
        } else {
            qCInfo(lcLLM, "Agent model file does not exist");
        }
        QMetaObject::invokeMethod(
            this,
            [this, promise, removed] {
                // State and setting are updated before the promise finishes, so whoever waits on
                // the future finds them current.
                setAgentModelState(State::notDownloaded());
                recordDownloaded(false);
                promise->addResult(removed);
                promise->finish();
            },
            Qt::QueuedConnection);
    });
    return future;
}

} // namespace orvanta::model
