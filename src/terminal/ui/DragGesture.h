#pragma once
// A press that turns into a drag once the pointer has moved a minimum distance from it: the divider's and
// the resize handle's gesture. Positions are in whatever space the owner measures in.
#include <QPointF>

#include <optional>

namespace orvanta::terminal::ui {

class DragGesture {
  public:
    explicit DragGesture(double minimumDistance) : m_minimumDistance(minimumDistance) {}

    void press(const QPointF& position);
    // The translation since the press once the drag has begun (the move that reaches the minimum distance
    // begins it); nothing before, and nothing without a press.
    std::optional<QPointF> move(const QPointF& position);
    // Ends the press; true when it had become a drag.
    bool release();

    bool isPressed() const { return m_pressPosition.has_value(); }
    bool isDragging() const { return m_dragging; }

  private:
    double m_minimumDistance;
    std::optional<QPointF> m_pressPosition;
    bool m_dragging = false;
};

} // namespace orvanta::terminal::ui
