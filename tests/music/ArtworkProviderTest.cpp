// The song-artwork provider: its cache and its limit of four fetches, with a fetch the test answers by hand.
#include "music/ArtworkProvider.h"

#include <QObject>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

struct PendingFetch {
    Song song;
    std::function<void(QImage)> done;
};

struct ProviderRig {
    QList<PendingFetch> fetches;
    ArtworkProvider provider{[this](const Song& song, const QSizeF&, double, const QObject*,
                                    std::function<void(QImage)> done) { fetches.append({song, std::move(done)}); }};

    // Asks for a song's artwork; the answer lands in `out` (a null image for none) and `answered` turns true.
    struct Answer {
        bool answered = false;
        QImage image;
    };
    std::shared_ptr<Answer> ask(const QString& name, Cancellation cancelled = std::make_shared<bool>(false)) {
        auto answer = std::make_shared<Answer>();
        provider.artwork(Song{name, {}, {}, {}}, {40, 40}, 2, cancelled, [answer](QImage image) {
            answer->answered = true;
            answer->image = image;
        });
        return answer;
    }
    void answer(int fetch, const QImage& image) { fetches[fetch].done(image); }
};

QImage picture() {
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    return image;
}

TEST(ArtworkProvider, FourFetchesAtATimeTheRestWaitInOrderAndCacheHitsTakeNoPermit) {
    ProviderRig rig;
    QList<std::shared_ptr<ProviderRig::Answer>> answers;
    for (const char* name : {"a", "b", "c", "d", "e"})
        answers.append(rig.ask(QString::fromLatin1(name)));
    ASSERT_EQ(rig.fetches.size(), 4);
    EXPECT_EQ(rig.provider.semaphore().value(), 0);
    EXPECT_EQ(rig.provider.semaphore().waiterCount(), 1);
    // A sixth request queues behind the fifth.
    answers.append(rig.ask(QStringLiteral("f")));

    // The first release resumes the oldest waiter, "e", before "f".
    rig.answer(2, picture());
    EXPECT_TRUE(answers[2]->answered);
    ASSERT_EQ(rig.fetches.size(), 5);
    EXPECT_EQ(rig.fetches[4].song.name, QStringLiteral("e"));
    EXPECT_FALSE(answers[5]->answered);

    // A cached picture comes at once without a permit, while all four are taken.
    EXPECT_EQ(rig.provider.semaphore().value(), 0);
    const auto hit = rig.ask(QStringLiteral("c"));
    EXPECT_TRUE(hit->answered);
    EXPECT_FALSE(hit->image.isNull());
    EXPECT_EQ(rig.fetches.size(), 5);
    EXPECT_EQ(rig.provider.semaphore().waiterCount(), 1);

    // No artwork: nothing cached, the next request fetches again.
    rig.answer(0, QImage());
    EXPECT_TRUE(answers[0]->answered);
    EXPECT_TRUE(answers[0]->image.isNull());
    EXPECT_FALSE(rig.provider.isCached(Song{QStringLiteral("a")}, {40, 40}));
    ASSERT_EQ(rig.fetches.size(), 6);
    EXPECT_EQ(rig.fetches[5].song.name, QStringLiteral("f"));
    for (int i : {1, 3, 4, 5})
        rig.answer(i, picture());
    EXPECT_EQ(rig.provider.semaphore().value(), 4);
}

TEST(ArtworkProvider, AWaiterForAPictureFetchedMeanwhileTakesItAndCancelledRequestsLeaveNothing) {
    ProviderRig rig;
    for (const char* name : {"a", "b", "c", "d"})
        rig.ask(QString::fromLatin1(name));
    // Another "a" waits for a permit while the first "a" is fetched.
    const auto second = rig.ask(QStringLiteral("a"));
    // A cancelled request waiting for a permit gives nothing when its turn comes, and fetches nothing.
    auto cancelled = std::make_shared<bool>(false);
    const auto gone = rig.ask(QStringLiteral("g"), cancelled);
    *cancelled = true;
    rig.answer(0, picture());
    EXPECT_TRUE(second->answered);
    EXPECT_FALSE(second->image.isNull());
    EXPECT_EQ(rig.fetches.size(), 4);
    rig.answer(1, picture());
    EXPECT_TRUE(gone->answered);
    EXPECT_TRUE(gone->image.isNull());
    EXPECT_EQ(rig.fetches.size(), 4);

    // Cancelled while its fetch runs: the picture is dropped, not cached.
    auto during = std::make_shared<bool>(false);
    const auto late = rig.ask(QStringLiteral("h"), during);
    ASSERT_EQ(rig.fetches.size(), 5);
    *during = true;
    rig.answer(4, picture());
    EXPECT_TRUE(late->image.isNull());
    EXPECT_FALSE(rig.provider.isCached(Song{QStringLiteral("h")}, {40, 40}));

    // Two songs of one name share one thumbnail.
    EXPECT_EQ(ArtworkProvider::cacheKey(Song{QStringLiteral("x"), QStringLiteral("one")}, {40.7, 40.2}),
              QStringLiteral("x_40x40"));
    const auto other = rig.ask(QStringLiteral("a"));
    EXPECT_TRUE(other->answered);
}

} // namespace
} // namespace orvanta::music
