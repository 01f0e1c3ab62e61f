#pragma once
// The one model file of the assistant: which file suits this machine, whether it is there, its download with
// progress and cancellation, and its deletion, published as one observable state. Main thread only; the file and
// network work runs on a worker thread of its own.
#include "model/AIModelType.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QThread;
template <typename T> class QPromise;

namespace orvanta::settings {
class AppSettings;
}

namespace orvanta::model {

class ModelDownloader;
struct DownloadControl;
struct DownloadOutcome;

struct LLMServiceConfiguration {
    QUrl modelHost = QUrl(QString::fromLatin1(defaultModelHost));
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(300)};   // no bytes for this long fails
    std::chrono::milliseconds resourceTimeout{std::chrono::seconds(3600)}; // the whole transfer
    // Progress is published at most this often: what a person can see, not every network read.
    std::chrono::milliseconds progressInterval{100};
};

class LLMService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAgentCancelled READ isAgentCancelled NOTIFY isAgentCancelledChanged)

  public:
    struct State {
        enum class Kind { ready, error, notDownloaded };
        Kind kind = Kind::notDownloaded;
        std::optional<double> progress; // ready: a download is under way and this fraction has arrived
        QString errorText;              // error: shown to the user

        static State ready(std::optional<double> progress = std::nullopt) { return {Kind::ready, progress, {}}; }
        static State error(QString text) { return {Kind::error, std::nullopt, std::move(text)}; }
        static State notDownloaded() { return {}; }

        bool isReady() const { return kind == Kind::ready; }
        // Present and not being downloaded: the only state in which the model can be opened.
        bool isUsable() const { return kind == Kind::ready && !progress; }
        bool isDownloading() const { return kind == Kind::ready && progress.has_value(); }
        bool operator==(const State&) const = default;
        QString toString() const;
    };

    using Configuration = LLMServiceConfiguration;

    // The settings object that records presence (agentModelDownloaded) may be null: nothing is recorded then.
    // Checks the file at once; the partial file of a download the last run did not finish goes.
    explicit LLMService(settings::AppSettings* settings, Configuration configuration = {}, QObject* parent = nullptr);
    ~LLMService() override;

    // The one service of the application, created on first use (main thread) with the notch model's settings.
    static LLMService& shared();

    State agentModelState() const { return m_agentModelState; }
    bool isAgentCancelled() const { return m_isAgentCancelled; }
    // Why the model file that is present did not load when the assistant last opened it; empty when it loaded,
    // has not been tried, or the state changed since.
    QString agentModelLoadError() const { return m_agentModelLoadError; }
    // What keeps the present model file from being checked, and so opened (the installation's fault, not the
    // file's), and how to mend that; empty when nothing does or the state changed since.
    QString agentModelCheckError() const { return m_agentModelCheckError; }

    // The Models folder in the application's data folder (ends with '/').
    QString modelDirectory() const;
    // The model file for this machine's memory, present or not.
    QString agentModelFilePath() const;
    AIModelType agentModelType() const { return currentAIModelType(); }
    QUrl agentModelDownloadURL() const;

    // Sets the state from the presence of the file; an absent file also clears agentModelDownloaded.
    void checkAgentModelExistence();
    // Downloads the file unless it is present or already downloading (refused with a log line). The future
    // finishes when the download has ended, whatever its outcome.
    QFuture<void> startAgentModelDownload();
    // Ends a running download and removes its partial file; does nothing when no download runs.
    void cancelAgentDownload();
    // Removes the file. The future gives false only when removal failed.
    QFuture<bool> deleteAgentModel();
    // A present file that does not load is downloaded anew: it stays in place until a whole, checked file replaces
    // it. Otherwise the same as startAgentModelDownload().
    QFuture<void> redownloadAgentModel();

  signals:
    void agentModelStateChanged(const orvanta::model::LLMService::State& state);
    void isAgentCancelledChanged(bool cancelled);
    void agentModelLoadErrorChanged(const QString& error);
    void agentModelCheckErrorChanged(const QString& error);

  private:
    struct Download;

    void setAgentModelState(const State& state);
    void setIsAgentCancelled(bool cancelled);
    void setAgentModelLoadError(const QString& error);
    void setAgentModelCheckError(const QString& error);
    QFuture<void> beginDownload();
    void recordDownloaded(bool downloaded);
    void downloadProgressed(quint64 id, double fraction);
    void downloadEnded(quint64 id, const DownloadOutcome& outcome);
    template <typename F> void onWorker(F&& work);

    settings::AppSettings* m_settings = nullptr;
    Configuration m_configuration;
    State m_agentModelState;
    bool m_isAgentCancelled = false;
    QString m_agentModelLoadError;
    QString m_agentModelCheckError;

    QThread* m_thread = nullptr;
    ModelDownloader* m_downloader = nullptr; // lives on m_thread
    std::unique_ptr<Download> m_download;    // the running download
    // Downloads whose end has not been reported yet (a cancelled one still cleans up), with their callers' futures;
    // unfinished ones are cancelled with the service.
    std::map<quint64, std::shared_ptr<QPromise<void>>> m_pendingDownloads;
    quint64 m_nextDownloadId = 1;
};

} // namespace orvanta::model

Q_DECLARE_METATYPE(orvanta::model::LLMService::State)
