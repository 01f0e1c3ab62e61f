/*
 * Serves artwork from a cache or through a fetch, with a semaphore of callbacks limiting the
 * fetches under way. A request checks the cache, waits for a permit, checks again and then
 * fetches. Each path after the permit gives it back once; for a fetch that happens in its answer,
 * so one that never answers keeps its permit.
 */
#include "music/ArtworkProvider.h"

#include "music/AMBridge.h"

#include <QObject>

namespace orvanta::music {

void AsyncSemaphore::acquire(std::function<void()> resume) {
    if (m_value > 0) {
        --m_value;
        resume();
        return;
    }
    m_waiters.push_back(std::move(resume));
}

void AsyncSemaphore::release() {
    if (m_waiters.empty()) {
        ++m_value;
        return;
    }
    // The permit passes on without touching m_value, so a newcomer cannot overtake the queue. The
    // waiter leaves the queue before it runs, as it may itself call release().
    std::function<void()> next = std::move(m_waiters.front());
    m_waiters.pop_front();
    next();
}

ArtworkProvider::ArtworkProvider(Fetch fetch) : m_fetch(std::move(fetch)), m_context(std::make_unique<QObject>()) {}

ArtworkProvider::ArtworkProvider(AMBridge& bridge)
    : ArtworkProvider([&bridge](const Song& song, const QSizeF& size, double scale, const QObject* receiver,
                                std::function<void(QImage)> done) {
          bridge.getAlbumArtwork(song, AMBridge::Thumbnail{size, scale}, receiver, std::move(done));
      }) {}

ArtworkProvider::~ArtworkProvider() = default;

ArtworkProvider& ArtworkProvider::shared() {
    static ArtworkProvider provider(AMBridge::shared());
    return provider;
}

QString ArtworkProvider::cacheKey(const Song& song, const QSizeF& size) {
    return song.name + QLatin1Char('_') + QString::number(qint64(size.width())) + QLatin1Char('x') +
           QString::number(qint64(size.height()));
}

bool ArtworkProvider::isCached(const Song& song, const QSizeF& size) const {
    return m_cache.contains(cacheKey(song, size));
}

void ArtworkProvider::artwork(const Song& song, const QSizeF& size, double scale, Cancellation cancelled,
                              std::function<void(QImage)> done) {
    const QString key = cacheKey(song, size);
    if (const QImage* cached = m_cache.object(key)) {
        done(*cached);
        return;
    }
    m_semaphore.acquire([this, song, size, scale, key, cancelled, done = std::move(done)] {
        // A request that waited while another fetched the same picture takes that one.
        if (const QImage* cached = m_cache.object(key)) {
            m_semaphore.release();
            done(*cached);
            return;
        }
        if (cancelled && *cancelled) {
            m_semaphore.release();
            done({});
            return;
        }
        // The context object is the receiver: it goes with the provider, so an answer that comes
        // later, and would use `this`, is not delivered.
        m_fetch(song, size, scale, m_context.get(), [this, key, cancelled, done](QImage image) {
            if ((cancelled && *cancelled) || image.isNull()) {
                m_semaphore.release();
                done({});
                return;
            }
            // Stored before the release, because release() may run the next waiter at once and its
            // second lookup can then find the picture. The cache owns this copy, which counts 1
            // towards the limit.
            m_cache.insert(key, new QImage(image));
            m_semaphore.release();
            done(image);
        });
    });
}

} // namespace orvanta::music
