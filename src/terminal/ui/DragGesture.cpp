/*
 * Keeps the press position and a dragging flag, which press() sets up, move() advances and
 * release() clears.
 */
#include "terminal/ui/DragGesture.h"

#include <cmath>
#include <utility>

namespace orvanta::terminal::ui {

void DragGesture::press(const QPointF& position) {
    m_pressPosition = position;
    m_dragging = false;
}

std::optional<QPointF> DragGesture::move(const QPointF& position) {
    if (!m_pressPosition)
        return std::nullopt;
    const QPointF translation = position - *m_pressPosition;
    // With a minimum of 5, a move by (3, 4) begins the drag; coming nearer again does not end it.
    if (!m_dragging && std::hypot(translation.x(), translation.y()) < m_minimumDistance)
        return std::nullopt;
    m_dragging = true;
    return translation;
}

bool DragGesture::release() {
    m_pressPosition.reset();
    return std::exchange(m_dragging, false);
}

} // namespace orvanta::terminal::ui
