#include "notch/MarqueeText.h"
#include "platform/Scheduler.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <cmath>

using namespace orvanta;
using notch::MarqueeAnimationStyle;
using notch::MarqueeText;

namespace {

// A hand-driven clock that counts the pieces of work it really runs.
class CountingClock : public platform::ManualScheduler {
  public:
    Id schedule(double delaySeconds, const QObject* context, std::function<void()> work) override {
        return ManualScheduler::schedule(delaySeconds, context, [this, work = std::move(work)] {
            ++ran;
            work();
        });
    }
    int ran = 0;
};

class MarqueeTest : public ::testing::Test {
  protected:
    MarqueeTest() {
        label = new MarqueeText(nullptr, &clock);
        QFont font = label->textFont();
        font.setPixelSize(12);
        label->setTextFont(font);
        label->setFades(4, 6);
        label->resize(100, 16);
        label->show();
    }
    ~MarqueeTest() override { delete label; }

    // A text and a label width leaving `room` points beside it between the fades.
    void layOut(const QString& text, double room) {
        const double width = QFontMetricsF(label->textFont()).horizontalAdvance(text);
        label->setText(text);
        label->resize(int(std::ceil(4 + 6 + width + room)), 16);
    }

    CountingClock clock;
    MarqueeText* label;
};

TEST_F(MarqueeTest, ScrollsOnlyWhenTheTextIsWiderThanTheSpaceBetweenTheFades) {
    label->setText(QStringLiteral("make -j8 all"));
    const double w = label->textWidth();
    // A right fade that makes the space between the fades exactly the text's width in a whole-pixel label.
    const int exact = int(std::ceil(w)) + 10;
    label->setFades(4, 6 + (std::ceil(w) - w));
    struct Case {
        int labelWidth;
        bool scrolls;
    };
    const Case cases[] = {{exact + 10, false}, {exact, false}, {exact - 1, true}};
    for (const Case& c : cases) {
        label->resize(c.labelWidth, 16);
        EXPECT_EQ(label->needsMarquee(), c.scrolls) << c.labelWidth;
    }

    // An empty text scrolls only in a label narrower than both fades together; it keeps one line's height.
    label->setFades(4, 6);
    label->setText(QString());
    label->resize(200, 16);
    EXPECT_EQ(label->textWidth(), 0);
    EXPECT_FALSE(label->needsMarquee());
    label->resize(8, 16);
    EXPECT_TRUE(label->needsMarquee());
    EXPECT_EQ(label->sizeHint().height(), int(std::ceil(MarqueeText::lineHeight(label->textFont()))));
}

TEST_F(MarqueeTest, TheLoopStartsATenthOfASecondAfterARelay) {
    layOut(QStringLiteral("a long running command that does not fit"), -40);
    ASSERT_TRUE(label->needsMarquee());
    EXPECT_FALSE(label->isAnimating());
    clock.advance(0.09);
    EXPECT_FALSE(label->isAnimating());
    clock.advance(0.01);
    EXPECT_TRUE(label->isAnimating());

    // Resizing so that the text fits stops it at the left fade.
    clock.advance(1);
    label->resize(label->width() + 100, 16);
    EXPECT_FALSE(label->isAnimating());
    EXPECT_FALSE(label->needsMarquee());
    clock.advance(1);
    EXPECT_FALSE(label->isAnimating());
    EXPECT_EQ(label->copyPositions().x(), 4);
}

TEST_F(MarqueeTest, DelayedLoopMovesTextWidthPlusGapAtThirtyPointsPerSecond) {
    label->setAnimationStyle(MarqueeAnimationStyle::delayed);
    layOut(QStringLiteral("a long running command that does not fit"), -40);
    const double w = label->textWidth();
    const double distance = w + MarqueeText::gap;
    const double cycle = distance / 30;
    clock.advance(0.1);
    ASSERT_TRUE(label->isAnimating());
    EXPECT_DOUBLE_EQ(label->copyPositions().x(), 4);
    EXPECT_DOUBLE_EQ(label->copyPositions().y(), 4 + distance);
    clock.advance(cycle / 2);
    EXPECT_NEAR(label->copyPositions().x(), 4 - distance / 2, 1e-6);
    EXPECT_NEAR(label->copyPositions().y(), 4 + distance / 2, 1e-6);
    // After a whole cycle the copy that left the view is behind the other: the same picture as at the start.
    clock.advance(cycle / 2);
    EXPECT_NEAR(label->copyPositions().y(), 4, 1e-6);
    EXPECT_NEAR(label->copyPositions().x(), 4 + distance, 1e-6);
    clock.advance(3 * cycle + cycle / 4);
    const QPointF p = label->copyPositions();
    EXPECT_NEAR(std::min(p.x(), p.y()), 4 - distance / 4, 1e-6);
    EXPECT_NEAR(std::abs(p.x() - p.y()), distance, 1e-6);
}

TEST_F(MarqueeTest, ContinuousLoopMovesAtFiftyPointsPerSecond) {
    label->setAnimationStyle(MarqueeAnimationStyle::continuous);
    layOut(QStringLiteral("a long running command that does not fit"), -40);
    const double distance = label->textWidth() + MarqueeText::gap;
    const double period = distance / 50;
    clock.advance(0.1);
    clock.advance(period / 4);
    EXPECT_NEAR(label->copyPositions().x(), 4 - distance / 4, 1e-6);
    EXPECT_NEAR(label->copyPositions().y(), 4 + distance * 3 / 4, 1e-6);
    // Seamless: back at the start after each period, one copy at the left fade and the other a distance from it
    // (on the left or the right as the time rounds at the seam: the same picture).
    clock.advance(period * 3 / 4 + 10 * period);
    const QPointF p = label->copyPositions();
    EXPECT_NEAR(p.y() - p.x(), distance, 1e-6);
    EXPECT_TRUE(std::abs(p.x() - 4) < 1e-6 || std::abs(p.y() - 4) < 1e-6) << p.x() << ", " << p.y();
}

TEST_F(MarqueeTest, ANewTextOrAnyFontAssignmentRestartsTheScroll) {
    label->setAnimationStyle(MarqueeAnimationStyle::continuous);
    layOut(QStringLiteral("a long running command that does not fit"), -40);
    clock.advance(0.5);
    ASSERT_TRUE(label->isAnimating());
    ASSERT_NE(label->copyPositions().x(), 4);

    label->setText(QStringLiteral("another long command that also does not fit at all"));
    EXPECT_FALSE(label->isAnimating());
    EXPECT_EQ(label->copyPositions().x(), 4);
    EXPECT_EQ(label->copyPositions().y(), 4 + label->textWidth() + MarqueeText::gap);
    clock.advance(0.1);
    EXPECT_TRUE(label->isAnimating());

    clock.advance(0.5);
    label->setTextFont(label->textFont());
    EXPECT_FALSE(label->isAnimating()) << "the same font still re-lays";
    EXPECT_EQ(label->copyPositions().x(), 4);
    // Several re-lays within a tenth of a second start one loop, at the first pending start.
    clock.advance(0.05);
    label->setTextFont(label->textFont());
    clock.advance(0.05);
    EXPECT_TRUE(label->isAnimating());
}

TEST_F(MarqueeTest, NegativeFadesAndDelayAreZero) {
    label->setFades(-3, -1);
    label->setDelay(-2);
    EXPECT_EQ(label->leftFade(), 0);
    EXPECT_EQ(label->rightFade(), 0);
    EXPECT_EQ(label->scrollDelay(), 0);
}

TEST_F(MarqueeTest, ALabelDestroyedWhileAStartIsPendingStartsNothing) {
    layOut(QStringLiteral("a long running command that does not fit"), -40);
    ASSERT_GT(clock.pendingCount(), 0) << "a start is pending";
    const int ranBefore = clock.ran;
    delete label;
    label = nullptr;
    clock.advance(1); // the pending start finds no label
    EXPECT_EQ(clock.ran, ranBefore) << "nothing of the label ran after it was gone";
    EXPECT_EQ(clock.pendingCount(), 0);
}

} // namespace
