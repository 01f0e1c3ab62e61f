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
#include "music/AMBridge.h"
#include "music/ArtworkProvider.h"
#include "music/LazyGrid.h"
#include "music/MusicIPC.h"
#include "music/MusicLibraryView.h"
#include "music/MusicPlayer.h"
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
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <atomic>
#include <chrono>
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
        model.expand(notch::NotchPage::music, true, 600.0, false);
        music::NotchMusicView page(&model);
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
    model.expand(notch::NotchPage::music, true, 600.0, false);
    music::NotchMusicView page(&model);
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
    model.expand(notch::NotchPage::music, true, 600.0, false);
    music::NotchMusicView page(&model);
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
    QApplication app(argc, argv);
    music::registerMusicViews();
    const int songs = test::benchSize("ORVANTA_BENCH_SONGS", 2000);
    // A child run for the scroll figures at one pixel density (the screen's scale is fixed per process).
    if (QCoreApplication::arguments().contains(QStringLiteral("--scroll")))
        return withServer(songs, [](const QByteArray&) { scrollFigures(); }) ? 0 : 1;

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
