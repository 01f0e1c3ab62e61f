#pragma once
// One HTTP GET of the updater, on the calling thread's event loop (the updater's worker thread), held to the
// rules of large downloads: only a final 2xx answer counts, a Content-Length must match what arrived, the body
// may not pass a cap, the transfer ends after a time without bytes and after a total time, and redirects are
// followed only to addresses the updater may fetch from. A body kept in a file is removed when the fetch fails.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

namespace orvanta::updates {

struct FetchRequest {
    QUrl url;
    qint64 maxBytes = 0;
    std::chrono::milliseconds idleTimeout{0};
    std::chrono::milliseconds totalTimeout{0};
    QString file; // where the body goes; empty: into FetchResult::body
};

struct FetchResult {
    bool ok = false;
    bool cancelled = false;
    QString error;
    QByteArray body;
};

// Starts the fetch; `done` is called exactly once, later, on this thread.
void fetch(QNetworkAccessManager& network, const FetchRequest& request, std::function<void(FetchResult)> done);

// Ends every fetch under way on `network` now, each as failed and cancelled (its file removed, its `done`
// called); call on the thread the fetches run on.
void cancelFetches(QNetworkAccessManager& network);

} // namespace orvanta::updates
