// The music page against a private daemon with a large playlist (ORVANTA_BENCH_SONGS, default 2000 songs); each
// time is the best of its rounds:
//  - playlist_open_ms: from choosing the playlist to its song grid painted, against playlist_bare_ms, the same
//    songs read with bare libmpdclient (listplaylistinfo), and their ratio;
//  - scroll_frame_ms_avg / _max at device pixel ratios 1 and 2 (a child run each): one scroll step of the song grid
//    with its lazy artwork loading, and the page's window repainting what changed;
//  - artwork_cold_ms: a song's 600 × 600 embedded picture fetched, decoded and reduced for a cell, against
//    readpicture_bare_ms, the picture's bytes read with bare libmpdclient, and their ratio;
//  - strip_idle_cpu_pct: the collapsed notch with the now-playing strip and its oscillator running, against
//    notch_idle_cpu_pct, the notch without music, over ORVANTA_BENCH_IDLE_SECONDS (default 10) each;
//  - command_under_artwork_ms: through a loopback proxy throttled to 4 MB/s, a "next" from the page's player (sent
//    until the daemon reports the change) while the page loads the covers of 10 playlists of 3 MB each, against
//    command_alone_ms, the same with nothing loading (medians of up to 21: the daemon's own answer to a "next"
//    varies by several milliseconds), their ratio, and how many of the 10 covers came through.
// Against a scripted daemon that gives large but valid answers, the main thread's share (every event it handles is
// timed; a stall is the longest):
//  - search_keystroke_main_ms_avg / _max and search_stall_ms_max: a keystroke in the search of a playlist of
//    ORVANTA_BENCH_SEARCH_SONGS songs (default 250,000), from the key until the grid and the count show its result
//    (and 150 ms more), against search_plain_pass_ms, one pass of the filter over the same songs, and their ratio;
//    search_results_wrong counts keystrokes whose shown songs are not what the filter gives;
//  - covers_main_busy_pct (the main thread's CPU time) and covers_stall_ms_max: the page shown with
//    ORVANTA_BENCH_PLAYLISTS stored playlists (default 100,000), each with a cover the daemon takes
//    ORVANTA_BENCH_PICTURE_MS (default 10, 0 allowed) to read, while their covers load (at most
//    ORVANTA_BENCH_COVER_SECONDS, default 10), against covers_peer_main_busy_pct, the same page with 100
//    playlists, and their ratio; with how many covers were asked for and came.
#include "music/AMBridge.h"
#include "music/ArtworkProvider.h"
#include "music/LazyGrid.h"
#include "music/MisbehavingMpd.h"
#include "music/MusicIPC.h"
#include "music/MusicLibraryView.h"
#include "music/MusicModel.h"
#include "music/MusicPlayer.h"
#include "music/MusicSearchOverlayView.h"
#include "music/MusicServices.h"
#include "music/NotchMusicView.h"
#include "music/ThrottledProxy.h"
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/NotchViewRegistry.h"
#include "overlay/NotchWindow.h"
#include "platform/OverlaySurface.h"
#include "settings/AppSettings.h"
#include "support/BenchSupport.h"
#include "support/MpdServer.h"
#include "support/TestEnvironment.h"

#include <mpd/client.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

using namespace orvanta;

namespace {

double best(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

bool waitUntil(const std::function<bool()>& condition, int ms = 30000) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Rig {
    explicit Rig(double scale) {
        ipc = std::make_unique<music::MusicIPC>();
        bridge = std::make_unique<music::AMBridge>(*ipc);
        artwork = std::make_unique<music::ArtworkProvider>(*bridge);
        services = std::make_unique<music::MusicServices>(music::MusicServices{*ipc, *bridge, *artwork});
        notch::NotchModel::Environment environment;
        environment.music = services.get();
        environment.backingScaleFactor = [scale] { return scale; };
        model = std::make_unique<notch::NotchModel>(nullptr, environment);
    }
    std::unique_ptr<music::MusicIPC> ipc;
    std::unique_ptr<music::AMBridge> bridge;
    std::unique_ptr<music::ArtworkProvider> artwork;
    std::unique_ptr<music::MusicServices> services;
    std::unique_ptr<notch::NotchModel> model;
    // Opens the notch on the music page and makes that page.
    music::NotchMusicView& openMusicPage() {
        model->expand(notch::NotchPage::music, true, 600.0, false);
        page = std::make_unique<music::NotchMusicView>(model.get());
        return *page;
    }
    std::unique_ptr<music::NotchMusicView> page; // made last, gone first
};

// Bare libmpdclient: every song of the playlist with its tags.
void barePlaylist(const QByteArray& port, const char* playlist) {
    mpd_connection* c = mpd_connection_new("127.0.0.1", port.toUInt(), 10000);
    mpd_send_list_playlist_meta(c, playlist);
    while (mpd_song* song = mpd_recv_song(c)) {
        mpd_song_free(song);
    }
    mpd_response_finish(c);
    mpd_connection_free(c);
}

// Bare libmpdclient: the embedded picture's bytes, chunk after chunk.
double bareReadpictureMs(const QByteArray& port, const QString& uri) {
    QElapsedTimer timer;
    timer.start();
    mpd_connection* c = mpd_connection_new("127.0.0.1", port.toUInt(), 10000);
    const QByteArray path = uri.toUtf8();
    std::vector<char> buffer(1 << 20);
    unsigned offset = 0;
    for (;;) {
        const int n = mpd_run_readpicture(c, path.constData(), offset, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        offset += unsigned(n);
    }
    mpd_connection_free(c);
    return double(timer.nsecsElapsed()) / 1e6;
}

// The page painted into one buffer kept from frame to frame, as a window's backing store is.
void paint(QWidget& page, double dpr) {
    static QImage image;
    const QSize size = (QSizeF(page.size()) * dpr).toSize();
    if (image.size() != size || image.devicePixelRatio() != dpr) {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
    }
    image.fill(Qt::black);
    page.render(&image);
}

// The page shown with its playlists and their covers in, as the user sees it before choosing one.
bool showLibrary(notch::NotchModel& model, music::NotchMusicView& page) {
    page.resize(page.sizeHint());
    page.show();
    return waitUntil([&] { return page.library() != nullptr && model.playlists() && page.coverLoadsInFlight() == 0; });
}

void pageFigures(const QByteArray& port, int songs) {
    const music::Playlist bench{QStringLiteral("Bench"), {}};
    // Bare reads first (they warm the daemon's cache for both).
    const double bareMs = test::bestMs(5, [&] { barePlaylist(port, "Bench"); });

    std::vector<double> open;
    for (int run = 0; run < 5; ++run) {
        Rig rig(1);
        notch::NotchModel& model = *rig.model;
        music::NotchMusicView& page = rig.openMusicPage();
        if (!showLibrary(model, page))
            return;
        QElapsedTimer timer;
        timer.start();
        model.setCurrentPlaylist(bench);
        model.restartSongLoadTask();
        if (!waitUntil([&] { return page.library()->content() == music::MusicLibraryView::Content::songs; }))
            return;
        paint(page, 1);
        open.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double openMs = best(open);
    std::printf("playlist_songs %d songs\n", songs);
    std::printf("playlist_open_ms %.2f ms\n", openMs);
    std::printf("playlist_bare_ms %.2f ms\n", bareMs);
    std::printf("playlist_open_vs_bare_ratio %.2f x\n", openMs / bareMs);

    std::vector<double> cold;
    std::vector<double> bareArt;
    for (int run = 0; run < 7; ++run) {
        bareArt.push_back(bareReadpictureMs(port, test::MpdServer::photoSong));
        Rig rig(2);
        // A connection of the lane is open already, as in the running application.
        bool ready = false;
        rig.bridge->getPlaylists(rig.model.get(), [&](QList<music::Playlist>) { ready = true; });
        waitUntil([&] { return ready; });
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        rig.artwork->artwork(music::Song{QStringLiteral("Photo"), {}, {}, test::MpdServer::photoSong}, {40, 40}, 2,
                             std::make_shared<bool>(false), [&](QImage image) { done = !image.isNull(); });
        if (!waitUntil([&] { return done; }))
            return;
        cold.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("artwork_cold_ms %.3f ms\n", best(cold));
    std::printf("readpicture_bare_ms %.3f ms\n", best(bareArt));
    std::printf("artwork_cold_vs_bare_ratio %.2f x\n", best(cold) / best(bareArt));
}

// Scrolling the opened playlist at this process's pixel density: each frame moves the grid by one step and lets
// the page's window repaint what changed (the cells scrolled in, artwork that arrived) into its backing store.
void scrollFigures() {
    const music::Playlist bench{QStringLiteral("Bench"), {}};
    const double dpr = qApp->devicePixelRatio();
    Rig rig(dpr);
    notch::NotchModel& model = *rig.model;
    music::NotchMusicView& page = rig.openMusicPage();
    if (!showLibrary(model, page))
        return;
    model.setCurrentPlaylist(bench);
    model.restartSongLoadTask();
    if (!waitUntil([&] { return page.library()->content() == music::MusicLibraryView::Content::songs; }))
        return;
    QCoreApplication::processEvents();
    QScrollBar* bar = page.library()->scrollArea()->verticalScrollBar();
    const int frames = test::benchSize("ORVANTA_BENCH_FRAMES", 300);
    double total = 0;
    double worst = 0;
    for (int frame = 0; frame < frames; ++frame) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + 24));
        // The repaint, and artwork that arrived since the last frame landing in its cells.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        total += ms;
        worst = std::max(worst, ms);
    }
    std::printf("scroll_frame_ms_avg_dpr%d %.3f ms\n", int(std::lround(dpr)), total / frames);
    std::printf("scroll_frame_ms_max_dpr%d %.3f ms\n", int(std::lround(dpr)), worst);
}

double idleCpuPct(bool music, int seconds) {
    notch::NotchModel model;
    overlay::NotchWindow window(&model, platform::OverlaySurface::create());
    window.setupWindow([&] { return new notch::NotchView(&model); });
    waitUntil([&] { return window.contentView() != nullptr; }, 5000);
    QCoreApplication::processEvents();
    // Playing or not, the name left alone (a new name would open the notch as a notification).
    model.setNowPlaying(music);
    // Settle (the play-state pulse lasts a second), then measure.
    return test::idleCpuPercent(2, seconds);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The daemon's library made into 10 playlists "Slow N" of one song each (ORVANTA_BENCH_SLOW_SONGS songs), each
// song in a folder of its own with a cover of 3 MB (incompressible), and the first songs queued, playing, on
// repeat.
bool slowLibrary(const test::MpdServer& server) {
    const int perPlaylist = test::benchSize("ORVANTA_BENCH_SLOW_SONGS", 1);
    const QDir music(server.musicDirectory());
    QDir playlists(music.filePath(QStringLiteral("../playlists")));
    for (const QString& name : playlists.entryList({QStringLiteral("*.m3u")}, QDir::Files))
        playlists.remove(name);
    QByteArray cover;
    QBuffer buffer(&cover);
    buffer.open(QIODevice::WriteOnly);
    test::MpdServer::picture({1000, 1000}, Qt::darkCyan, true).save(&buffer, "PNG", 100);
    for (int i = 0; i < 10; ++i) {
        QByteArray entries;
        for (int j = 0; j < perPlaylist; ++j) {
            const QString folder = QStringLiteral("slow/%1/%2").arg(i, 2, 10, QLatin1Char('0')).arg(j);
            music.mkpath(folder);
            if (!writeFile(music.filePath(folder + QStringLiteral("/cover.png")), cover) ||
                !writeFile(music.filePath(folder + QStringLiteral("/song.wav")),
                           test::MpdServer::wav(30, QStringLiteral("Slow %1.%2").arg(i).arg(j))))
                return false;
            entries += (folder + QStringLiteral("/song.wav\n")).toUtf8();
        }
        if (!writeFile(playlists.filePath(QStringLiteral("Slow %1.m3u").arg(i)), entries))
            return false;
    }
    server.mpc({QStringLiteral("--wait"), QStringLiteral("update")});
    for (int i = 0; i < 1200 && server.mpc({QStringLiteral("status")}).contains(QStringLiteral("Updating DB")); ++i)
        QThread::msleep(100);
    for (int i = 0; i < 10; ++i)
        server.mpc({QStringLiteral("add"), QStringLiteral("slow/%1/0/song.wav").arg(i, 2, 10, QLatin1Char('0'))});
    server.mpc({QStringLiteral("repeat"), QStringLiteral("on")});
    server.mpc({QStringLiteral("play")});
    return cover.size() >= 3'000'000;
}

// A "next" from the model's player, in milliseconds until the daemon tells a client of its own (straight, not
// through the proxy) that the player changed; that client waits on a thread of its own, so whatever the main
// thread is busy with does not count.
double nextMs(notch::NotchModel& model, quint16 daemonPort) {
    mpd_connection* watcher = mpd_connection_new("127.0.0.1", daemonPort, 10000);
    mpd_send_idle_mask(watcher, MPD_IDLE_PLAYER);
    // The daemon has taken the idle before the command goes.
    mpd_connection* ping = mpd_connection_new("127.0.0.1", daemonPort, 10000);
    if (mpd_status* status = mpd_run_status(ping))
        mpd_status_free(status);
    mpd_connection_free(ping);
    std::atomic<bool> changed = false;
    std::chrono::steady_clock::time_point at;
    std::thread waiter([&] {
        mpd_recv_idle(watcher, false);
        at = std::chrono::steady_clock::now();
        changed = true;
    });
    const std::chrono::steady_clock::time_point sent = std::chrono::steady_clock::now();
    model.musicPlayer().nextTrack();
    waitUntil([&] { return changed.load(); });
    waiter.join();
    mpd_connection_free(watcher);
    return std::chrono::duration<double, std::milli>(at - sent).count();
}

void slowLinkFigures(const test::MpdServer& server) {
    constexpr int samples = 21;
    test::ThrottledProxy proxy(server.port(), 4e6);
    qputenv("MPD_PORT", QByteArray::number(proxy.port()));
    // The player's lane has its connection, as in a running application.
    const auto warm = [](Rig& rig) {
        bool answered = false;
        rig.model->musicPlayer().getCurrentRepeatMode(rig.model.get(), [&](music::RepeatMode) { answered = true; });
        waitUntil([&] { return answered; });
    };
    std::vector<double> alone;
    {
        Rig rig(2);
        warm(rig);
        for (int i = 0; i < samples; ++i)
            alone.push_back(nextMs(*rig.model, server.port()));
    }
    std::vector<double> loaded;
    Rig rig(2);
    warm(rig);
    notch::NotchModel& model = *rig.model;
    music::NotchMusicView& page = rig.openMusicPage();
    page.resize(page.sizeHint());
    page.show();
    // Covers flowing: the link is busy.
    const qint64 before = proxy.bytesToClients();
    waitUntil([&] { return proxy.bytesToClients() - before > 1'000'000; });
    // Spread over the loading (some 7.5 s), as long as it lasts.
    while (int(loaded.size()) < samples && page.coverLoadsInFlight() > 0) {
        loaded.push_back(nextMs(model, server.port()));
        QElapsedTimer pause;
        pause.start();
        waitUntil([&] { return pause.elapsed() >= 200; });
    }
    waitUntil([&] { return model.playlists() && page.coverLoadsInFlight() == 0; }, 600000);
    int covers = 0;
    for (const music::Playlist& playlist : model.playlists().value_or(QList<music::Playlist>()))
        covers += playlist.artwork.isNull() ? 0 : 1;
    std::printf("command_alone_ms %.3f ms\n", median(alone));
    if (!loaded.empty()) {
        std::printf("command_under_artwork_ms %.3f ms\n", median(loaded));
        std::printf("command_under_artwork_max_ms %.3f ms\n", *std::max_element(loaded.begin(), loaded.end()));
        std::printf("command_under_artwork_samples %d commands\n", int(loaded.size()));
        std::printf("command_under_artwork_vs_alone_ratio %.2f x\n", median(loaded) / median(alone));
    }
    std::printf("covers_loaded_over_slow_link %d of 10\n", covers);
}

// Times every event the main thread handles, outermost only (notify() runs for every thread's events).
class TimingApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread() || m_depth > 0) {
            ++m_depth;
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        QElapsedTimer timer;
        timer.start();
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        const qint64 ns = timer.nsecsElapsed();
        busy += ns;
        longest = std::max(longest, ns);
        return result;
    }
    void reset() {
        busy = 0;
        longest = 0;
    }
    qint64 busy = 0;    // nanoseconds since reset()
    qint64 longest = 0; // nanoseconds

  private:
    int m_depth = 0;
};

TimingApplication& timing() {
    return *static_cast<TimingApplication*>(qApp);
}

// CPU time of the calling thread, in nanoseconds: what it did, whatever else the machine was busy with.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// What a daemon that plays nothing answers to the commands the page sends besides the library's.
void answerIdle(const QByteArray& word, test::MisbehavingMpd::Out& out) {
    if (word == "status")
        out.send("repeat: 0\nrandom: 0\nsingle: 0\nconsume: 0\nstate: stop\nOK\n");
    else if (word == "stats")
        out.send("artists: 1\nalbums: 1\nsongs: 1\nOK\n");
    else if (word == "idle")
        while (out.pause(1)) {
        }
    else
        out.send("OK\n");
}

void pointAt(const test::MisbehavingMpd& server) {
    qputenv("MPD_HOST", "127.0.0.1");
    qputenv("MPD_PORT", QByteArray::number(server.port()));
}

// One playlist "Big" of `count` songs, named after their files; two in five have an artist. One line per song (two
// with the artist) keeps the answer inside the listing's bounds.
QByteArray bigPlaylist(int count) {
    QByteArray out;
    out.reserve(qsizetype(count) * 40);
    for (int i = 0; i < count; ++i) {
        out += "file: lib/" + QByteArray::number(i / 1000) + "/Song " +
               QByteArray::number(i).rightJustified(6, '0') + ".flac\n";
        if (i % 5 < 2)
            out += "Artist: Band " + QByteArray::number(i % 97) + "\n";
    }
    return out + "OK\n";
}

void searchFigures() {
    const int count = test::benchSize("ORVANTA_BENCH_SEARCH_SONGS", 250000);
    const QByteArray listing = bigPlaylist(count);
    test::MisbehavingMpd server([&listing](const QByteArray& command, test::MisbehavingMpd::Out& out) {
        const QByteArray word = test::MisbehavingMpd::firstWord(command);
        if (word == "listplaylists")
            out.send("playlist: Big\nOK\n");
        else if (word == "listplaylistinfo")
            out.send(listing);
        else
            answerIdle(word, out);
    });
    pointAt(server);
    Rig rig(1);
    notch::NotchModel& model = *rig.model;
    music::NotchMusicView& page = rig.openMusicPage();
    if (!showLibrary(model, page))
        return;
    model.setCurrentPlaylist(music::Playlist{QStringLiteral("Big"), {}});
    model.restartSongLoadTask();
    if (!waitUntil([&] { return model.songs() && model.songs()->size() == count && page.library() &&
                                page.library()->content() == music::MusicLibraryView::Content::songs; }))
        return;
    const QList<music::Song> songs = *model.songs();
    page.musicModel()->showSearch();
    if (!waitUntil([&] { return page.searchOverlay() != nullptr; }))
        return;
    QLineEdit* field = page.searchOverlay()->field();
    const double allPass = test::bestMs(3, [&] { music::MusicModel::filter(songs, QStringLiteral("song")); });
    const double nonePass = test::bestMs(3, [&] { music::MusicModel::filter(songs, QStringLiteral("zzz")); });
    // Narrowing, widening back to everything, then a text that matches nothing.
    QList<std::pair<Qt::Key, QChar>> keys;
    for (const QChar c : QStringLiteral("song 1"))
        keys.append({Qt::Key_unknown, c});
    for (int i = 0; i < 6; ++i)
        keys.append({Qt::Key_Backspace, QChar()});
    for (const QChar c : QStringLiteral("zzz"))
        keys.append({Qt::Key_unknown, c});
    std::vector<double> busy;
    double stall = 0;
    int wrong = 0;
    QString text;
    for (const auto& [key, c] : keys) {
        text = key == Qt::Key_Backspace ? text.chopped(1) : text + c;
        const QList<music::Song> expected = text.isEmpty() ? songs : music::MusicModel::filter(songs, text);
        const std::optional<int> expectedCount =
            expected.isEmpty() ? std::nullopt : std::optional<int>(int(expected.size()));
        const auto shown = [&] {
            return page.library()->shownSongs() == expected && page.searchOverlay()->shownCount() == expectedCount;
        };
        QCoreApplication::processEvents();
        timing().reset();
        if (key == Qt::Key_Backspace)
            QTest::keyClick(field, key);
        else
            QTest::keyClicks(field, QString(c));
        if (!waitUntil(shown, 60000))
            ++wrong;
        QElapsedTimer settle;
        settle.start();
        waitUntil([&] { return settle.elapsed() >= 150; });
        if (!shown())
            ++wrong;
        busy.push_back(double(timing().busy) / 1e6);
        stall = std::max(stall, double(timing().longest) / 1e6);
    }
    double sum = 0;
    for (const double b : busy)
        sum += b;
    const double worst = *std::max_element(busy.begin(), busy.end());
    std::printf("search_songs %d songs\n", count);
    std::printf("search_keystroke_main_ms_avg %.2f ms\n", sum / double(busy.size()));
    std::printf("search_keystroke_main_ms_max %.2f ms\n", worst);
    std::printf("search_stall_ms_max %.2f ms\n", stall);
    std::printf("search_plain_pass_ms %.2f ms\n", allPass);
    std::printf("search_plain_pass_none_ms %.2f ms\n", nonePass);
    std::printf("search_keystroke_max_vs_plain_pass_ratio %.3f x\n", worst / allPass);
    std::printf("search_results_wrong %d keystrokes\n", wrong);
}

// A small picture, as a daemon hands an embedded one.
QByteArray smallPicture() {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    test::MpdServer::picture({128, 128}, Qt::darkMagenta, true).save(&buffer, "PNG");
    return png;
}

struct CoverRun {
    double busyPct = 0;
    double stallMs = 0;
    double seconds = 0;
    int requested = 0;
    int came = 0;
};

// The music page shown against `playlists` stored playlists of one song each, every song with a picture the daemon
// takes `pictureSeconds` to read: the main thread's CPU time as a share of the time from the list's arrival (the
// page's first paint left out) until no cover load has been under way for 300 ms (or `limit` seconds), up to the
// last moment one was; its longest event from the arrival on.
CoverRun coverRun(int playlists, double pictureSeconds, double limit) {
    QByteArray listing;
    listing.reserve(qsizetype(playlists) * 56);
    for (int i = 0; i < playlists; ++i)
        listing += "playlist: List " + QByteArray::number(i).rightJustified(6, '0') +
                   "\nLast-Modified: 2024-01-01T00:00:00Z\n";
    listing += "OK\n";
    const QByteArray png = smallPicture();
    const QByteArray picture = "size: " + QByteArray::number(png.size()) + "\ntype: image/png\nbinary: " +
                               QByteArray::number(png.size()) + "\n" + png + "\nOK\n";
    std::atomic<int> requested = 0;
    std::atomic<bool> listed = false;
    test::MisbehavingMpd server([&](const QByteArray& command, test::MisbehavingMpd::Out& out) {
        const QByteArray word = test::MisbehavingMpd::firstWord(command);
        if (word == "listplaylists") {
            // Held until the page has painted itself.
            while (!listed && out.pause(0.01)) {
            }
            out.send(listing);
        } else if (word == "listplaylistinfo") {
            ++requested;
            out.send("file: covers/one.flac\nLast-Modified: 2024-01-01T00:00:00Z\nTitle: One\nOK\n");
        } else if (word == "readpicture") {
            if (out.pause(pictureSeconds))
                out.send(picture);
        } else {
            answerIdle(word, out);
        }
    });
    pointAt(server);
    CoverRun run;
    Rig rig(1);
    notch::NotchModel& model = *rig.model;
    music::NotchMusicView& page = rig.openMusicPage();
    page.resize(page.sizeHint());
    page.show();
    QElapsedTimer painted;
    painted.start();
    waitUntil([&] { return painted.elapsed() >= 300; });
    timing().reset();
    listed = true;
    if (!waitUntil([&] { return model.playlists().has_value() && page.library(); }, 60000))
        return run;
    const double arrivalStall = double(timing().longest) / 1e6;
    timing().reset();
    QElapsedTimer window;
    window.start();
    const qint64 cpuStart = threadCpuNs();
    // The page may ask for more once a cover is in: it is over when nothing has been under way for a while.
    qint64 elapsed = 0;
    qint64 busy = 0;
    while (window.elapsed() < limit * 1000 && window.nsecsElapsed() - elapsed < qint64(300) * 1000000) {
        // Idle while nothing comes, as the application's own loop is.
        QEventLoop pause;
        QTimer::singleShot(5, &pause, &QEventLoop::quit);
        pause.exec();
        if (page.coverLoadsInFlight() > 0) {
            elapsed = window.nsecsElapsed();
            busy = threadCpuNs() - cpuStart;
        }
    }
    run.seconds = double(elapsed) / 1e9;
    run.busyPct = 100.0 * double(busy) / double(std::max<qint64>(elapsed, 1));
    run.stallMs = std::max(arrivalStall, double(timing().longest) / 1e6);
    run.requested = requested.load();
    for (const music::Playlist& playlist : model.playlists().value_or(QList<music::Playlist>()))
        run.came += playlist.artwork.isNull() ? 0 : 1;
    return run;
}

void coverFigures() {
    const int playlists = test::benchSize("ORVANTA_BENCH_PLAYLISTS", 100000);
    const double limit = test::benchSize("ORVANTA_BENCH_COVER_SECONDS", 10);
    bool given = false;
    const int pictureMs = qEnvironmentVariableIntValue("ORVANTA_BENCH_PICTURE_MS", &given);
    const double pictureSeconds = given && pictureMs >= 0 ? pictureMs / 1000.0 : 0.01;
    const CoverRun peer = coverRun(100, pictureSeconds, limit);
    const CoverRun many = coverRun(playlists, pictureSeconds, limit);
    std::printf("covers_playlists %d playlists\n", playlists);
    std::printf("covers_picture_ms %.0f ms\n", pictureSeconds * 1000);
    std::printf("covers_main_busy_pct %.1f %%\n", many.busyPct);
    std::printf("covers_stall_ms_max %.2f ms\n", many.stallMs);
    std::printf("covers_loading_s %.2f s\n", many.seconds);
    std::printf("covers_requested %d covers\n", many.requested);
    std::printf("covers_came %d covers\n", many.came);
    std::printf("covers_peer_main_busy_pct %.1f %%\n", peer.busyPct);
    std::printf("covers_peer_stall_ms_max %.2f ms\n", peer.stallMs);
    std::printf("covers_peer_requested %d covers\n", peer.requested);
    std::printf("covers_main_busy_vs_peer_ratio %.2f x\n", many.busyPct / std::max(peer.busyPct, 0.01));
}

// A run against a private daemon; false when it could not start.
bool withServer(int songs, const std::function<void(const QByteArray& port)>& run) {
    test::MpdServer server(test::MpdServer::Options{.stickers = true, .benchSongs = songs});
    if (!server.isReady()) {
        std::fprintf(stderr, "music_page: %s\n", qPrintable(server.error()));
        return false;
    }
    run(QByteArray::number(server.port()));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    test::IsolatedEnvironment environment;
    TimingApplication app(argc, argv);
    music::registerMusicViews();
    const int songs = test::benchSize("ORVANTA_BENCH_SONGS", 2000);
    // A child run for the scroll figures at one pixel density (the screen's scale is fixed per process).
    if (QCoreApplication::arguments().contains(QStringLiteral("--scroll")))
        return withServer(songs, [](const QByteArray&) { scrollFigures(); }) ? 0 : 1;

    searchFigures();
    coverFigures();
    // The scripted daemons are gone: nobody is at the address they left.
    qunsetenv("MPD_HOST");
    qunsetenv("MPD_PORT");

    if (!withServer(songs, [songs](const QByteArray& port) { pageFigures(port, songs); }))
        return 1;
    int status = 0;
    {
        test::MpdServer server;
        if (!server.isReady() || !slowLibrary(server)) {
            std::fprintf(stderr, "music_page: no daemon for the slow link: %s\n", qPrintable(server.error()));
            status = 1;
        } else {
            slowLinkFigures(server);
        }
    }
    for (const QString& scale : {QStringLiteral("1"), QStringLiteral("2")}) {
        QProcess child;
        if (!test::runSelf({QStringLiteral("env")}, {QStringLiteral("--scroll")},
                           {QStringLiteral("QT_SCALE_FACTOR=") + scale}, child) ||
            !child.waitForFinished(600000) || child.exitCode() != 0)
            status = 1;
        std::fputs(child.readAllStandardOutput().constData(), stdout);
        std::fflush(stdout);
    }
    // The notch alone: nobody to talk to.
    qputenv("MPD_HOST", "127.0.0.1");
    qputenv("MPD_PORT", QByteArray::number(test::MpdServer::closedPort()));
    const int seconds = test::benchSize("ORVANTA_BENCH_IDLE_SECONDS", 10);
    const double notchPct = idleCpuPct(false, seconds);
    const double stripPct = idleCpuPct(true, seconds);
    std::printf("notch_idle_cpu_pct %.3f %%\n", notchPct);
    std::printf("strip_idle_cpu_pct %.3f %%\n", stripPct);
    std::printf("strip_idle_cpu_extra_pct %.3f %%\n", stripPct - notchPct);
    return status;
}
