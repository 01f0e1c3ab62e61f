/*
 * Keeps one optional child widget of an area placed, animated and destroyed according to a
 * boolean. Changing the boolean picks a target progress of 0 or 1; the spring animation hands its
 * values to apply(), which turns progress into geometry and opacity, and settle() ends the move by
 * deleting the view or dropping its opacity effect. With no current animation, the same two steps
 * run at once. Resize and layout events of the area reposition a view that is not moving.
 */
#include "terminal/ui/OverlaySlot.h"

#include "notch/Animation.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace orvanta::terminal::ui {

OverlaySlot::OverlaySlot(QWidget* area, Edge edge, double bottomPadding, Factory factory, QMargins outset,
                         QObject* parent)
    : QObject(parent), m_area(area), m_edge(edge), m_bottomPadding(bottomPadding), m_factory(std::move(factory)),
      m_outset(outset), m_animation(new platform::SpringAnimation(platform::Spring{}, this)) {
    area->installEventFilter(this);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        apply(m_progress);
    });
    connect(m_animation, &QAbstractAnimation::finished, this, &OverlaySlot::settle);
}

OverlaySlot::~OverlaySlot() {
    m_animation->stop();
}

bool OverlaySlot::isTransitioning() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

QRect OverlaySlot::restingGeometry() const {
    if (!m_view)
        return {};
    const QSize outer = m_view->sizeHint().expandedTo(m_view->minimumSize());
    // The outset is taken off before centring and added back at the end, so the visible frame is
    // centred and not the larger rectangle with its shadow room.
    const QSize frame = outer.shrunkBy(m_outset);
    const int x = (m_area->width() - frame.width()) / 2;
    const int fits = m_area->height() - int(m_bottomPadding) - frame.height();
    // With a frame 200 high and a padding of 40, an area 300 high gives y = 60. An area 220 high
    // gives fits = -20, so the padding is dropped and y = 10.
    const int y = fits >= 0 ? fits : (m_area->height() - frame.height()) / 2;
    return QRect(QPoint(x, y), frame).marginsAdded(m_outset);
}

void OverlaySlot::setPresent(bool present) {
    if (m_present == present)
        return;
    m_present = present;
    if (present && !m_view) {
        m_view = m_factory ? m_factory(m_area) : nullptr;
        if (!m_view)
            return;
        // Only a newly made view starts from 0. One that is still leaving keeps its progress, so a
        // reversal goes on from where it stands.
        m_progress = 0;
        emit viewCreated(m_view);
    }
    if (!m_view)
        return;
    const double target = present ? 1 : 0;
    m_animation->stop();
    if (const std::optional<platform::Spring> spring = notch::currentAnimation()) {
        if (!m_opacity) {
            m_opacity = new QGraphicsOpacityEffect(m_view);
            m_view->setGraphicsEffect(m_opacity);
        }
        // Position and opacity are set before show(), so the first frame is not drawn at a stale
        // place.
        apply(m_progress);
        m_view->show();
        m_animation->setSpring(*spring);
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        m_progress = target;
        apply(target);
        m_view->show();
        settle();
    }
}

void OverlaySlot::apply(double progress) {
    if (!m_view)
        return;
    const QRect rest = restingGeometry();
    const double away = 1 - progress;
    QPoint offset;
    // At progress 0 the offset puts the view's left edge on the area's right border; at 1 the
    // offset is 0.
    if (m_edge == Edge::trailing)
        offset.setX(int(std::lround(away * (m_area->width() - rest.x()))));
    else
        offset.setY(int(std::lround(away * (m_area->height() - rest.y()))));
    m_view->setGeometry(rest.translated(offset));
    if (m_opacity)
        m_opacity->setOpacity(std::clamp(progress, 0.0, 1.0));
}

void OverlaySlot::settle() {
    if (!m_view)
        return;
    if (!m_present) {
        // The deletion clears the QPointer, which is what makes the next setPresent(true) call the
        // factory again.
        delete m_view.data();
        return;
    }
    // At rest the view draws straight to the window again.
    if (m_opacity) {
        // Removing the effect from the widget also deletes it, so the next animated change makes a
        // new one.
        m_view->setGraphicsEffect(nullptr);
        m_opacity = nullptr;
    }
    apply(1);
}

bool OverlaySlot::eventFilter(QObject* watched, QEvent* event) {
    // The area resized, or the view asked for another size (a view posts its layout request to the area).
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest;
    if (watched == m_area && moved && m_view && !isTransitioning())
        apply(m_progress);
    return QObject::eventFilter(watched, event);
}

} // namespace orvanta::terminal::ui
