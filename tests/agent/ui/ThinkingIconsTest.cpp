/*
 * Checks the thinking icons from the bare drawing up to the widgets and the notch layer that show
 * them. A drawing turns a time into a frame of named shapes, so most figures are tested without a
 * window or a timer, at times worked out backwards from the phase wanted. The painting tests turn
 * such a frame into an image and look at its pixels. The view and layer tests run on real time,
 * because there the ticking itself is in question.
 */
#include "agent/ui/ThinkingAnimationView.h"
#include "agent/ui/ThinkingDrawing.h"
#include "agent/ui/ThinkingIndicatorRow.h"
#include "agent/ui/ThinkingPhrases.h"
#include "notch/NotchViewRegistry.h"
#include "platform/Scheduler.h"
#include "platform/SystemColors.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace orvanta;
using namespace orvanta::agent::ui;

namespace {

constexpr double pi = std::numbers::pi;

// Each call makes a new drawing, so a frame depends on its kind and time alone and nothing carries
// over from an earlier call.
ThinkingFrame frameOf(ThinkingAnimationType type, double t) {
    return ThinkingDrawing::create(type)->frameAt(t);
}

// The result points into the given frame and must not outlive it: a shape from a temporary frame
// has to be used in the same expression or copied. When the name is missing, the test is marked
// failed and goes on with an empty shape instead of dereferencing null.
const ThinkingShape& shapeOf(const ThinkingFrame& frame, const char* name) {
    const ThinkingShape* s = frame.find(QString::fromLatin1(name));
    EXPECT_TRUE(s) << name;
    static const ThinkingShape none;
    return s ? *s : none;
}

TEST(ThinkingIcons, EveryKindHasItsDrawingAtFourteenPoints) {
    for (int i = 0; i < thinkingAnimationTypeCount; ++i) {
        SCOPED_TRACE(i);
        // The cast relies on the kinds being numbered from 0 without gaps, up to the count.
        const auto type = ThinkingAnimationType(i);
        std::unique_ptr<ThinkingAnimationView> view(ThinkingAnimationView::create(type));
        EXPECT_EQ(view->animationType(), type);
        EXPECT_EQ(view->sizeHint(), QSize(14, 14));
        EXPECT_FALSE(view->isAnimating());
        // Each kind draws something of its own inside its frame.
        QImage image = paintThinkingIcon(view->drawing(), QSize(28, 28), 0.3, QColor(), 1);
        // Counts the pixels that are not fully transparent. The threshold is low, as it is there
        // to catch a kind that draws nothing or next to nothing.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(opaque, 20);
    }
}

TEST(ThinkingIcons, FiguresOverTime) {
    // Brain: at 2t a multiple of 2π the first spark sits at (13.5, 7).
    EXPECT_NEAR(shapeOf(frameOf(ThinkingAnimationType::brain, 2 * pi), "spark0").position().x(), 13.5, 1e-9);
    EXPECT_NEAR(shapeOf(frameOf(ThinkingAnimationType::brain, 2 * pi), "spark0").position().y(), 7, 1e-9);

    // Connect-dots at mod(t, 3) = 1.5: first line whole, second half drawn, third not drawn.
    const ThinkingFrame dots = frameOf(ThinkingAnimationType::connectDots, 4.5);
    // The lines are drawn one after another, each over one unit of the cycle: at 1.5 their shares
    // are 1.5, 0.5 and -0.5, held between 0 and 1.
    EXPECT_DOUBLE_EQ(shapeOf(dots, "line0").strokeEnd, 1.0);
    EXPECT_DOUBLE_EQ(shapeOf(dots, "line1").strokeEnd, 0.5);
    EXPECT_DOUBLE_EQ(shapeOf(dots, "line2").strokeEnd, 0.0);

    // Lightning at mod(2t, 1.5) = 0.05, 0.2, 0.32: bolt and glow opacities.
    struct Flash {
        double c, bolt, glow;
    };
    for (const Flash f : {Flash{0.05, 1.0, 0.5}, Flash{0.2, 0.4, 0.2}, Flash{0.32, 0.9, 0.45}}) {
        SCOPED_TRACE(f.c);
        // Solves 2t = 1.5 + c for t, which lands in the second cycle, so the wrap is tested as
        // well. For c = 0.2, t is 0.85 and 2t is 1.7, which leaves 0.2.
        const ThinkingFrame frame = frameOf(ThinkingAnimationType::lightning, (1.5 + f.c) / 2);
        EXPECT_NEAR(shapeOf(frame, "bolt").opacity, f.bolt, 1e-9);
        EXPECT_NEAR(shapeOf(frame, "glow").opacity, f.glow, 1e-9);
    }

    // Progress at frac(0.4t) = 0, 0.5, 0.9: widths 0.1, 6.05, 10.12.
    struct Width {
        double f, width;
    };
    for (const Width w : {Width{0, 0.1}, Width{0.5, 6.05}, Width{0.9, 10.12}}) {
        SCOPED_TRACE(w.f);
        // Three whole cycles come before the wanted fraction: f = 0.5 gives t = 8.75, and 0.4t is
        // 3.5. The fixed left edge checked below shows that the bar grows to the right.
        const ThinkingFrame frame = frameOf(ThinkingAnimationType::progress, (3 + w.f) / 0.4);
        EXPECT_NEAR(shapeOf(frame, "fill").path.boundingRect().width(), w.width, 1e-6);
        EXPECT_NEAR(shapeOf(frame, "fill").path.boundingRect().left(), 1.5, 1e-9);
    }

    // Gears after 1 s: 1.5 rad anticlockwise and 2 rad clockwise (y up).
    const ThinkingFrame gears = frameOf(ThinkingAnimationType::gears, 1.0);
    // Maps a point one unit along the x axis and takes away the shape's position, which leaves
    // only the rotation. The result is in radians between -π and π, so the angles here, 1.5 and
    // -2, come back without wrapping.
    const auto angle = [](const ThinkingShape& s) {
        const QPointF tip = s.transform.map(QPointF(1, 0)) - s.position();
        return std::atan2(tip.y(), tip.x());
    };
    EXPECT_NEAR(angle(shapeOf(gears, "gear1")), 1.5, 1e-9);
    EXPECT_NEAR(angle(shapeOf(gears, "gear2")), -2.0, 1e-9);
    EXPECT_EQ(shapeOf(gears, "gear1").position(), QPointF(5, 5));
}

TEST(ThinkingIcons, RocketFlameTurnsYellowHalfwayDown) {
    // Flame 0 at p = frac(5t): 0.49 orange, 0.5 yellow.
    const QColor orange = platform::systemColor(platform::SystemColor::orange);
    const QColor yellow = platform::systemColor(platform::SystemColor::yellow);
    // 5t is 50.49 here and 50.5 for the later shape, either side of the switch, and 0.5 itself
    // already counts as yellow. The shapes are copied because their frames are temporaries.
    const ThinkingShape early = shapeOf(frameOf(ThinkingAnimationType::rocket, 10 + 0.49 / 5), "flame0");
    const ThinkingShape late = shapeOf(frameOf(ThinkingAnimationType::rocket, 10 + 0.5 / 5), "flame0");
    // rgb() leaves the alpha out, so this compares the hue of the flame while its fading is
    // checked below.
    EXPECT_EQ(early.fill.rgb(), orange.rgb());
    EXPECT_EQ(late.fill.rgb(), yellow.rgb());
    // The fade is held in two places, 0.8 * 0.5 = 0.4 in the fill's alpha and 0.5 in the shape's
    // opacity, and each is checked on its own.
    EXPECT_NEAR(late.fill.alphaF(), 0.8 * 0.5, 1e-2);
    EXPECT_NEAR(late.opacity, 0.5, 1e-9);
}

TEST(ThinkingIcons, BearBlinksAboutItsEyesAndFlicksItsEarAboutItsBase) {
    struct Case {
        double phase; // 1.5 t
        bool shut;
    };
    // Taken modulo 4, the phases are 0, 0.9, 1.0, 3.9 and 0.2: the eyes are shut below 1 and open
    // from 1 on.
    for (const Case c : {Case{4.0, true}, Case{4.9, true}, Case{5.0, false}, Case{7.9, false}, Case{8.2, true}}) {
        SCOPED_TRACE(c.phase);
        const ThinkingFrame frame = frameOf(ThinkingAnimationType::bear, c.phase / 1.5);
        // The blink is in the transform, not in the path, so the outline has to be mapped before
        // it is measured. Shut, it is a tenth of its open height, 0.25 instead of 2.5.
        const QRectF eye = shapeOf(frame, "leftEye").transform.mapRect(shapeOf(frame, "leftEye").path.boundingRect());
        EXPECT_NEAR(eye.height(), c.shut ? 0.25 : 2.5, 1e-9);
        // Shut or open, the eye stays where it is drawn.
        EXPECT_NEAR(eye.center().y(), 7.25, 1e-9);
        EXPECT_NEAR(eye.center().x(), 4.5, 1e-9);
    }
    // The ear and its inner ear turn together, about the ear's base.
    const ThinkingFrame turned = frameOf(ThinkingAnimationType::bear, pi / 8); // sin(4t) = 1
    const ThinkingShape& ear = shapeOf(turned, "leftEar");
    const ThinkingShape& inner = shapeOf(turned, "leftInnerEar");
    EXPECT_EQ(ear.transform, inner.transform);
    // An ear that never moved would pass the checks on either side of this one.
    EXPECT_FALSE(ear.transform.isIdentity());
    // A rotation leaves its own centre in place, so (3, 9) mapping to itself shows that the ear
    // turns about that point.
    EXPECT_NEAR((ear.transform.map(QPointF(3, 9)) - QPointF(3, 9)).manhattanLength(), 0, 1e-9);
}

TEST(ThinkingIcons, TimerRunsOnlyWhileShownAndAnimating) {
    // The view has no parent and is deleted by hand further down, so that its destruction can be
    // observed.
    auto* view = ThinkingAnimationView::create(ThinkingAnimationType::flask);
    view->startAnimation();
    view->startAnimation();
    EXPECT_TRUE(view->isAnimating());
    EXPECT_FALSE(view->isTicking()) << "not yet on screen";

    // Started twice, it still ticks once an interval: five ticks take at least five intervals.
    QElapsedTimer since;
    since.start();
    view->show();
    EXPECT_TRUE(view->isTicking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->tickCount() >= 5; }, 5000));
    // A second timer from the double start would reach five ticks in about half this time. The 2
    // ms allow for rounding in the timers.
    EXPECT_GE(since.elapsed(), 5 * ThinkingAnimationView::tickMs - 2);

    view->hide();
    EXPECT_FALSE(view->isTicking());
    const int hiddenTicks = view->tickCount();
    // Three intervals are long enough for a timer that was still running to show up in the count.
    QTest::qWait(3 * ThinkingAnimationView::tickMs);
    EXPECT_EQ(view->tickCount(), hiddenTicks);

    view->show();
    view->stopAnimation();
    EXPECT_FALSE(view->isTicking());

    // A destroyed icon takes its timer with it.
    view->startAnimation();
    // Animation is started again first, so the timer is running when the view goes. QPointer turns
    // null by itself once the timer object is destroyed.
    QPointer<QTimer> timer = view->findChildren<QTimer*>().value(0);
    ASSERT_TRUE(timer);
    delete view;
    EXPECT_TRUE(timer.isNull());
}

TEST(ThinkingIcons, TintMultipliesTheColours) {
    const auto drawing = ThinkingDrawing::create(ThinkingAnimationType::lightning);
    const QImage plain = paintThinkingIcon(*drawing, QSize(28, 28), 0.01, QColor(), 1);
    const QImage tinted = paintThinkingIcon(*drawing, QSize(28, 28), 0.01, QColor(0, 255, 0), 0.85);
    const QPoint centre(16, 16); // inside the bolt
    // The pixel must be well covered in the plain image, since a blank one would also give red and
    // blue of 0 in the checks below.
    ASSERT_GT(qAlpha(plain.pixel(centre)), 100);
    // Multiplying by pure green wipes out red and blue, while the last argument, 0.85, scales the
    // alpha alone; the tolerance of 2 covers rounding to whole alpha steps.
    EXPECT_EQ(qRed(tinted.pixel(centre)), 0);
    EXPECT_EQ(qBlue(tinted.pixel(centre)), 0);
    EXPECT_NEAR(qAlpha(tinted.pixel(centre)), qAlpha(plain.pixel(centre)) * 0.85, 2);
}

TEST(ThinkingPhrases, Rows) {
    const auto& rows = thinkingPhraseOptions();
    ASSERT_EQ(rows.size(), 13);
    // Row i has to hold kind i, so inserting or moving a phrase means changing the order of the
    // kinds with it.
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(int(rows[i].animationType), i);
    EXPECT_EQ(rows[4].text, QStringLiteral("On it!"));
    EXPECT_EQ(rows[4].animationType, ThinkingAnimationType::rocket);
    EXPECT_EQ(rows[4].accentColor, platform::systemColor(platform::SystemColor::orange));
    EXPECT_EQ(rows[12].text, QStringLiteral("Bear with me..."));
    EXPECT_EQ(rows[12].animationType, ThinkingAnimationType::bear);
    EXPECT_EQ(rows[12].accentColor, platform::systemColor(platform::SystemColor::brown));
}

TEST(ThinkingPhrases, RowKeepsItsIconWhenThePhraseChanges) {
    ThinkingIndicatorRow row(4, {18, QFont(), 8});
    EXPECT_EQ(row.text(), QStringLiteral("On it!"));
    EXPECT_EQ(row.icon()->animationType(), ThinkingAnimationType::rocket);
    EXPECT_TRUE(row.icon()->isAnimating());
    // The text and the accent colour follow the new index, but the icon stays the rocket of row 4,
    // so a change of phrase does not swap the animation in mid-run.
    row.setPhraseIndex(12);
    EXPECT_EQ(row.text(), QStringLiteral("Bear with me..."));
    EXPECT_EQ(row.accentColor(), platform::systemColor(platform::SystemColor::brown));
    EXPECT_EQ(row.icon()->animationType(), ThinkingAnimationType::rocket);
}

TEST(ThinkingPhrases, NotchLayerPaintsTheKindAndTicks) {
    platform::ManualScheduler clock;
    ThinkingNotchLayer layer(ThinkingAnimationType::gears, nullptr, &clock);
    int changes = 0;
    QObject::connect(&layer, &notch::NotchLayer::changed, [&] { ++changes; });
    // The manual clock is never advanced here, so the changes have to arrive while the event loop
    // runs in real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes >= 2; }, 5000));
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency means that any alpha found afterwards was painted by the
    // layer.
    image.fill(Qt::transparent);
    QPainter p(&image);
    layer.paint(p, QRectF(0, 0, 16, 16));
    p.end();
    // Image rows count from the top, so a gear centred at height 5 above the bottom is found in
    // the lower half, around row 10 of 16.
    EXPECT_GT(qAlpha(image.pixel(6, 10)), 0) << "gear 1 around (5, 5) in y-up space";
}

} // namespace
