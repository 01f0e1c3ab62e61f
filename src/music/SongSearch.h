#pragma once
// Searching the songs of a playlist by name, artist and album: a song matches when one of them, lower-cased,
// contains the lower-cased text (plain containment: no trimming, no folding of accents). A list's fields are
// lower-cased once, not once per keystroke, and a large list is searched on a thread of its own, the newest text
// winning, so that typing never waits for a pass over the whole list.
#include "music/MusicTypes.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orvanta::music {

// The songs of one list with their fields lower-cased. Not changed once made, so threads may share it.
class SongSearchIndex {
  public:
    // Made whole unless `givenUp` (asked every few thousand songs) says before the end that it is not wanted.
    explicit SongSearchIndex(QList<Song> songs, const std::function<bool()>& givenUp = {});
    const QList<Song>& songs() const { return m_songs; }
    bool isWhole() const { return m_fields.size() == size_t(m_songs.size()); }
    // The songs that match `text`, in list order; nothing when `givenUp` (asked every few thousand songs) says the
    // result is no longer wanted.
    std::optional<QList<Song>> matching(const QString& text, const std::function<bool()>& givenUp = {}) const;

  private:
    struct Fields {
        QString name;
        QString artist; // empty when the song has none: a text to search for is never empty
        QString album;
    };
    QList<Song> m_songs;
    std::vector<Fields> m_fields;
};

// Searches on a worker thread. A search asked for while another waits replaces it, one under way gives up once a
// newer one is asked for, and a result is handed over (on the owner's thread) only while nothing newer was asked
// for. The worker keeps the index of the last list it searched, so the next text costs one pass.
class SongSearchWorker {
  public:
    using Done = std::function<void(QList<Song>)>;

    // `owner` holds the worker, so it outlives the thread, which is joined when the worker goes.
    explicit SongSearchWorker(QObject* owner) : m_owner(owner) {}
    ~SongSearchWorker();
    SongSearchWorker(const SongSearchWorker&) = delete;
    SongSearchWorker& operator=(const SongSearchWorker&) = delete;

    void search(const QList<Song>& songs, const QString& text, Done done);
    // Nothing asked for so far is wanted any more; with `dropIndex` (the list is gone) the kept index goes too.
    void cancel(bool dropIndex);

  private:
    struct Job {
        QList<Song> songs;
        QString text;
        Done done;
        quint64 id = 0;
    };
    void run();

    QObject* m_owner;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_next;
    bool m_dropIndex = false;
    bool m_stop = false;
    std::atomic<bool> m_stopping{false}; // m_stop, for the worker's long passes
    // The newest search asked for; shared with results on their way to the receiver.
    std::shared_ptr<std::atomic<quint64>> m_latest = std::make_shared<std::atomic<quint64>>(0);
    std::thread m_thread;
};

} // namespace orvanta::music
