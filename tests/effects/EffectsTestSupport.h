#pragma once
// Scenes on a hand-advanced clock with a fixed seed, and checks that every number they hold is finite.
#include "effects/EffectEnvironment.h"
#include "platform/Scheduler.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QRectF>

#include <cmath>
#include <memory>

namespace orvanta::test {

struct EffectsClock {
    platform::ManualScheduler clock;
    // Fixed seeds, another for each view made (the environment is copied: the count is shared).
    effects::EffectEnvironment environment{&clock, [n = std::make_shared<std::uint32_t>(20240611u)] { return (*n)++; }};
    // Moves the media clock to `seconds`.
    void at(double seconds) { clock.advance(seconds - clock.now()); }
};

inline bool finite(double v) {
    return std::isfinite(v);
}
inline bool finite(QPointF p) {
    return finite(p.x()) && finite(p.y());
}
inline bool finite(const QRectF& r) {
    return finite(r.x()) && finite(r.y()) && finite(r.width()) && finite(r.height());
}
inline bool finite(const QLineF& l) {
    return finite(l.p1()) && finite(l.p2());
}

// Paints a layer into a transparent image of `size` (device pixel ratio `dpr`), the layer filling it.
template <typename Layer> QImage render(Layer& layer, QSize size, double dpr = 1, QRectF rect = {}) {
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    layer.paint(painter, rect.isNull() ? QRectF(QPointF(), QSizeF(size)) : rect);
    return image;
}

// The number of pixels in `area` that `test` accepts.
template <typename Test> int countPixels(const QImage& image, const QRect& area, Test test) {
    int n = 0;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

} // namespace orvanta::test
