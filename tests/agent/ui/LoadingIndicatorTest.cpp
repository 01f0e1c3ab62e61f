#include "agent/ui/LoadingIndicator.h"
#include "platform/Scheduler.h"
#include "platform/SystemColors.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace orvanta;
using agent::ui::LoadingIndicator;

namespace {

TEST(LoadingIndicator, LookOverTime) {
    struct Case {
        double t, degrees, scale, opacity;
    };
    const Case cases[] = {
        {-1.0, 0, 0.95, 0.7},        // never shown: the resting look
        {0.25, 90, 0.95 + 0.13 * 0.1602, 0.7 + 0.3 * 0.1602}, // ease(0.25 / 0.9) on (0.42, 0, 0.58, 1)
        {0.45, 162, 1.015, 0.85},    // halfway through the breath (ease in-out is symmetric)
        {0.9, 324, 1.08, 1.0},       // fully breathed in
        {1.35, 126, 1.015, 0.85},    // on the way back: same curve reversed
        {1.8, 288, 0.95, 0.7},       // a whole breath: rest again, the arc still turning at a steady pace
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const LoadingIndicator::Look look = LoadingIndicator::lookAt(c.t);
        EXPECT_NEAR(look.arcDegrees, c.degrees, 1e-6);
        EXPECT_NEAR(look.logoScale, c.scale, 2e-3);
        EXPECT_NEAR(look.logoOpacity, c.opacity, 2e-3);
    }
}

TEST(LoadingIndicator, MeasuresFollowTheSize) {
    EXPECT_DOUBLE_EQ(LoadingIndicator::strokeWidth(20), 1.0);
    EXPECT_DOUBLE_EQ(LoadingIndicator::logoSide(20), 11.0);
    EXPECT_DOUBLE_EQ(LoadingIndicator::strokeWidth(40), 2.0);
    EXPECT_DOUBLE_EQ(LoadingIndicator::logoSide(40), 22.0);
    LoadingIndicator indicator(40);
    EXPECT_EQ(indicator.size(), QSize(40, 40));
}

// The arc fades from a clear tail at 3 o'clock to a pink head at 252° clockwise (before it turns).
TEST(LoadingIndicator, ArcFadesFromTailToHead) {
    platform::ManualScheduler clock;
    LoadingIndicator indicator(80, nullptr, &clock);
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    indicator.render(&image);
    const double radius = 40 - LoadingIndicator::strokeWidth(80) / 2;
    auto alphaAt = [&](double clockwiseDegrees) {
        const double a = clockwiseDegrees * M_PI / 180; // y grows downwards: clockwise on screen
        const QPoint p(int(std::lround(40 + radius * std::cos(a))), int(std::lround(40 + radius * std::sin(a))));
        return qAlpha(image.pixel(p));
    };
    EXPECT_LT(alphaAt(20), alphaAt(120));
    EXPECT_LT(alphaAt(120), alphaAt(240));
    EXPECT_GT(alphaAt(240), 150);
    EXPECT_EQ(alphaAt(300), 0); // the open part of the ring
    const QColor head = image.pixelColor(QPoint(int(std::lround(40 + radius * std::cos(240 * M_PI / 180))),
                                                int(std::lround(40 + radius * std::sin(240 * M_PI / 180)))));
    const QColor pink = platform::systemColor(platform::SystemColor::pink);
    EXPECT_GT(head.red(), head.green());
    EXPECT_NEAR(head.redF() / head.alphaF(), pink.redF(), 0.1);
}

TEST(LoadingIndicator, AnimatesOnlyWhileShownAndStartsFromRest) {
    platform::ManualScheduler clock;
    clock.advance(5.0);
    QWidget host;
    auto* indicator = new LoadingIndicator(20, &host, &clock);
    EXPECT_FALSE(indicator->isAnimating());
    host.show();
    EXPECT_TRUE(indicator->isAnimating());
    host.hide();
    EXPECT_FALSE(indicator->isAnimating());
    indicator->hide();
    host.show();
    EXPECT_FALSE(indicator->isAnimating());
    indicator->show();
    EXPECT_TRUE(indicator->isAnimating());
}

} // namespace
