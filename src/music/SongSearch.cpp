/*
 * Matches songs against typed text, with a mutex-guarded slot for one waiting job between the
 * caller and a worker thread. The worker takes the job, reuses or rebuilds its index, runs the
 * pass unlocked and posts the matches to the owner's thread. Searching, cancelling and destruction
 * each raise a shared counter, which is compared during the pass and again at delivery, so an
 * outdated result is dropped at either point.
 */
#include "music/SongSearch.h"

#include <QMetaObject>

namespace orvanta::music {

namespace {
// How many songs are searched between two looks at whether the result is still wanted.
constexpr qsizetype givenUpStride = 4096;
} // namespace

SongSearchIndex::SongSearchIndex(QList<Song> songs, const std::function<bool()>& givenUp) : m_songs(std::move(songs)) {
    m_fields.reserve(size_t(m_songs.size()));
    for (qsizetype i = 0; i < m_songs.size(); ++i) {
        // Asked at songs 0, 4096, 8192 and so on. Stopping here leaves fewer fields than songs,
        // which is how isWhole() tells.
        if (givenUp && i % givenUpStride == 0 && givenUp())
            return;
        const Song& song = m_songs.at(i);
        m_fields.push_back({song.name.toLower(), song.artist ? song.artist->toLower() : QString(),
                            song.album ? song.album->toLower() : QString()});
    }
}

std::optional<QList<Song>> SongSearchIndex::matching(const QString& text, const std::function<bool()>& givenUp) const {
    const QString needle = text.toLower();
    QList<Song> result;
    for (qsizetype i = 0; i < m_songs.size(); ++i) {
        if (givenUp && i % givenUpStride == 0 && givenUp())
            return std::nullopt;
        // Needs a whole index, since fields are looked up by the song's position.
        const Fields& f = m_fields[size_t(i)];
        if (f.name.contains(needle) || f.artist.contains(needle) || f.album.contains(needle))
            result.append(m_songs.at(i));
    }
    return result;
}

SongSearchWorker::~SongSearchWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_stopping = true;
        // Ends a matching pass at its next look; building an index ignores this counter and
        // watches m_stopping instead.
        ++*m_latest;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SongSearchWorker::search(const QList<Song>& songs, const QString& text, Done done) {
    {
        std::lock_guard lock(m_mutex);
        const quint64 id = ++*m_latest;
        m_next = Job{songs, text, std::move(done), id};
        // A search soon after a cancel keeps the old index, as run() compares the lists itself.
        m_dropIndex = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void SongSearchWorker::cancel(bool dropIndex) {
    {
        std::lock_guard lock(m_mutex);
        ++*m_latest;
        m_next.reset();
        // A pending drop survives a later cancel that does not ask for one.
        m_dropIndex = m_dropIndex || dropIndex;
    }
    m_wake.notify_one();
}

void SongSearchWorker::run() {
    std::unique_ptr<SongSearchIndex> index; // the worker's own
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_next || m_dropIndex; });
            if (m_stop)
                return;
            if (m_dropIndex) {
                m_dropIndex = false;
                index.reset();
            }
            // Woken only to drop the index.
            if (!m_next)
                continue;
            job = std::move(*m_next);
            m_next.reset();
        }
        // The same list shares its data with the one indexed (which the index holds, so it cannot be another list
        // at the same address).
        if (!index || index->songs().constData() != job.songs.constData() || index->songs().size() != job.songs.size()) {
            // Made whole even when a newer text comes meanwhile (that one needs it too), but not past the end.
            index = std::make_unique<SongSearchIndex>(job.songs, [this] { return m_stopping.load(); });
            if (!index->isWhole())
                return;
        }
        const std::shared_ptr<std::atomic<quint64>> latest = m_latest;
        const quint64 id = job.id;
        std::optional<QList<Song>> result = index->matching(job.text, [&] { return latest->load() != id; });
        if (!result)
            continue;
        // The counter is captured by shared pointer, so a queued result can still check it after
        // the worker is gone.
        QMetaObject::invokeMethod(
            m_owner,
            [latest, id, done = std::move(job.done), songs = std::move(*result)]() mutable {
                if (latest->load() == id)
                    done(std::move(songs));
            },
            Qt::QueuedConnection);
    }
}

} // namespace orvanta::music
