/*
 * Performs HTTP GETs with limits on address, size and time, each as a Fetch object owned by the
 * network manager. start sends the request, receive stores and counts the data, and finished
 * checks that the answer is complete. Every outcome, including timeout and cancel, ends in finish,
 * which cleans up and calls back once. The result's body is filled only when no file was asked
 * for.
 */
#include "updates/HttpFetch.h"

#include "updates/UpdateConfiguration.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace orvanta::updates {
namespace {

// An invalid status means no HTTP answer arrived, and is no success.
bool isSuccess(const QVariant& status) {
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

// Deletes itself through finish. If the manager is destroyed first, the fetch goes with it and its
// callback is not called.
class Fetch : public QObject {
  public:
    Fetch(const FetchRequest& request, std::function<void(FetchResult)> done, QObject* parent)
        : QObject(parent), m_request(request), m_done(std::move(done)) {}

    // Refusals made before a request exists go through finishLater, so the caller's callback does
    // not run inside fetch().
    void start(QNetworkAccessManager& network) {
        if (!isAllowedAddress(m_request.url))
            return finishLater(
                QStringLiteral("refused the address %1: only HTTPS is allowed").arg(m_request.url.toString()));
        if (!m_request.file.isEmpty()) {
            m_file = std::make_unique<QFile>(m_request.file);
            if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                return finishLater(m_file->errorString());
        }
        QNetworkRequest request(m_request.url);
        // Under this policy each redirect waits for redirectAllowed, which the handler below emits
        // only for an allowed address.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(10);
        // Content-Length must count the bytes received: no transparent decompression.
        request.setRawHeader("Accept-Encoding", "identity");
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Orvanta/" ORVANTA_VERSION));
        m_reply = network.get(request);
        // At most 1,048,576 bytes wait unread, so a large answer cannot pile up in memory before
        // receive counts it.
        m_reply->setReadBufferSize(1 << 20);
        connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& url) {
            if (isAllowedAddress(url))
                emit m_reply->redirectAllowed();
            else
                finish(QStringLiteral("refused the redirect to %1: only HTTPS is allowed").arg(url.toString()));
        });
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &Fetch::checkHeaders);
        connect(m_reply, &QNetworkReply::readyRead, this, &Fetch::receive);
        connect(m_reply, &QNetworkReply::finished, this, &Fetch::finished);

        // The idle timer restarts with each receive, the total timer does not. With 30 s idle and
        // 300 s total, data every 20 s keeps the fetch going, but only until 300 s.
        m_idle.setSingleShot(true);
        m_total.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] { finish(QStringLiteral("The request timed out.")); });
        connect(&m_total, &QTimer::timeout, this, [this] { finish(QStringLiteral("The request timed out.")); });
        m_idle.start(m_request.idleTimeout);
        m_total.start(m_request.totalTimeout);
    }

    // Does nothing on a fetch that has already ended.
    void cancel() { finish(QStringLiteral("cancelled"), true); }

  private:
    // A redirect's own headers pass by here too; only a final answer is judged.
    bool checkHeaders() {
        // A false return means finish has run and m_reply is null, so the caller must return at
        // once.
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || (status.toInt() >= 300 && status.toInt() <= 399))
            return true;
        if (!isSuccess(status)) {
            finish(QStringLiteral("the server answered with HTTP status %1").arg(status.toInt()));
            return false;
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // Ends an oversized answer on its announced length, before its body is read. The count in
        // receive covers answers that announce none.
        if (length.isValid() && length.toLongLong() > m_request.maxBytes) {
            finish(QStringLiteral("the answer is larger than %1 bytes").arg(m_request.maxBytes));
            return false;
        }
        return true;
    }

    void receive() {
        m_idle.start(m_request.idleTimeout);
        if (!checkHeaders())
            return;
        const QByteArray data = m_reply->readAll();
        m_received += data.size();
        // Tested before the data is stored, so no more than maxBytes is kept; exactly maxBytes is
        // accepted.
        if (m_received > m_request.maxBytes)
            return finish(QStringLiteral("the answer is larger than %1 bytes").arg(m_request.maxBytes));
        if (m_file) {
            // A short write, as on a full disk, ends the fetch.
            if (m_file->write(data) != data.size())
                return finish(m_file->errorString());
        } else {
            m_body += data;
        }
    }

    void finished() {
        // Picks up bytes still unread. This may itself end the fetch, hence the null test that
        // follows.
        receive();
        if (!m_reply)
            return;
        if (m_reply->error() != QNetworkReply::NoError)
            return finish(m_reply->errorString());
        if (!isSuccess(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute)))
            return finish(QStringLiteral("the server gave no successful answer"));
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // With 1000 bytes announced and 900 received the answer is cut short and fails. Without a
        // length there is nothing to compare.
        if (length.isValid() && length.toLongLong() != m_received)
            return finish(
                QStringLiteral("the answer ended after %1 of %2 bytes").arg(m_received).arg(length.toLongLong()));
        // QFile buffers its writes, so an error in the last of them may show only here.
        if (m_file && !m_file->flush())
            return finish(m_file->errorString());
        finish({});
    }

    // Runs finish from the event loop. If a cancel comes first, the queued call finds m_done empty
    // and does nothing.
    void finishLater(const QString& error) {
        QMetaObject::invokeMethod(
            this, [this, error] { finish(error); }, Qt::QueuedConnection);
    }

    // Ends the fetch (once): an empty error is success.
    void finish(const QString& error, bool cancelled = false) {
        // m_done doubles as the mark of a running fetch.
        if (!m_done)
            return;
        m_idle.stop();
        m_total.stop();
        if (m_reply) {
            // m_reply is cleared and the signals disconnected before abort(), which emits finished
            // at once and would otherwise lead back into this object.
            QNetworkReply* reply = std::exchange(m_reply, nullptr);
            reply->disconnect(this);
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        }
        FetchResult result;
        result.ok = error.isEmpty();
        result.cancelled = cancelled;
        result.error = error;
        if (m_file) {
            // Closed before the callback, so the receiver can open the complete file; a failed
            // fetch leaves no partial one.
            m_file->close();
            if (!result.ok)
                m_file->remove();
        }
        if (result.ok)
            result.body = std::move(m_body);
        // The callback may start the next fetch; this one is gone once the event loop turns.
        deleteLater();
        // Emptied before the call, so a cancel from inside the callback finds this fetch already
        // ended.
        std::exchange(m_done, nullptr)(std::move(result));
    }

    FetchRequest m_request;
    std::function<void(FetchResult)> m_done;
    QNetworkReply* m_reply = nullptr;
    std::unique_ptr<QFile> m_file;
    QByteArray m_body;
    // Counts the bytes for file and memory alike, for the size limit and the final length check.
    qint64 m_received = 0;
    QTimer m_idle;
    QTimer m_total;
};

} // namespace

void cancelFetches(QNetworkAccessManager& network) {
    // A copy: a cancelled fetch's callback may start another.
    const QObjectList children = network.children();
    // The manager has other children too, so the cast picks out the fetches. Ended ones awaiting
    // deletion ignore the cancel, and fetches started by a callback during the loop are not in the
    // copy.
    for (QObject* child : children)
        if (auto* job = dynamic_cast<Fetch*>(child))
            job->cancel();
}

void fetch(QNetworkAccessManager& network, const FetchRequest& request, std::function<void(FetchResult)> done) {
    // Owned by the network object, so that a worker shutting down mid-transfer leaves nothing behind.
    auto* job = new Fetch(request, std::move(done), &network);
    job->start(network);
}

} // namespace orvanta::updates
