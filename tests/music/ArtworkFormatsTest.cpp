// Covers of every pixel format a picture may decode to, served by a real daemon: the grid's thumbnail, the
// playlist card and the now-playing header each show the cover's own colours.
#include "MusicAwait.h"
#include "MusicTestRig.h"
#include "music/AMBridge.h"
#include "music/ArtworkImage.h"
#include "music/MusicPlayer.h"
#include "music/MusicViewStyle.h"
#include "music/NotchMusicView.h"
#include "music/SongButtonView.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>

namespace orvanta::music {
namespace {

using test::awaitResult;
using test::MpdServer;

// Makes covers whose left and right halves have one known colour each, in many pixel formats, and
// follows them through the daemon to the three places that show artwork. png() assembles files
// byte by byte to control colour type and depth, while saved() uses Qt's writers. The test first
// fills the library and waits until the daemon lists it, then fetches, draws and compares the
// pictures case by case. The index of a case ties its folder, its title "Format N" and its
// playlist together, so the three must stay in step.
constexpr int side = 400; // larger than every place shows, so each one reduces it

// The CRC-32 that PNG chunks carry, worked bit by bit from the low end: the register starts with
// all ones and is inverted at the end.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // The cast matters: a char of 0x89 may be negative, and its sign would otherwise spread
        // into the upper 24 bits.
        crc ^= quint8(byte);
        // Subtracting the low bit from zero gives a mask of all ones when it is set and zero when
        // it is not, so the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the high byte first: 400 becomes 00 00 01 90. The length is passed
// explicitly because the bytes may be zero.
QByteArray bigEndian(quint32 value) {
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

QByteArray pngChunk(const char* type, const QByteArray& body) {
    const QByteArray typed = QByteArray(type, 4) + body;
    // The length counts the body alone, while the checksum covers type and body. An empty chunk
    // such as IEND still has both.
    return bigEndian(quint32(body.size())) + typed + bigEndian(crc32(typed));
}

// A PNG of the given colour type and bit depth whose left half has the samples `left` and right half `right`
// (one a channel: grey, an index, grey and alpha, RGB or RGBA), with a palette and its alphas where given.
QByteArray png(int colourType, int depth, const QList<quint16>& left, const QList<quint16>& right,
               const QList<QRgb>& palette = {}, const QList<int>& paletteAlpha = {}) {
    QByteArray header = bigEndian(side) + bigEndian(side);
    header += char(depth);
    header += char(colourType);
    header += QByteArray(3, '\0'); // deflate, adaptive filters, not interlaced
    QByteArray rows;
    // Bits rounded up to whole bytes: 400 pixels of one channel take 50 bytes at depth 1, and four
    // channels at depth 16 take 3200.
    const int bytesPerRow = (side * int(left.size()) * depth + 7) / 8;
    for (int y = 0; y < side; ++y) {
        QByteArray row(bytesPerRow, '\0');
        for (int x = 0; x < side; ++x) {
            const QList<quint16>& samples = x < side / 2 ? left : right;
            for (qsizetype c = 0; c < samples.size(); ++c) {
                // Position of the sample in the row, in bits. For 8-bit RGB, x = 1 and c = 2 give
                // (3 + 2) * 8 = 40, which is byte 5.
                const int bit = int((x * samples.size() + c) * depth);
                if (depth == 16) {
                    // Samples of 16 bits are stored with the high byte first.
                    row[bit / 8] = char(samples[c] >> 8);
                    row[bit / 8 + 1] = char(samples[c]);
                } else {
                    // Small samples fill a byte from its high end. At depth 2 the second pixel has
                    // bit = 2 and is shifted by 8 - 2 - 2 = 4. The OR keeps the pixels already in
                    // the byte, which works because the row starts as zeros and a sample fits its
                    // depth.
                    row[bit / 8] = char(quint8(row[bit / 8]) | (samples[c] << (8 - depth - bit % 8)));
                }
            }
        }
        rows += '\0' + row; // no filter
    }
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    file += pngChunk("IHDR", header);
    // The order of chunks is fixed by the format: the palette comes before its alphas, and both
    // before the image data.
    if (!palette.isEmpty()) {
        QByteArray entries;
        // The green byte is wrapped in a QByteArray so that the plus signs join bytes; between
        // plain chars they would add numbers.
        for (const QRgb colour : palette)
            entries += char(qRed(colour)) + QByteArray(1, char(qGreen(colour))) + char(qBlue(colour));
        file += pngChunk("PLTE", entries);
    }
    if (!paletteAlpha.isEmpty()) {
        QByteArray alphas;
        for (const int alpha : paletteAlpha)
            alphas += char(alpha);
        file += pngChunk("tRNS", alphas);
    }
    file += pngChunk("IDAT", qCompress(rows).mid(4)); // without Qt's length in front: a zlib stream
    file += pngChunk("IEND", {});
    return file;
}

// A picture in Qt's own writer for `format`, its halves of the colours of `table` at index 0 and 1.
QByteArray saved(QImage::Format pixels, const QList<QRgb>& table, const char* format) {
    // A new QImage holds undefined pixels; the loops below set every one of them.
    QImage image(side, side, pixels);
    if (!table.isEmpty())
        image.setColorTable(table);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Images with a colour table are written by index through setPixel, as setPixelColor
            // does not work on them. Without a table the halves are light and dark grey.
            if (table.isEmpty())
                image.setPixelColor(x, y, x < side / 2 ? QColor(200, 200, 200) : QColor(40, 40, 40));
            else
                image.setPixel(x, y, x < side / 2 ? 0 : 1);
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Spreads the hues evenly round the circle in whole degrees. Of 256 the last is 255 * 360 / 256 =
// 358, so hues stay below 360 and no two are alike.
QList<QRgb> hues(int count) {
    QList<QRgb> colours;
    for (int i = 0; i < count; ++i)
        colours << QColor::fromHsv(i * 360 / count, 200, 220).rgb();
    return colours;
}

QColor withAlpha(QRgb colour, int alpha) {
    // fromRgb ignores the alpha in the QRgb and gives an opaque colour; the wanted alpha is set
    // afterwards.
    QColor c = QColor::fromRgb(colour);
    c.setAlpha(alpha);
    return c;
}

QColor grey(int value, int alpha = 255) {
    return QColor(value, value, value, alpha);
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // False when the program cannot be started, takes longer than 30 seconds, crashes or ends with
    // another code than 0.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// `image` as the artwork views draw it into a square of `points` at two pixels a point.
QImage drawn(const QImage& image, double points) {
    QImage canvas(int(points * 2), int(points * 2), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter begins, so that its coordinates are points and the rectangle below
    // covers the whole canvas.
    canvas.setDevicePixelRatio(2);
    // Clears the undefined pixels of a new image. A transparent ground also lets a
    // half-transparent cover keep its alpha, where an opaque one would blend it away.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    paintImageFill(painter, image, QRectF(0, 0, points, points), 0);
    painter.end();
    return canvas;
}

// The first pixel inside either half (its edges left out) that is not its colour, as a text; empty when none.
std::string wrongPixel(const QImage& image, const QColor& left, const QColor& right, int tolerance) {
    const int w = image.width();
    const int h = image.height();
    // Leaves out a tenth at every edge and the strip around the middle, where scaling mixes
    // neighbouring colours. At a width of 100 the columns 10 to 40 and 60 to 89 are compared.
    for (int y = h / 10; y < h - h / 10; ++y)
        for (int x = w / 10; x < w - w / 10; ++x) {
            if (x > 4 * w / 10 && x < 6 * w / 10)
                continue;
            const QColor want = x < w / 2 ? left : right;
            // The canvas stores premultiplied colours and pixelColor divides the alpha out again,
            // so a half-transparent pixel can be off by rounding. The tolerance has to cover that.
            const QColor got = image.pixelColor(x, y);
            if (std::abs(got.red() - want.red()) > tolerance || std::abs(got.green() - want.green()) > tolerance ||
                std::abs(got.blue() - want.blue()) > tolerance || std::abs(got.alpha() - want.alpha()) > tolerance)
                return QStringLiteral("(%1, %2) is %3 alpha %4, not %5 alpha %6")
                    .arg(x)
                    .arg(y)
                    .arg(got.name())
                    .arg(got.alpha())
                    .arg(want.name())
                    .arg(want.alpha())
                    .toStdString();
        }
    return {};
}

TEST(ArtworkFormats, EveryPlaceShowsTheCoversOwnColoursWhateverItsPixelFormat) {
    enum class Where { folderPng, folderJpeg, embedded };
    struct Case {
        const char* what;
        QByteArray picture;
        Where where;
        QString embeddedAs; // metaflac's picture specification, less the file
        QColor left;
        QColor right;
        // Enough for rounding and scaling; the JPEG cases raise it to 8, because that compression
        // is lossy.
        int tolerance = 3;
    };
    const QList<QRgb> two{qRgb(0, 0, 255), qRgb(255, 140, 0)};
    const QList<QRgb> four{qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(200, 30, 30), qRgb(30, 160, 60)};
    const QList<QRgb> sixteen = hues(16);
    const QList<QRgb> many = hues(256);
    QList<int> translucent(256, 255);
    // Index 17 is the right half of the case that uses these alphas; the left half, index 200,
    // stays opaque.
    translucent[17] = 128;
    // Expected colours are the samples stretched to 8 bits. At depth 2 a grey of 1 is 255 / 3 =
    // 85, and at depth 4 a grey of 3 is 3 * 17 = 51. Multiplying by 257 repeats a byte, so 200 *
    // 257 = 0xC8C8 comes back as 200. The embedded pictures state their type, size, depth and
    // number of colours in the specification; its leading 3 means front cover.
    const Case cases[] = {
        {"1-bit palette PNG", png(3, 1, {0}, {1}, two), Where::folderPng, {}, two[0], two[1]},
        {"1-bit palette PNG of one colour", png(3, 1, {0}, {0}, {qRgb(0, 0, 255)}), Where::folderPng, {}, Qt::blue,
         Qt::blue},
        {"2-bit palette PNG", png(3, 2, {2}, {3}, four), Where::folderPng, {}, four[2], four[3]},
        {"4-bit palette PNG", png(3, 4, {9}, {14}, sixteen), Where::folderPng, {}, sixteen[9], sixteen[14]},
        {"8-bit palette PNG", png(3, 8, {200}, {17}, many), Where::folderPng, {}, many[200], many[17]},
        {"8-bit palette PNG, one colour half transparent", png(3, 8, {200}, {17}, many, translucent),
         Where::folderPng, {}, many[200], withAlpha(many[17], 128)},
        {"1-bit grey PNG", png(0, 1, {0}, {1}), Where::folderPng, {}, grey(0), grey(255)},
        {"2-bit grey PNG", png(0, 2, {1}, {2}), Where::folderPng, {}, grey(85), grey(170)},
        {"4-bit grey PNG", png(0, 4, {3}, {12}), Where::folderPng, {}, grey(51), grey(204)},
        {"8-bit grey PNG", png(0, 8, {40}, {210}), Where::folderPng, {}, grey(40), grey(210)},
        {"16-bit grey PNG", png(0, 16, {0x4040}, {0xC0C0}), Where::folderPng, {}, grey(64), grey(192)},
        {"8-bit grey and alpha PNG", png(4, 8, {100, 255}, {200, 128}), Where::folderPng, {}, grey(100),
         grey(200, 128)},
        {"16-bit grey and alpha PNG", png(4, 16, {100 * 257, 65535}, {200 * 257, 128 * 257}), Where::folderPng, {},
         grey(100), grey(200, 128)},
        {"8-bit RGB PNG", png(2, 8, {200, 30, 30}, {30, 160, 60}), Where::folderPng, {}, QColor(200, 30, 30),
         QColor(30, 160, 60)},
        {"16-bit RGB PNG", png(2, 16, {200 * 257, 30 * 257, 30 * 257}, {30 * 257, 160 * 257, 60 * 257}),
         Where::folderPng, {}, QColor(200, 30, 30), QColor(30, 160, 60)},
        {"16-bit RGBA PNG",
         png(6, 16, {200 * 257, 30 * 257, 30 * 257, 65535}, {30 * 257, 160 * 257, 60 * 257, 128 * 257}),
         Where::folderPng, {}, QColor(200, 30, 30), QColor(30, 160, 60, 128)},
        {"1-bit BMP, embedded", saved(QImage::Format_Mono, two, "BMP"), Where::embedded,
         QStringLiteral("3|image/bmp||400x400x1/2|"), two[0], two[1]},
        {"X bitmap, embedded", saved(QImage::Format_MonoLSB, {qRgb(255, 255, 255), qRgb(0, 0, 0)}, "XBM"),
         Where::embedded, QStringLiteral("3|image/x-xbitmap||400x400x1/2|"), grey(255), grey(0)},
        {"grey JPEG", saved(QImage::Format_Grayscale8, {}, "JPEG"), Where::folderJpeg, {}, grey(200), grey(40), 8},
        {"RGB JPEG", saved(QImage::Format_RGB32, {}, "JPEG"), Where::folderJpeg, {}, grey(200), grey(40), 8},
    };

    MpdServer server;
    ASSERT_TRUE(server.isReady()) << server.error().toStdString();
    const QDir music(server.musicDirectory());
    // The playlist folder lies beside the music folder, not inside it.
    const QDir playlists(QFileInfo(server.musicDirectory()).dir().filePath(QStringLiteral("playlists")));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QStringList songs;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        const QString folder = QStringLiteral("formats/%1").arg(i);
        ASSERT_TRUE(music.mkpath(folder));
        const QString wav = music.filePath(folder + QStringLiteral("/song.wav"));
        ASSERT_TRUE(write(wav, MpdServer::wav(5, QStringLiteral("Format %1").arg(i))));
        // Relative to the music folder, which is how the daemon names songs; the same text goes
        // into the playlist and the play queue.
        QString song = folder + QStringLiteral("/song.wav");
        switch (c.where) {
        case Where::folderPng:
            ASSERT_TRUE(write(music.filePath(folder + QStringLiteral("/cover.png")), c.picture));
            break;
        case Where::folderJpeg:
            ASSERT_TRUE(write(music.filePath(folder + QStringLiteral("/cover.jpg")), c.picture));
            break;
        case Where::embedded: {
            const QString picture = music.filePath(folder + QStringLiteral("/picture"));
            song = folder + QStringLiteral("/song.flac");
            ASSERT_TRUE(write(picture, c.picture));
            ASSERT_TRUE(run(QStringLiteral("flac"), {QStringLiteral("--silent"), QStringLiteral("-f"),
                                                     QStringLiteral("-o"), music.filePath(song), wav}));
            // The title is set by hand so that the FLAC file is called "Format N" like the other
            // songs.
            ASSERT_TRUE(run(QStringLiteral("metaflac"), {QStringLiteral("--set-tag=TITLE=Format %1").arg(i),
                                                         QStringLiteral("--import-picture-from=") + c.embeddedAs +
                                                             picture,
                                                         music.filePath(song)}));
            // The WAV was just the encoder's input. Left in place it would be listed as a second
            // song of the folder, and the count awaited below would never match.
            ASSERT_TRUE(QFile::remove(wav));
            break;
        }
        }
        // One line with one song, in a playlist named like the song's title, so the card's artwork
        // can come from that song alone.
        ASSERT_TRUE(write(playlists.filePath(QStringLiteral("Format %1.m3u").arg(i)), song.toUtf8() + '\n'));
        songs << song;
    }
    server.mpc({QStringLiteral("--wait"), QStringLiteral("update")});
    // The listing has one line for each song, so the count of line breaks reaches the number of
    // songs once the whole library is known. Asking for artwork earlier could meet songs the
    // daemon has not read yet.
    ASSERT_TRUE(test::MusicTestRig::waitFor([&] {
        return server.mpc({QStringLiteral("listall"), QStringLiteral("formats")}).count(QLatin1Char('\n')) ==
               songs.size();
    }));

    test::MusicTestRig rig;
    const double scale = 2;
    const AMBridge::Thumbnail cell{{SongButtonView::artworkSide, SongButtonView::artworkSide}, scale};
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const Song song{QStringLiteral("Format %1").arg(i), {}, {}, songs[i]};
        // No answer turns into a null image, which the assertion in the loop over the places
        // reports under the name of the place.
        const QImage thumbnail = awaitResult<QImage>([&](auto done) {
                                     rig.bridge->getAlbumArtwork(song, cell, rig.model.get(), done);
                                 }).value_or(QImage());
        // The playlist is given by name and comes back with its artwork filled in; the song's name
        // serves because both are called "Format N".
        const QImage card = awaitResult<Playlist>([&](auto done) {
                                rig.bridge->loadPlaylistArtwork(Playlist{song.name, {}}, NotchMusicView::coverSize,
                                                                scale, rig.model.get(), done);
                            })
                                .value_or(Playlist{})
                                .artwork;
        // The header is asked for without naming a song, so this one has to be the current song
        // first. Clearing the queue keeps the song of the case before from being played.
        ASSERT_TRUE(server.send("clear") && server.send("add \"" + songs[i].toUtf8() + '"') && server.send("play"));
        const QImage header = awaitResult<QImage>([&](auto done) {
                                  rig.model->musicPlayer().getAlbumArtwork(scale, rig.model.get(), done);
                              }).value_or(QImage());
        const struct {
            const char* place;
            // References to the three images above, which outlive this table.
            const QImage& image;
            double points;
        } places[] = {{"the grid's thumbnail", thumbnail, SongButtonView::artworkSide},
                      {"the playlist card", card, NotchMusicView::coverSize.width()},
                      {"the now-playing header", header, nowPlayingArtworkSide}};
        for (const auto& place : places) {
            SCOPED_TRACE(place.place);
            ASSERT_FALSE(place.image.isNull());
            // wrongPixel gives an empty text when all compared pixels match, so a failure prints
            // the first wrong pixel with its position and both colours.
            EXPECT_EQ(wrongPixel(drawn(place.image, place.points), c.left, c.right, c.tolerance), "");
        }
    }
}

} // namespace
} // namespace orvanta::music
