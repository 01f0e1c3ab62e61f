#pragma once
// The file and network work of the model file service. It lives on the service's worker thread, so a slow disk or
// a multi-GB transfer never holds up the main thread, and jobs run there one after the other in the order given.
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace orvanta::model {

// Shared by the main thread (which cancels) and the worker (which commits the file).
struct DownloadControl {
    std::mutex mutex;
    bool cancelled = false;
    bool committed = false; // the file has been moved to its destination
};

struct DownloadOutcome {
    enum class Kind { succeeded, failed, cancelled };
    Kind kind = Kind::failed;
    QString error; // for `failed`: the text shown to the user
    // For `succeeded`: the file is whole and in place, but its check could not run (not the file's fault): what
    // keeps the check from running and how to mend that. Empty when the check passed.
    QString checkProblem;
};

// The files of its own that the service clears from the Models folder.
enum class OwnModelFiles {
    unfinishedDownloads, // at start: what a download cut off by the end of the process left
    modelsAndUnfinished, // before a download: the catalogue's model files too, whatever the size class
};

// Removes `which` from `directory`, following a link to the folder but never one inside it, and only regular
// files directly in it: whatever else the folder holds is the user's. A download still being received (by this
// process or another) stays, and so does the file named `keep`. Logs each removal; stops at the first failure.
void removeOwnModelFiles(const QString& directory, OwnModelFiles which, const QString& keep = {});

struct DownloadJob {
    quint64 id = 0;
    QUrl url;
    QString directory;                            // cleared of our own files first, then receives the file
    QString destination;                          // where the finished file is moved; a file there stays till then
    std::chrono::milliseconds idleTimeout{0};     // no bytes for this long ends the transfer
    std::chrono::milliseconds resourceTimeout{0}; // the whole transfer may take this long
    std::chrono::milliseconds progressInterval{0};
    std::shared_ptr<DownloadControl> control;
    // Both called on the worker thread; onEnd exactly once. Progress stays below 1 until the file is in place.
    std::function<void(double)> onProgress;
    std::function<void(const DownloadOutcome&)> onEnd;
};

class ModelDownloader : public QObject {
  public:
    explicit ModelDownloader(QObject* parent = nullptr);
    ~ModelDownloader() override;

    // Runs one download: prepares the folder, then transfers asynchronously and ends through job.onEnd.
    void start(DownloadJob job);
    // Ends download `id`: the transfer and its temporary file go; a file it already moved into place goes too.
    void cancel(quint64 id);
    // Drops a running transfer without reporting (shutdown).
    void shutdown();

  private:
    struct Transfer;

    void onMetaData();
    void onReadyRead();
    void reject(const QString& error);
    void onProgress(qint64 received, qint64 total);
    void onFinished();
    void fail(const QString& error);
    void end(const DownloadOutcome& outcome);
    void dropReply();
    void commit(const QString& checkProblem);

    QNetworkAccessManager* m_network = nullptr;
    std::unique_ptr<Transfer> m_transfer;
    // The last download that ended, in case its cancel arrives after it had moved its file into place.
    quint64 m_lastEndedId = 0;
    QString m_lastCommittedFile;
};

} // namespace orvanta::model
