#include "model/ModelDownloader.h"

#include "model/AIModelType.h"
#include "model/LlamaRuntime.h"
#include "model/ModelLoadCheck.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QUuid>

#include <gguf.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orvanta::model {
namespace {

const QByteArray kGgufMagic = QByteArrayLiteral("GGUF");

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// What the disk holding the model must keep free beside it: the user's other programs write there too.
constexpr quint64 kSpareSpace = 100 * 1000 * 1000;

QString dataSize(quint64 bytes) {
    return QLocale::c().formattedDataSize(qint64(std::min<quint64>(bytes, quint64(LLONG_MAX))), 1,
                                          QLocale::DataSizeSIFormat);
}

// Why the disk refused a write, in words that point at what to do.
QString diskFailureCause(int error) {
    switch (error) {
    case ENOSPC:
        return QStringLiteral("The disk is full");
    case EDQUOT:
        return QStringLiteral("The disk quota is used up");
    case EFBIG:
        return QStringLiteral("The model file is too large for this system's file size limit");
    case EROFS:
        return QStringLiteral("The disk is read-only");
    case EIO:
        return QStringLiteral("The disk reported an input/output error");
    default:
        return systemError(error);
    }
}

QString writeFailure(int error, const QString& directory) {
    return QStringLiteral("%1: the model could not be written to %2").arg(diskFailureCause(error), directory);
}

// A write past the process's file size limit (ulimit -f) raises SIGXFSZ, whose default action ends the whole
// application. Blocked on the thread that writes, it stays pending there, harmless, and the write fails with
// EFBIG instead. Other threads and the programs the application starts are not touched.
void blockFileSizeSignalOnThisThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// 0, or the error of the write that failed.
int writeAll(int fd, QByteArrayView data) {
    while (!data.isEmpty()) {
        const ssize_t n = ::write(fd, data.data(), size_t(data.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        data = data.sliced(n);
    }
    return 0;
}

// The free space of the disk that holds `directory`; nothing when unknown.
std::optional<quint64> freeSpace(const QString& directory) {
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(directory).constData(), &disk) != 0) {
        qCWarning(lcLLM, "The free space in %s is unknown: %s", qUtf8Printable(directory),
                  qUtf8Printable(systemError(errno)));
        return std::nullopt;
    }
    return quint64(disk.f_bavail) * quint64(disk.f_frsize);
}

// Empty when `length` bytes fit on the disk that holds `directory` with room to spare.
QString spaceShortage(const QString& directory, quint64 length) {
    const std::optional<quint64> available = freeSpace(directory);
    if (!available)
        return {};
    const quint64 free = *available;
    const quint64 needed = length > ULLONG_MAX - kSpareSpace ? ULLONG_MAX : length + kSpareSpace;
    if (needed <= free)
        return {};
    return QStringLiteral("There is not enough free space for the model: it needs %1 (%2 for the file and %3 to "
                          "spare) and %4 is free in %5")
        .arg(dataSize(needed), dataSize(length), dataSize(kSpareSpace), dataSize(free), directory);
}

// Empty when `bytes` more can be written to the disk that holds `directory` and still leave the room to spare:
// a body whose length was not announced, or a disk that others fill meanwhile, stops short of it.
QString marginShortage(const QString& directory, quint64 received, quint64 bytes) {
    const std::optional<quint64> free = freeSpace(directory);
    if (!free || *free >= bytes + kSpareSpace)
        return {};
    return QStringLiteral("There is not enough free space for the model: after %1 of it, %2 is free in %3, and %4 "
                          "must stay free")
        .arg(dataSize(received), dataSize(*free), directory, dataSize(kSpareSpace));
}

// Removes a file, ignoring failure.
void discard(const QString& path) {
    if (!path.isEmpty())
        QFile::remove(path);
}

const QLatin1String kDownloadSuffix(".gguf");

// A download is received beside its destination under a fresh UUID: a name no model or user file has.
QString unfinishedDownloadName() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + kDownloadSuffix;
}

bool isUnfinishedDownloadName(const QString& name) {
    if (!name.endsWith(kDownloadSuffix))
        return false;
    const QString stem = name.chopped(kDownloadSuffix.size());
    const QUuid id = QUuid::fromString(stem);
    return !id.isNull() && id.toString(QUuid::WithoutBraces).toUpper() == stem;
}

bool isOwnModelFileName(const QString& name, OwnModelFiles which) {
    if (isUnfinishedDownloadName(name))
        return true;
    if (which == OwnModelFiles::unfinishedDownloads)
        return false;
    return std::any_of(std::begin(allAIModelTypes), std::end(allAIModelTypes),
                       [&](AIModelType type) { return fileName(type) == name; });
}

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Empty when the file at `path` is a whole GGUF: its header reads and every tensor's data lies within its
// `size` bytes. Only the header is read, never the weights.
QString ggufIncompleteness(const QString& path, qint64 size) {
    LlamaRuntime::routeLogs();
    const gguf_init_params params{/*no_alloc=*/true, /*ctx=*/nullptr};
    std::unique_ptr<gguf_context, decltype(&gguf_free)> gguf(nullptr, &gguf_free);
    try {
        gguf.reset(gguf_init_from_file(QFile::encodeName(path).constData(), params));
    } catch (const std::exception&) {
        // ggml's reader is C++ inside: a header it cannot take may throw (an allocation it cannot make).
    }
    if (!gguf)
        return QStringLiteral("The download was incomplete: the model file's header does not read.");
    const quint64 dataOffset = gguf_get_data_offset(gguf.get());
    quint64 needed = dataOffset;
    for (int64_t i = 0; i < gguf_get_n_tensors(gguf.get()); ++i) {
        const quint64 offset = dataOffset + gguf_get_tensor_offset(gguf.get(), i);
        const quint64 end = offset + gguf_get_tensor_size(gguf.get(), i);
        if (offset < dataOffset || end < offset) // wrapped: no file holds that
            return QStringLiteral("The download was incomplete: the model file's header does not read.");
        needed = std::max(needed, end);
    }
    if (needed > quint64(size))
        return QStringLiteral("The download was incomplete: %1 of the model's %2 bytes arrived.").arg(size).arg(needed);
    return {};
}

} // namespace

void removeOwnModelFiles(const QString& directory, OwnModelFiles which, const QString& keep) {
    const bool beforeDownload = which == OwnModelFiles::modelsAndUnfinished;
    const auto failed = [](const QString& reason) {
        qCCritical(lcLLM, "Failed to clean models directory: %s", qUtf8Printable(reason));
    };
    // Opened through a link to the folder; every name below is taken relative to it, so nothing inside is
    // reached through another link.
    FdCloser folder{::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0) {
        if (errno != ENOENT || beforeDownload)
            failed(systemError(errno));
        return;
    }
    const int listingFd = ::dup(folder.fd);
    DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
    if (!listing) {
        failed(systemError(errno));
        if (listingFd >= 0)
            ::close(listingFd);
        return;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != keep && isOwnModelFileName(name, which))
            names.append(name);
    }
    ::closedir(listing);
    names.sort();

    for (const QString& name : std::as_const(names)) {
        const QByteArray encoded = QFile::encodeName(name);
        // A link (O_NOFOLLOW fails), a folder or a device by that name is not ours.
        FdCloser file{::openat(folder.fd, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        struct stat info {};
        if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // A download holds its file locked while it is received: someone is still writing this one.
        if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            continue;
        if (::unlinkat(folder.fd, encoded.constData(), 0) != 0) {
            failed(QStringLiteral("%1 could not be removed: %2").arg(name, systemError(errno)));
            return;
        }
        if (beforeDownload)
            qCInfo(lcLLM, "Removed existing file in models directory: %s", qUtf8Printable(name));
        else
            qCInfo(lcLLM, "Removed partial agent model download at: %s",
                   qUtf8Printable(QDir(directory).filePath(name)));
    }
}

namespace {

bool isCancelled(DownloadControl& control) {
    std::lock_guard lock(control.mutex);
    return control.cancelled;
}

bool isCommitted(DownloadControl& control) {
    std::lock_guard lock(control.mutex);
    return control.committed;
}

} // namespace

struct ModelDownloader::Transfer {
    DownloadJob job;
    QString temporaryFile;
    std::unique_ptr<QFile> file;
    QNetworkReply* reply = nullptr;
    QTimer* idleTimer = nullptr;
    QTimer* resourceTimer = nullptr;
    bool timedOut = false;
    bool statusChecked = false;
    bool spaceChecked = false;
    QString rejection; // set once the answer is known to be no model: the transfer ends with it
    QByteArray head;   // the first bytes, for the magic check
    qint64 written = 0;
    bool totalKnown = false;
    QElapsedTimer sinceReport;
};

ModelDownloader::ModelDownloader(QObject* parent) : QObject(parent) {}

ModelDownloader::~ModelDownloader() {
    shutdown();
}

void ModelDownloader::start(DownloadJob job) {
    if (m_transfer) {
        // The service cancels before it starts again; a transfer still here belongs to a cancelled download.
        cancel(m_transfer->job.id);
    }
    qCInfo(lcLLM, "Starting agent model download from HuggingFace to: %s", qUtf8Printable(job.destination));
    blockFileSizeSignalOnThisThread();

    errno = 0;
    if (!platform::makePrivateDirectory(job.directory)) {
        const QString cause = errno != 0 ? diskFailureCause(errno) : QStringLiteral("unknown error");
        qCCritical(lcLLM, "Failed to create model directory: %s", qUtf8Printable(cause));
        job.onEnd({DownloadOutcome::Kind::failed,
                   QStringLiteral("Failed to create model directory %1: %2").arg(job.directory, cause),
                   {}});
        m_lastEndedId = job.id;
        return;
    }
    // The model in place stays until a whole, checked file replaces it (a rename, at the end).
    removeOwnModelFiles(job.directory, OwnModelFiles::modelsAndUnfinished, QFileInfo(job.destination).fileName());

    if (isCancelled(*job.control)) {
        qCInfo(lcLLM, "Agent model download was cancelled before starting");
        job.onEnd({DownloadOutcome::Kind::cancelled, {}, {}});
        m_lastEndedId = job.id;
        return;
    }
    qCInfo(lcLLM, "Downloading agent model from: %s", qUtf8Printable(job.url.toString()));

    m_transfer = std::make_unique<Transfer>();
    Transfer& t = *m_transfer;
    t.job = std::move(job);
    // Received beside its destination: the system's temporary folder may be a small tmpfs.
    t.temporaryFile = QDir(t.job.directory).filePath(unfinishedDownloadName());
    t.file = std::make_unique<QFile>();
    // Opened here rather than by QFile, so that a refusal (a read-only disk, no room for a new file) keeps its cause.
    const int fd =
        ::open(QFile::encodeName(t.temporaryFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail(writeFailure(errno, t.job.directory));
        return;
    }
    if (!t.file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(t.file->errorString());
        return;
    }
    // Held until the file is renamed into place or removed: a clean-up leaves a download being received alone.
    // Where the filesystem has no locks, only the one application instance guards it.
    ::flock(t.file->handle(), LOCK_EX | LOCK_NB);

    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_network->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkRequest request(t.job.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Content-Length must describe the bytes written: no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    t.reply = m_network->get(request);
    // Bounded, so that a disk slower than the network throttles the transfer instead of filling memory.
    t.reply->setReadBufferSize(4 * 1024 * 1024);
    connect(t.reply, &QNetworkReply::metaDataChanged, this, &ModelDownloader::onMetaData);
    connect(t.reply, &QNetworkReply::readyRead, this, &ModelDownloader::onReadyRead);
    connect(t.reply, &QNetworkReply::downloadProgress, this, &ModelDownloader::onProgress);
    connect(t.reply, &QNetworkReply::finished, this, &ModelDownloader::onFinished);

    const auto timeOut = [this] {
        if (!m_transfer || !m_transfer->reply)
            return;
        m_transfer->timedOut = true;
        m_transfer->reply->abort(); // finishes with an error, handled in onFinished
    };
    t.idleTimer = new QTimer(this);
    t.idleTimer->setSingleShot(true);
    connect(t.idleTimer, &QTimer::timeout, this, timeOut);
    t.idleTimer->start(t.job.idleTimeout);
    t.resourceTimer = new QTimer(this);
    t.resourceTimer->setSingleShot(true);
    connect(t.resourceTimer, &QTimer::timeout, this, timeOut);
    t.resourceTimer->start(t.job.resourceTimeout);
    t.sinceReport.start();
}

void ModelDownloader::onMetaData() {
    if (!m_transfer || m_transfer->spaceChecked)
        return;
    Transfer& t = *m_transfer;
    // A redirect's or an error page's length says nothing about the model's.
    if (t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return;
    t.spaceChecked = true;
    const QVariant length = t.reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid() || length.toLongLong() < 0)
        return;
    // Refused before the first byte is written: a disk filled to the last byte fails the user's other programs.
    if (const QString shortage = spaceShortage(t.job.directory, quint64(length.toLongLong())); !shortage.isEmpty())
        reject(shortage);
}

void ModelDownloader::onReadyRead() {
    if (!m_transfer)
        return;
    Transfer& t = *m_transfer;
    t.idleTimer->start(t.job.idleTimeout);
    if (!t.rejection.isEmpty()) {
        t.reply->readAll();
        return;
    }
    if (!t.statusChecked) {
        t.statusChecked = true;
        const QVariant status = t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only the whole file will do: a part (206) or any other success is not the model.
        if (status.isValid() && status.toInt() != 200) {
            reject(QStringLiteral("The model host answered with HTTP status %1.").arg(status.toInt()));
            return;
        }
    }
    const QByteArray data = t.reply->readAll();
    if (t.head.size() < kGgufMagic.size()) {
        t.head += data.left(kGgufMagic.size() - t.head.size());
        // An error page or a captive portal's answer shows at its first bytes: no need to receive all of it.
        if (!kGgufMagic.startsWith(t.head)) {
            reject(QStringLiteral("The downloaded file is not a GGUF model."));
            return;
        }
    }
    if (const QString shortage = marginShortage(t.job.directory, quint64(t.written), quint64(data.size()));
        !shortage.isEmpty()) {
        fail(shortage);
        return;
    }
    if (const int error = writeAll(t.file->handle(), data); error != 0) {
        fail(writeFailure(error, t.job.directory));
        return;
    }
    t.written += data.size();
}

void ModelDownloader::reject(const QString& error) {
    // The reply is inside one of its own signals: end it from the event loop, not from here.
    m_transfer->rejection = error;
    QMetaObject::invokeMethod(
        this,
        [this, id = m_transfer->job.id] {
            if (m_transfer && m_transfer->job.id == id)
                fail(m_transfer->rejection);
        },
        Qt::QueuedConnection);
}

void ModelDownloader::onProgress(qint64 received, qint64 total) {
    if (!m_transfer)
        return;
    Transfer& t = *m_transfer;
    t.idleTimer->start(t.job.idleTimeout);
    // Qt reports the received size as the total at the end of a transfer without Content-Length.
    t.totalKnown = total >= 1 && t.reply->header(QNetworkRequest::ContentLengthHeader).isValid();
    if (t.sinceReport.elapsed() < t.job.progressInterval.count())
        return;
    t.sinceReport.restart();
    if (isCancelled(*t.job.control))
        return;
    // A whole fraction would say the model is in place; until it is renamed into place, the last bytes are
    // "almost all".
    const double fraction =
        t.totalKnown ? std::clamp(double(received) / double(total), 0.0, std::nextafter(1.0, 0.0)) : 0.0;
    t.job.onProgress(fraction);
}

void ModelDownloader::onFinished() {
    if (!m_transfer)
        return;
    Transfer& t = *m_transfer;
    if (t.reply->bytesAvailable() > 0 || !t.statusChecked) {
        onReadyRead(); // whatever arrived with the end
        if (!m_transfer)
            return;
    }
    if (!t.rejection.isEmpty()) {
        fail(t.rejection);
        return;
    }
    const QNetworkReply::NetworkError error = t.reply->error();
    if (error != QNetworkReply::NoError) {
        const QVariant status = t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (t.timedOut)
            fail(QStringLiteral("The request timed out."));
        else if (status.isValid() && status.toInt() != 200)
            fail(QStringLiteral("The model host answered with HTTP status %1.").arg(status.toInt()));
        else
            fail(t.reply->errorString());
        return;
    }
    const int status = t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        fail(QStringLiteral("The model host answered with HTTP status %1.").arg(status));
        return;
    }
    const QVariant length = t.reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != t.written) {
        fail(QStringLiteral("The download ended after %1 of %2 bytes.").arg(t.written).arg(length.toLongLong()));
        return;
    }
    if (t.head != kGgufMagic) {
        fail(QStringLiteral("The downloaded file is not a GGUF model."));
        return;
    }
    // On disk before it takes the model's name, so a crash cannot leave a truncated model in place.
    if (::fsync(t.file->handle()) != 0) {
        fail(writeFailure(errno, t.job.directory));
        return;
    }
    // A body without a length that ends early looks like a whole one to the transport (Qt reads a reset as
    // an orderly close), and a host can announce the wrong length: only the file itself tells.
    if (const QString incomplete = ggufIncompleteness(t.temporaryFile, t.written); !incomplete.isEmpty()) {
        fail(incomplete);
        return;
    }
    dropReply();
    // llama.cpp ends the process on some malformed files: its own loader reads this one in a child process
    // before the file is announced, so that it never loads in the application's.
    ModelLoadCheckOptions check;
    check.cancelled = [control = t.job.control] { return isCancelled(*control); };
    const ModelLoadVerdict verdict = checkModelLoads(t.temporaryFile, check);
    switch (verdict.kind) {
    case ModelLoadVerdict::Kind::doesNotLoad:
        fail(QStringLiteral("The model file cannot be loaded: %1").arg(verdict.reason));
        return;
    case ModelLoadVerdict::Kind::cannotCheck:
        // The installation's fault, not the file's: a whole model of several GB is kept, and never opened
        // unchecked.
        commit(verdict.reason);
        return;
    case ModelLoadVerdict::Kind::loads:
    case ModelLoadVerdict::Kind::cancelled: // the commit sees the cancel
        commit({});
        return;
    }
}

void ModelDownloader::commit(const QString& checkProblem) {
    Transfer& t = *m_transfer;
    if (isCancelled(*t.job.control)) {
        qCInfo(lcLLM, "Agent model download was cancelled after completion");
        discard(t.temporaryFile);
        end({DownloadOutcome::Kind::cancelled, {}, {}});
        return;
    }
    qCInfo(lcLLM, "Agent model downloaded successfully, moving to app directory...");
    // Replaces the model in place in one step: there is a whole model file at the destination at every moment.
    if (const int error = renameCheckedModelFile(t.temporaryFile, t.job.destination); error != 0) {
        fail(systemError(error));
        return;
    }
    qCInfo(lcLLM, "Agent model moved to: %s", qUtf8Printable(t.job.destination));
    {
        std::unique_lock lock(t.job.control->mutex);
        if (t.job.control->cancelled) {
            lock.unlock();
            qCInfo(lcLLM, "Agent model download was cancelled before finalization");
            discard(t.job.destination);
            end({DownloadOutcome::Kind::cancelled, {}, {}});
            return;
        }
        t.job.control->committed = true;
    }
    if (!QFileInfo::exists(t.job.destination)) {
        fail(QStringLiteral("Downloaded agent model file not found"));
        return;
    }
    m_lastCommittedFile = t.job.destination;
    end({DownloadOutcome::Kind::succeeded, {}, checkProblem});
}

void ModelDownloader::fail(const QString& error) {
    Transfer& t = *m_transfer;
    qCCritical(lcLLM, "Failed to download agent model: %s", qUtf8Printable(error));
    dropReply();
    if (t.file)
        t.file->close();
    discard(t.temporaryFile);
    // A file at the destination is this download's only once it was moved there; before, it is the model in place.
    if (isCommitted(*t.job.control))
        discard(t.job.destination);
    end({DownloadOutcome::Kind::failed, error, {}});
}

void ModelDownloader::end(const DownloadOutcome& outcome) {
    std::unique_ptr<Transfer> t = std::move(m_transfer);
    if (t->idleTimer)
        t->idleTimer->deleteLater();
    if (t->resourceTimer)
        t->resourceTimer->deleteLater();
    m_lastEndedId = t->job.id;
    if (outcome.kind != DownloadOutcome::Kind::succeeded)
        m_lastCommittedFile.clear();
    t->job.onEnd(outcome);
}

void ModelDownloader::dropReply() {
    if (!m_transfer || !m_transfer->reply)
        return;
    QNetworkReply* reply = std::exchange(m_transfer->reply, nullptr);
    reply->disconnect(this);
    // A reply with an HTTP error status has its error on the way: aborting would give it a second one.
    // Deleting it is enough to drop the connection.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!reply->isFinished() && (status == 0 || (status >= 200 && status <= 299)))
        reply->abort();
    reply->deleteLater();
    m_transfer->idleTimer->stop();
    m_transfer->resourceTimer->stop();
}

void ModelDownloader::cancel(quint64 id) {
    if (m_transfer && m_transfer->job.id == id) {
        dropReply();
        if (m_transfer->file)
            m_transfer->file->close();
        discard(m_transfer->temporaryFile);
        qCInfo(lcLLM, "Removed partial agent model download at: %s", qUtf8Printable(m_transfer->temporaryFile));
        end({DownloadOutcome::Kind::cancelled, {}, {}});
        return;
    }
    if (id == m_lastEndedId && !m_lastCommittedFile.isEmpty()) {
        // The cancel crossed the finished download on its way here: its file goes too.
        discard(m_lastCommittedFile);
        qCInfo(lcLLM, "Removed partial agent model download at: %s", qUtf8Printable(m_lastCommittedFile));
        m_lastCommittedFile.clear();
    }
}

void ModelDownloader::shutdown() {
    if (!m_transfer)
        return;
    dropReply();
    if (m_transfer->file)
        m_transfer->file->close();
    discard(m_transfer->temporaryFile);
    m_transfer.reset();
}

} // namespace orvanta::model
