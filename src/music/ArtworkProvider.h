#pragma once
// Song artwork at cell size for the song grid: a cache of 60 reduced pictures keyed by song name and size, and a
// limit of four requests past the first cache lookup at a time, the rest waiting their turn in order. A request
// that is cancelled gives nothing and caches nothing. Main thread.
#include "music/MusicTypes.h"

#include <QCache>
#include <QImage>
#include <QPointer>
#include <QSizeF>

#include <deque>
#include <functional>
#include <memory>

class QObject;

namespace orvanta::music {

class AMBridge;

// Permits handed out in first-come order. A waiter gets its permit straight from the release that frees it.
class AsyncSemaphore {
  public:
    explicit AsyncSemaphore(int value) : m_value(value) {}
    // Runs `resume` once the caller holds a permit: at once when one is free, else at a later release.
    void acquire(std::function<void()> resume);
    void release();
    int value() const { return m_value; }
    int waiterCount() const { return int(m_waiters.size()); }

  private:
    int m_value;
    std::deque<std::function<void()>> m_waiters;
};

// Set to true by the owner of a request that no longer wants its answer.
using Cancellation = std::shared_ptr<bool>;

class ArtworkProvider {
  public:
    static constexpr int cacheLimit = 60;
    static constexpr int concurrentRequests = 4;

    // Fetches a song's artwork reduced to `size` points at `scale` (or whole when it cannot be reduced); a null
    // image when there is none. Calls `done` once on the main thread while `receiver` lives.
    using Fetch = std::function<void(const Song& song, const QSizeF& size, double scale, const QObject* receiver,
                                     std::function<void(QImage)> done)>;

    explicit ArtworkProvider(Fetch fetch);
    // One over the bridge.
    explicit ArtworkProvider(AMBridge& bridge);
    ~ArtworkProvider();
    // The application's one, over the shared bridge.
    static ArtworkProvider& shared();

    // "<name>_<width>x<height>", the sizes truncated to whole points.
    static QString cacheKey(const Song& song, const QSizeF& size);

    // The song's artwork, or a null image; `done` runs at once for a cached picture.
    void artwork(const Song& song, const QSizeF& size, double scale, Cancellation cancelled,
                 std::function<void(QImage)> done);

    bool isCached(const Song& song, const QSizeF& size) const;
    const AsyncSemaphore& semaphore() const { return m_semaphore; }

  private:
    Fetch m_fetch;
    QCache<QString, QImage> m_cache{cacheLimit};
    AsyncSemaphore m_semaphore{concurrentRequests};
    std::unique_ptr<QObject> m_context; // receiver of the fetches; goes with the provider
};

} // namespace orvanta::music
