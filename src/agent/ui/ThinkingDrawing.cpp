/*
 * Describes each thinking icon as a list of vector shapes computed from a time in seconds, and
 * paints that list. A subclass builds the list in frameAt(), and paint() maps its square, whose y
 * axis points up, onto the target rectangle and draws the shapes in order, so later ones cover
 * earlier ones. Nothing advances between frames: the motion comes from sines and remainders of the
 * time. The only stored variation is the random values that some drawings pick once in their
 * constructor, which keeps one object's frames repeatable while two objects may differ.
 */
#include "agent/ui/ThinkingDrawing.h"

#include "agent/ui/ChatStyle.h"

#include <QPainter>
#include <QRandomGenerator>

#include <array>
#include <cmath>
#include <numbers>

namespace orvanta::agent::ui {

namespace {

constexpr double halfTurn = std::numbers::pi;

QColor sys(SystemColor c, double a = 1.0) {
    return named(c, a);
}
QColor whiteA(double a) {
    return white(a);
}
// Truncates toward zero, so a negative input gives a negative result (-0.25 stays -0.25); the
// cycles built on it expect times from zero up.
double frac(double x) {
    return x - std::trunc(x);
}
double clamp01(double x) {
    return std::clamp(x, 0.0, 1.0);
}
// generateDouble() lies in [0, 1), so low can occur and high is the open end.
double uniform(double low, double high) {
    return low + QRandomGenerator::system()->generateDouble() * (high - low);
}

QPainterPath ellipsePath(double x, double y, double w, double h) {
    QPainterPath p;
    p.addEllipse(QRectF(x, y, w, h));
    return p;
}
QPainterPath centredCircle(double d) {
    return ellipsePath(-d / 2, -d / 2, d, d);
}
// Closing the path matters for the outline: without it the stroke would lack the edge from the
// last point back to the first.
QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath p;
    p.addPolygon(QPolygonF(QList<QPointF>(points)));
    p.closeSubpath();
    return p;
}
QPainterPath line(QPointF a, QPointF b) {
    QPainterPath p(a);
    p.lineTo(b);
    return p;
}
QPainterPath roundedRect(double x, double y, double w, double h, double r) {
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}
// A polygon whose vertex k of n sits at angle k·2π/n − π/2, at `outer` for even k and `inner` for odd k.
QPainterPath star(int n, double outer, double inner) {
    QPolygonF points;
    for (int k = 0; k < n; ++k) {
        const double a = k * 2 * halfTurn / n - halfTurn / 2;
        const double r = k % 2 == 0 ? outer : inner;
        points << QPointF(r * std::cos(a), r * std::sin(a));
    }
    QPainterPath p;
    p.addPolygon(points);
    p.closeSubpath();
    return p;
}
// An arc of the circle around `c` from angle `from` to angle `to` (radians, y up), as a polyline.
QPainterPath arc(QPointF c, double r, double from, double to, bool closed) {
    QPainterPath p;
    const int steps = 32;
    for (int k = 0; k <= steps; ++k) {
        const double a = from + (to - from) * k / steps;
        const QPointF point(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        k == 0 ? p.moveTo(point) : p.lineTo(point);
    }
    if (closed)
        p.closeSubpath();
    return p;
}

// A default, invalid colour means that part is not drawn: paint() skips the fill or the stroke for
// it.
ThinkingShape shape(QString name, QPainterPath path, QColor fill, QColor stroke = {}, double lineWidth = 0) {
    ThinkingShape s;
    s.name = std::move(name);
    s.path = std::move(path);
    s.fill = fill;
    s.stroke = stroke;
    s.lineWidth = lineWidth;
    return s;
}
QTransform at(double x, double y) {
    return QTransform::fromTranslate(x, y);
}
// QTransform applies the call made last first: a point moves so that the centre lies at the
// origin, is scaled there and moves back. In the reverse order the shape would drift away from its
// place.
QTransform scaledAbout(QPointF centre, double sx, double sy) {
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.scale(sx, sy);
    t.translate(-centre.x(), -centre.y());
    return t;
}
QTransform rotatedAbout(QPointF centre, double radians) {
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotateRadians(radians);
    t.translate(-centre.x(), -centre.y());
    return t;
}

using T = ThinkingAnimationType;

class Brain final : public ThinkingDrawing {
  public:
    Brain() : ThinkingDrawing(T::brain) {}
    ThinkingFrame frameAt(double t) const override {
        ThinkingFrame f;
        auto brain = shape("brain", ellipsePath(2, 2.5, 10, 9), sys(SystemColor::purple, 0.15),
                           sys(SystemColor::purple, 0.7), 1);
        // Swings between 0.4 and 1, so the outline dims but never vanishes.
        brain.opacity = 0.7 + 0.3 * std::sin(2.5 * t);
        f.shapes << brain;
        QPainterPath fold(QPointF(4, 7));
        fold.cubicTo(QPointF(6, 4), QPointF(8, 10), QPointF(10, 7));
        f.shapes << shape("fold", fold, {}, sys(SystemColor::purple, 0.4), 0.8);
        for (int i = 0; i < 3; ++i) {
            // The three sparks sit 120° apart and go round at 2 radians a second, a full turn in
            // about 3.1 s. The two radii below differ, so the orbit is an ellipse around the body.
            const double a = 2 * t + i * 2 * halfTurn / 3;
            auto spark = shape(QStringLiteral("spark%1").arg(i), centredCircle(2), sys(SystemColor::purple));
            spark.transform = at(7 + 6.5 * std::cos(a), 7 + 5.5 * std::sin(a));
            spark.opacity = 0.3 + 0.7 * std::abs(std::sin(3 * t + 1.2 * i));
            f.shapes << spark;
        }
        return f;
    }
};

class ThoughtBubble final : public ThinkingDrawing {
  public:
    ThoughtBubble() : ThinkingDrawing(T::thoughtBubble) {}
    ThinkingFrame frameAt(double t) const override {
        ThinkingFrame f;
        f.shapes << shape("bubble", roundedRect(0.5, 3, 13, 8.5, 4), whiteA(0.06), sys(SystemColor::indigo, 0.3), 0.5);
        f.shapes << shape("tail", ellipsePath(1.5, 0.5, 2.5, 2.5), whiteA(0.05));
        for (int i = 0; i < 3; ++i) {
            // Cutting off the negative half of the sine lets a dot rest for half of each cycle.
            // The lag of 0.5 per dot is 0.125 s at this speed, which makes the hop travel from
            // left to right.
            const double b = std::max(0.0, std::sin(4 * t - 0.5 * i));
            auto dot = shape(QStringLiteral("dot%1").arg(i), centredCircle(2.6), sys(SystemColor::indigo, 0.7));
            dot.transform = at(3.5 + 3.5 * i, 7.2 + 2.5 * b);
            dot.opacity = 0.4 + 0.6 * b;
            f.shapes << dot;
        }
        return f;
    }
};

class Flask final : public ThinkingDrawing {
  public:
    Flask() : ThinkingDrawing(T::flask) {}
    ThinkingFrame frameAt(double t) const override {
        ThinkingFrame f;
        f.shapes << shape("flask", polygon({{5, 13}, {9, 13}, {12, 2}, {2, 2}}), sys(SystemColor::teal, 0.08),
                          sys(SystemColor::teal, 0.6), 1);
        f.shapes << shape("liquid", polygon({{2.8, 2}, {11.2, 2}, {9.5, 7}, {4.5, 7}}), sys(SystemColor::teal, 0.2));
        for (int i = 0; i < 3; ++i) {
            // Runs from 0 to 1 in 2 s, with the bubbles 0.7 s apart. At t = 1 the first has p =
            // 0.5, a height of 8 and an opacity of 0.4.
            const double p = std::fmod(t + 0.7 * i, 2.0) / 2;
            auto bubble =
                shape(QStringLiteral("bubble%1").arg(i), centredCircle(1.2 + 0.4 * i), sys(SystemColor::teal, 0.6));
            bubble.transform = at(5.5 + 1.5 * i + 0.7 * std::sin(4 * t + i), 3 + 10 * p);
            // Reaches 0 at p = 0.83, before the bubble jumps back to the bottom, so the jump is
            // not seen.
            bubble.opacity = std::max(0.0, 1 - 1.2 * p);
            f.shapes << bubble;
        }
        return f;
    }
};

class ConnectDots final : public ThinkingDrawing {
  public:
    ConnectDots() : ThinkingDrawing(T::connectDots) {}
    ThinkingFrame frameAt(double t) const override {
        static const std::array<QPointF, 3> points{QPointF(7, 12), QPointF(2, 3), QPointF(12, 3)};
        ThinkingFrame f;
        // One round lasts 3 s, a second for each side of the triangle; then the lines vanish
        // together and start over.
        const double a = std::fmod(t, 3.0);
        for (int i = 0; i < 3; ++i) {
            auto l = shape(QStringLiteral("line%1").arg(i), line(points[i], points[(i + 1) % 3]), {},
                           sys(SystemColor::blue, 0.5), 1);
            // Line i grows during second i. At a = 1.5 the first is complete, the second half
            // drawn and the third, clamped from -0.5 to 0, is left out.
            l.strokeEnd = clamp01(a - i);
            f.shapes << l;
        }
        // Added after the lines, so the dots cover the line ends.
        for (int i = 0; i < 3; ++i) {
            auto dot = shape(QStringLiteral("dot%1").arg(i), centredCircle(4), sys(SystemColor::blue, 0.8));
            dot.transform = at(points[i].x(), points[i].y());
            dot.opacity = 0.5 + 0.5 * std::sin(3 * t + 0.8 * i);
            f.shapes << dot;
        }
        return f;
    }
};

class Rocket final : public ThinkingDrawing {
  public:
    Rocket() : ThinkingDrawing(T::rocket) {}
    ThinkingFrame frameAt(double t) const override {
        ThinkingFrame f;
        const double bob = 1.5 * std::sin(3 * t);
        auto body = shape("rocketBody", polygon({{7, 13}, {4, 5}, {3, 3}, {5, 4}, {9, 4}, {11, 3}, {10, 5}}),
                          whiteA(0.75), sys(SystemColor::orange, 0.5), 0.5);
        body.transform = at(0, bob);
        auto window = shape("window", ellipsePath(5.5, 7, 3, 3), sys(SystemColor::cyan, 0.5));
        // Shares the body's transform so that the window bobs with it.
        window.transform = body.transform;
        f.shapes << body << window;
        for (int i = 0; i < 3; ++i) {
            // A flame lives 0.2 s, and the offset of 0.8 keeps the three out of step.
            const double p = frac(5 * t + 0.8 * i);
            auto flame = shape(QStringLiteral("flame%1").arg(i), centredCircle(2.4),
                               flameColor(p));
            // Starts at the tail, bob included, and falls 3.5 units over its life.
            flame.transform = at(5.5 + 1.5 * i + 0.5 * std::sin(4 * t + i), 3 + bob - 3.5 * p);
            flame.opacity = 1 - p;
            f.shapes << flame;
        }
        return f;
    }
    static QColor flameColor(double p) {
        // This alpha falls along with the shape's own opacity, so a flame fades faster than either
        // alone: at p = 0.5 it is 0.4 × 0.5 = 0.2. The colour turns yellow at that same point.
        return sys(p < 0.5 ? SystemColor::orange : SystemColor::yellow, 0.8 * (1 - p));
    }
};

class Pot final : public ThinkingDrawing {
  public:
    Pot() : ThinkingDrawing(T::pot) {}
    ThinkingFrame frameAt(double t) const override {
        ThinkingFrame f;
        // Going from 0 to minus half a turn passes through the bottom, which gives the lower half
        // of the disc; closing it draws the flat top under the rim.
        f.shapes << shape("bowl", arc({7, 4}, 5, 0, -halfTurn, true), sys(SystemColor::orange, 0.2),
                          sys(SystemColor::orange, 0.6), 1);
        auto rim = shape("rim", line({1, 4}, {13, 4}), {}, sys(SystemColor::orange, 0.7), 1.5);
        rim.roundCaps = true;
        f.shapes << rim;
        f.shapes << shape("leftHandle", ellipsePath(-0.5, 2.5, 2, 3), {}, sys(SystemColor::orange, 0.5), 0.8);
        f.shapes << shape("rightHandle", ellipsePath(12.5, 2.5, 2, 3), {}, sys(SystemColor::orange, 0.5), 0.8);
        for (int i = 0; i < 3; ++i) {
            // A puff takes 2.5 s, as 0.8 × 2.5 = 2. Halfway up it is at height 9.5, 1.4 times its
            // size and at opacity 0.2; it is gone from p = 0.75 on, before it starts again.
            const double p = std::fmod(0.8 * t + 0.6 * i, 2.0) / 2;
            auto puff = shape(QStringLiteral("steam%1").arg(i), centredCircle(2), whiteA(0.4));
            puff.transform = at(5 + 2 * i + 1.5 * std::sin(3 * t + 2 * i), 5 + 9 * p);
            // Scaling after the translation was set acts on the path first, around its own centre,
            // so the puff grows without moving.
            puff.transform.scale(1 + 0.8 * p, 1 + 0.8 * p);
            puff.opacity = std::max(0.0, 0.6 - 0.8 * p);
            f.shapes << puff;
        }
        return f;
    }
};

class Stars final : public ThinkingDrawing {
  public:
    Stars() : ThinkingDrawing(T::stars) {
        // A random phase for each star, drawn once per object, keeps them from twinkling together
        // while frameAt() stays a function of time alone.
        for (double& phase : m_phases)
            phase = uniform(0, 6.28);
    }
    ThinkingFrame frameAt(double t) const override {
        struct Star {
            double x, y, size;
        };
        static const std::array<Star, 4> stars{{{3, 11, 2.5}, {10, 10, 2}, {6, 5, 1.8}, {11, 4, 1.5}}};
        ThinkingFrame f;
        for (int i = 0; i < 4; ++i) {
            const double a = 2.5 * t + m_phases[i];
            // The factor 1.3 gives the size another rhythm than the brightness, so the two drift
            // apart. The size stays between 0.4 and 1 times the star's own, the opacity between
            // 0.2 and 1.
            const double s = 0.7 + 0.3 * std::sin(1.3 * a);
            auto st = shape(QStringLiteral("star%1").arg(i), star(8, stars[i].size, 0.4 * stars[i].size),
                            sys(SystemColor::yellow, 0.8));
            st.transform = at(stars[i].x, stars[i].y);
            st.transform.scale(s, s);
            st.opacity = 0.2 + 0.8 * std::abs(std::sin(a));
            f.shapes << st;
        }
        return f;
    }

  private:
    std::array<double, 4> m_phases{};
};

class Gears final : public ThinkingDrawing {
  public:
    Gears() : ThinkingDrawing(T::gears) {}
    ThinkingFrame frameAt(double t) const override {
        ThinkingFrame f;
        // The parameter named at hides the helper function of that name inside this lambda, which
        // is why the translation is written out below.
        const auto gear = [&](const QString& name, int n, double outer, double inner, QPointF at, double hub,
                              double angle) {
            auto g = shape(name, star(n, outer, inner), sys(SystemColor::gray, 0.2), sys(SystemColor::gray, 0.6), 0.8);
            g.transform = QTransform::fromTranslate(at.x(), at.y());
            g.transform.rotateRadians(angle);
            auto h = shape(name + QStringLiteral("Hub"), centredCircle(hub), sys(SystemColor::gray, 0.4));
            h.transform = g.transform;
            f.shapes << g << h;
        };
        gear(QStringLiteral("gear1"), 16, 4.5, 3.2, {5, 5}, 3, 1.5 * t);
        // Sixteen and twelve vertices make eight and six teeth, so the smaller gear turns 8/6
        // times as fast, 2 radians a second against 1.5, and the other way. Changing one tooth
        // count means changing this ratio too.
        gear(QStringLiteral("gear2"), 12, 3.5, 2.5, {11, 10}, 2, -1.5 * t * 8 / 6);
        return f;
    }
};

class Bubbles final : public ThinkingDrawing {
  public:
    Bubbles() : ThinkingDrawing(T::bubbles) {
        // Diameter, x, speed and phase, in the order of the struct's fields. They are picked once,
        // so a bubble keeps its path for the life of the object.
        for (Bubble& b : m_bubbles)
            b = {uniform(1.2, 2.5), uniform(2, 12), uniform(0.5, 1.2), uniform(0, 2)};
    }
    ThinkingFrame frameAt(double t) const override {
        ThinkingFrame f;
        QPainterPath surface(QPointF(0, 12));
        surface.cubicTo(QPointF(4, 13.5), QPointF(10, 10.5), QPointF(14, 12));
        f.shapes << shape("surface", surface, {}, sys(SystemColor::cyan, 0.3), 1);
        for (int i = 0; i < int(m_bubbles.size()); ++i) {
            const Bubble& b = m_bubbles[i];
            // The slowest bubble needs 2.5 / 0.5 = 5 s to rise and the fastest about 2.1 s; the
            // phase spreads their starting heights.
            const double c = std::fmod(t * b.speed + b.phase, 2.5);
            auto bubble = shape(QStringLiteral("bubble%1").arg(i), centredCircle(b.diameter),
                                sys(SystemColor::cyan, 0.15), sys(SystemColor::cyan, 0.5), 0.5);
            // Rises from 1 to 12, the level of the surface line, swaying one unit to either side.
            // Halfway it is at 6.5 with opacity 0.65.
            bubble.transform = at(b.x + std::sin(3 * t + b.phase), 1 + 11 * c / 2.5);
            bubble.opacity = 0.3 + 0.7 * (1 - c / 2.5);
            f.shapes << bubble;
        }
        return f;
    }

  private:
    struct Bubble {
        double diameter, x, speed, phase;
    };
    std::array<Bubble, 5> m_bubbles{};
};

class Lightning final : public ThinkingDrawing {
  public:
    Lightning() : ThinkingDrawing(T::lightning) {}
    ThinkingFrame frameAt(double t) const override {
        const QPainterPath outline = polygon({{8, 13}, {5, 8}, {8, 8.5}, {6, 1}, {10, 7}, {7, 6.5}});
        // One strike lasts 0.75 s, since the time runs at double speed here.
        const double c = std::fmod(2 * t, 1.5);
        // In real time: full brightness for 0.05 s, a dip to 0.4 until 0.15 s, a second flash
        // until 0.175 s, then a faint flicker between 0.1 and 0.5 until the next strike.
        const double a = c < 0.1 ? 1.0 : c < 0.3 ? 0.4 : c < 0.35 ? 0.9 : 0.3 + 0.2 * std::sin(8 * t);
        ThinkingFrame f;
        auto glow = shape("glow", outline, sys(SystemColor::yellow, 0.15));
        glow.opacity = a / 2;
        auto bolt = shape("bolt", outline, sys(SystemColor::yellow, 0.8), sys(SystemColor::yellow), 0.5);
        bolt.opacity = a;
        const double s = 0.95 + 0.05 * std::sin(6 * t);
        // Scales about the origin, the lower left corner, so the bolt also shifts slightly toward
        // it; the glow behind keeps its place and size.
        bolt.transform = QTransform::fromScale(s, s);
        f.shapes << glow << bolt;
        return f;
    }
};

class Progress final : public ThinkingDrawing {
  public:
    Progress() : ThinkingDrawing(T::progress) {}
    // Grows to 11 × 0.92 = 10.12 and holds there from f = 0.84 on, so the bar rests nearly full
    // before it restarts. f = 0.5 gives 6.05, and the floor of 0.1 keeps the rectangle from being
    // empty at f = 0.
    static double fillWidth(double f) { return std::max(std::min(1.1 * f, 0.92) * 11, 0.1); }
    ThinkingFrame frameAt(double t) const override {
        ThinkingFrame f;
        f.shapes << shape("track", roundedRect(1, 4.5, 12, 5, 2.5), whiteA(0.06), sys(SystemColor::green, 0.3), 0.5);
        // The fraction completes a run every 2.5 s.
        auto fill = shape("fill", roundedRect(1.5, 5, fillWidth(frac(0.4 * t)), 4, 2), sys(SystemColor::green, 0.6));
        fill.opacity = 0.5 + 0.2 * std::sin(5 * t);
        f.shapes << fill;
        return f;
    }
};

class Sparkle final : public ThinkingDrawing {
  public:
    Sparkle() : ThinkingDrawing(T::sparkle) {}
    ThinkingFrame frameAt(double t) const override {
        ThinkingFrame f;
        auto wand = shape("wand", line({2, 2}, {9, 9}), {}, whiteA(0.6), 1.5);
        wand.roundCaps = true;
        auto st = shape("star", star(8, 3, 1.2), sys(SystemColor::pink, 0.8));
        st.transform = at(9.5, 9.5);
        // Follows the translation, so the star spins about its own centre at the wand's tip.
        st.transform.rotateRadians(2 * t);
        st.opacity = 0.6 + 0.4 * std::sin(3 * t);
        f.shapes << wand << st;
        for (int i = 0; i < 4; ++i) {
            // A particle flies out in 0.75 s. With steps of 0.5 in a cycle of 1.5, the first and
            // the fourth are always equally far out, but in different directions.
            const double p = std::fmod(2 * t + 0.5 * i, 1.5) / 1.5;
            const double b = 1.5 * t + i * halfTurn / 2;
            auto particle = shape(QStringLiteral("particle%1").arg(i), centredCircle(1.6), sys(SystemColor::pink, 0.7));
            // Starts at the star's centre and ends 5 units away, just as its opacity reaches 0.
            particle.transform = at(9.5 + 5 * p * std::cos(b), 9.5 + 5 * p * std::sin(b));
            particle.opacity = std::max(0.0, 1 - p);
            f.shapes << particle;
        }
        return f;
    }
};

class Bear final : public ThinkingDrawing {
  public:
    Bear() : ThinkingDrawing(T::bear) {}
    // Time is cut into steps of two thirds of a second, and the eyes are shut in the first of
    // every four. They are therefore shut at t = 0, open at t = 0.7 and shut again at about 2.67.
    static bool eyesShut(double t) { return int(std::floor(1.5 * t)) % 4 == 0; }
    ThinkingFrame frameAt(double t) const override {
        const QColor brown = sys(SystemColor::brown);
        const QColor darkBrown = QColor::fromRgbF(0.45f, 0.3f, 0.15f);
        const QColor lightBrown = QColor::fromRgbF(0.75f, 0.6f, 0.45f);
        const auto alpha = [](QColor c, double a) {
            c.setAlphaF(float(a));
            return c;
        };
        ThinkingFrame f;
        // The left ear flicks about its base, where it meets the head, with its inner ear.
        const QTransform ear = rotatedAbout({3, 9}, 0.15 * std::sin(4 * t));
        auto leftEar = shape("leftEar", ellipsePath(0.5, 9, 5, 5), alpha(brown, 0.7));
        leftEar.transform = ear;
        auto leftInner = shape("leftInnerEar", ellipsePath(1.5, 10, 3, 3), alpha(lightBrown, 0.5));
        leftInner.transform = ear;
        // The ears come before the head so that the head covers their bases.
        f.shapes << leftEar << leftInner;
        f.shapes << shape("rightEar", ellipsePath(8.5, 9, 5, 5), alpha(brown, 0.7));
        f.shapes << shape("rightInnerEar", ellipsePath(9.5, 10, 3, 3), alpha(lightBrown, 0.5));
        f.shapes << shape("head", ellipsePath(1, 1, 12, 11), alpha(brown, 0.6));
        f.shapes << shape("muzzle", ellipsePath(4.5, 2, 5, 4), alpha(lightBrown, 0.4));
        // The eyes blink about their own centres.
        const double sy = eyesShut(t) ? 0.1 : 1.0;
        auto leftEye = shape("leftEye", ellipsePath(3.5, 6, 2, 2.5), darkBrown);
        leftEye.transform = scaledAbout({4.5, 7.25}, 1, sy);
        auto rightEye = shape("rightEye", ellipsePath(8.5, 6, 2, 2.5), darkBrown);
        rightEye.transform = scaledAbout({9.5, 7.25}, 1, sy);
        f.shapes << leftEye << rightEye;
        f.shapes << shape("nose", ellipsePath(6, 4.5, 2, 1.5), darkBrown);
        // Runs clockwise from 36° to -216°, 252° through the bottom, and so leaves a gap at the
        // top.
        f.shapes << shape("mouth", arc({7, 3.5}, 1.5, halfTurn / 5, 4 * halfTurn / 5 - 2 * halfTurn, false), {}, alpha(darkBrown, 0.6),
                          0.6);
        return f;
    }
};

} // namespace

// The first shape of that name wins, and null means none has it. The pointer leads into this
// frame's list, so it must not outlive the frame or a change to its shapes.
const ThinkingShape* ThinkingFrame::find(const QString& name) const {
    for (const ThinkingShape& s : shapes)
        if (s.name == name)
            return &s;
    return nullptr;
}

std::unique_ptr<ThinkingDrawing> ThinkingDrawing::create(ThinkingAnimationType type) {
    // No default case, so a compiler that checks enum switches can report a kind left out. A value
    // outside the enum falls through to the return below.
    switch (type) {
    case T::brain: return std::make_unique<Brain>();
    case T::thoughtBubble: return std::make_unique<ThoughtBubble>();
    case T::flask: return std::make_unique<Flask>();
    case T::connectDots: return std::make_unique<ConnectDots>();
    case T::rocket: return std::make_unique<Rocket>();
    case T::pot: return std::make_unique<Pot>();
    case T::stars: return std::make_unique<Stars>();
    case T::gears: return std::make_unique<Gears>();
    case T::bubbles: return std::make_unique<Bubbles>();
    case T::lightning: return std::make_unique<Lightning>();
    case T::progress: return std::make_unique<Progress>();
    case T::sparkle: return std::make_unique<Sparkle>();
    case T::bear: return std::make_unique<Bear>();
    }
    return std::make_unique<Brain>();
}

void ThinkingDrawing::paint(QPainter& painter, const QRectF& rect, double t) const {
    const ThinkingFrame frame = frameAt(t);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QTransform space;
    space.translate(rect.left(), rect.bottom());
    // The negative factor turns y upward and puts y = 0 at the rectangle's bottom. With a side of
    // 14 and a 28 × 28 rectangle at the origin, the point (7, 12) lands on (14, 4).
    space.scale(rect.width() / side, -rect.height() / side);
    // Read once before the loop, so each shape scales the caller's opacity and not the one left by
    // the shape before it.
    const double baseOpacity = painter.opacity();
    for (const ThinkingShape& s : frame.shapes) {
        // The shape's own transform comes first, in icon units, and then the mapping to the
        // rectangle.
        painter.setTransform(s.transform * space);
        painter.setOpacity(baseOpacity * std::clamp(s.opacity, 0.0, 1.0));
        QPainterPath path = s.path;
        if (s.strokeEnd < 1) {
            if (s.strokeEnd <= 0)
                continue;
            // Replaces the path by a straight piece from its start to the given fraction, which
            // suits a single straight line such as those of ConnectDots; a curve would be cut to a
            // chord. From (2, 3) to (12, 3) at 0.5 it ends at (7, 3).
            path = QPainterPath(s.path.pointAtPercent(0));
            path.lineTo(s.path.pointAtPercent(s.strokeEnd));
        }
        if (s.fill.isValid())
            painter.fillPath(path, s.fill);
        // Stroked after the fill so that the outline lies on top. The pen's width is in icon units
        // and scales with the rectangle.
        if (s.stroke.isValid() && s.lineWidth > 0) {
            QPen pen(s.stroke, s.lineWidth);
            pen.setCapStyle(s.roundCaps ? Qt::RoundCap : Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.strokePath(path, pen);
        }
    }
    painter.restore();
}

} // namespace orvanta::agent::ui
