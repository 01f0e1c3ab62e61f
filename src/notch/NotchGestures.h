#pragma once
// Click routing of the collapsed notch and the press/release gestures of the notch's zones.
#include "notch/NotchGeometry.h"

#include <QMouseEvent>
#include <QPointF>
#include <QWidget>

#include <cmath>

#include <optional>

namespace orvanta::notch {

// The parts of the collapsed notch that take clicks.
enum class CollapsedZone {
    leftSide,       // the icon and status strip
    notchLeftHalf,  // the left half of the physical notch
    notchRightHalf, // its right half
    rightEnd,       // the now-playing indicator or its empty slot
    body,           // anything else on the notch
};

// The page a click (or a drag of at least 10 pt) on a zone opens, read at the moment of the click; nothing for
// the body, which opens the page last shown.
std::optional<NotchPage> collapsedClickPage(CollapsedZone zone, bool enableAppleMusicIntegration, bool enableAI);

// One press and its release: a tap when the pointer stayed put (a little hand tremble allowed), a drag when it
// moved dragDistance or more, and a short drag in between, which is neither.
class PressGesture {
  public:
    static constexpr double tapSlop = 4;
    static constexpr double dragDistance = 10;
    enum class Kind { tap, shortDrag, drag };

    void press(const QMouseEvent& event) {
        m_start = event.button() == Qt::LeftButton ? std::optional(event.globalPosition()) : std::nullopt;
    }
    // Nothing for a release without its left-button press.
    std::optional<Kind> release(const QMouseEvent& event) {
        if (!m_start || event.button() != Qt::LeftButton)
            return std::nullopt;
        const QPointF delta = event.globalPosition() - *m_start;
        m_start.reset();
        const double distance = std::hypot(delta.x(), delta.y());
        if (distance < tapSlop)
            return Kind::tap;
        return distance < dragDistance ? Kind::shortDrag : Kind::drag;
    }
    // A tap or a drag of at least dragDistance: what opens the collapsed notch.
    static bool opens(Kind kind) { return kind != Kind::shortDrag; }
    bool isPressed() const { return m_start.has_value(); }

  private:
    std::optional<QPointF> m_start;
};

// A part of the notch that takes the presses no widget inside it takes, and answers their release.
class PressArea : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // A press on the area was released: a tap, a short drag or a drag of 10 pt or more.
    virtual void released(PressGesture::Kind kind) = 0;

    void mousePressEvent(QMouseEvent* event) override {
        m_gesture.press(*event);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (const std::optional<PressGesture::Kind> kind = m_gesture.release(*event))
            released(*kind);
    }

  private:
    PressGesture m_gesture;
};

} // namespace orvanta::notch
