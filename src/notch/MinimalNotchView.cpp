/*
 * Paints the notch body and its toast from the model's state, and turns mouse and key input into
 * calls on that model. Model signals lead to geometryChanged and toastChanged, which move m_rect
 * and m_toastOpacity to their targets, by a spring or at once; the setters then repaint and emit
 * regionsChanged. Painting, the three regions and the pointer tests all work from these current
 * values, so they follow the shape in mid-animation. Whether the notch is expanded is not stored
 * here but read from the model each time.
 */
#include "notch/MinimalNotchView.h"

#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "platform/Spring.h"
#include "settings/AppSettings.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace orvanta::notch {

namespace {
constexpr double earSize = 12;
constexpr double cornerRadius = 12;
constexpr double toastBottomPadding = 20;
constexpr double toastHeight = 36;
constexpr int toastFontPixels = 13;

// Curves are flattened to line segments and the points rounded to whole coordinates, so the region
// matches the antialiased shape only to about a pixel.
QRegion regionOf(const QPainterPath& path) {
    return QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
}
} // namespace

MinimalNotchView::MinimalNotchView(NotchModel* model, QWidget* parent) : NotchRootView(parent), m_model(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_model, &NotchModel::geometryChanged, this, &MinimalNotchView::geometryChanged);
    connect(m_model, &NotchModel::showToastChanged, this, &MinimalNotchView::toastChanged);
    // The toast's width comes from its message, so a new message changes the regions even when the
    // opacity stays the same.
    connect(m_model, &NotchModel::toastMessageChanged, this, [this] {
        update();
        emit regionsChanged();
    });
    m_rect = targetNotchRect();
}

QRectF MinimalNotchView::targetNotchRect() const {
    double w;
    if (m_model->isExpanded()) {
        w = m_model->width();
    } else {
        // Two side areas around the hardware notch's width, widened by the hover padding.
        const DisplayResolutionFactors f = m_model->displayResolutionFactors();
        // With a side width of 40, a horizontal factor of 1 and 10 of hover padding this is 80 +
        // 220 + 10 = 310; in a view 800 wide the body then starts at x = 245.
        w = 2 * m_model->sideWidth() + 220 * f.x + m_model->highlightedPadding().width();
    }
    const double h = m_model->height();
    return {(width() - w) / 2.0, 0.0, w, h};
}

QPainterPath MinimalNotchView::notchOutline(const QRectF& r) {
    QPainterPath path;
    // Limited to half the shorter side so the two corner arcs cannot overlap: a body 10 high gets
    // a radius of 5.
    const double radius = std::min(cornerRadius, std::min(r.width(), r.height()) / 2);
    // The ears lie outside the rectangle, so the outline is 24 wider than r. Each ear curves from
    // the top edge into the side, with the rectangle's corner as control point.
    path.moveTo(r.left() - earSize, r.top());
    path.lineTo(r.right() + earSize, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + earSize);
    path.lineTo(r.right(), r.bottom() - radius);
    // Qt measures angles counter-clockwise from three o'clock, so a sweep of -90 runs clockwise:
    // here from the right side to the bottom, and below from 270 to the left side.
    path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    path.lineTo(r.left() + radius, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
    path.lineTo(r.left(), r.top() + earSize);
    path.quadTo(r.left(), r.top(), r.left() - earSize, r.top());
    path.closeSubpath();
    return path;
}

QRectF MinimalNotchView::toastRect() const {
    QFont f = font();
    f.setPixelSize(toastFontPixels);
    const double textWidth = QFontMetricsF(f).horizontalAdvance(m_model->toastMessage());
    // Leaves 20 on each side of the text: one measuring 100.3 gives 101 + 40 = 141.
    const double w = std::ceil(textWidth) + 40;
    return {(width() - w) / 2.0, height() - toastBottomPadding - toastHeight, w, toastHeight};
}

QRegion MinimalNotchView::hitRegion() const {
    return regionOf(outline());
}

// Goes by the model's flag, while paintedRegion goes by the opacity. A toast that is fading out is
// therefore still painted but no longer takes part in the interactive region.
QRegion MinimalNotchView::interactiveRegion() const {
    QRegion region = hitRegion();
    if (m_model->showToast())
        region += toastRect().toAlignedRect();
    return region;
}

QRegion MinimalNotchView::paintedRegion() const {
    QRegion region = regionOf(outline());
    if (m_toastOpacity > 0) {
        const QRectF r = toastRect();
        QPainterPath capsule;
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        region += regionOf(capsule);
    }
    return region;
}

void MinimalNotchView::geometryChanged() {
    const QRectF target = targetNotchRect();
    if (m_rectAnimation) {
        m_rectAnimation->stop();
        m_rectAnimation->deleteLater();
    }
    const std::optional<platform::Spring> spring = currentAnimation();
    if (!spring || !isVisible()) {
        setRect(target);
        return;
    }
    auto* animation = new platform::SpringAnimation(*spring, this);
    // Starts from the rectangle as it is now, so a change that arrives in mid-animation carries on
    // from there without a jump.
    animation->setStartValue(m_rect);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setRect(v.toRectF()); });
    m_rectAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MinimalNotchView::toastChanged() {
    const double target = m_model->showToast() ? 1.0 : 0.0;
    if (m_toastAnimation) {
        m_toastAnimation->stop();
        m_toastAnimation->deleteLater();
    }
    const std::optional<platform::Spring> spring = currentAnimation();
    if (!spring || !isVisible()) {
        setToastOpacity(target);
        return;
    }
    auto* animation = new platform::SpringAnimation(*spring, this);
    animation->setStartValue(m_toastOpacity);
    animation->setEndValue(target);
    // A spring can overshoot its target, so the values are clamped to the range an opacity may
    // have.
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setToastOpacity(std::clamp(v.toDouble(), 0.0, 1.0)); });
    m_toastAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MinimalNotchView::setRect(const QRectF& rect) {
    if (rect == m_rect)
        return;
    m_rect = rect;
    update();
    emit regionsChanged();
}

void MinimalNotchView::setToastOpacity(double opacity) {
    if (opacity == m_toastOpacity)
        return;
    m_toastOpacity = opacity;
    update();
    emit regionsChanged();
}

void MinimalNotchView::resizeEvent(QResizeEvent* event) {
    NotchRootView::resizeEvent(event);
    // The running animation heads for a rectangle centred in the old width, so it is stopped and
    // the new target is taken at once.
    if (m_rectAnimation)
        m_rectAnimation->stop();
    setRect(targetNotchRect());
    // Emitted even if setRect found nothing to change: when only the height changes the body stays
    // put, but the toast moves with the bottom edge.
    emit regionsChanged();
}

void MinimalNotchView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(outline(), Qt::black);
    if (m_toastOpacity > 0) {
        // The message is read at each paint, also during the fade-out; if it were emptied then,
        // the capsule would shrink to its 40 of padding.
        const QRectF r = toastRect();
        p.setOpacity(m_toastOpacity);
        QPainterPath capsule;
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(capsule, QColor(28, 28, 30));
        p.setPen(QColor(255, 255, 255, 230));
        QFont f = font();
        f.setPixelSize(toastFontPixels);
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, m_model->toastMessage());
    }
}

// Calls the model only when the pointer crosses the outline. The outline moves too, but a resting
// pointer is tested again only at the next mouse event.
void MinimalNotchView::updateHover(const QPointF& position) {
    const bool inside = outline().contains(position);
    if (inside == m_pointerInside)
        return;
    m_pointerInside = inside;
    if (inside)
        m_model->onMouseOver();
    else
        m_model->onMouseOut();
}

void MinimalNotchView::mouseMoveEvent(QMouseEvent* event) {
    updateHover(event->position());
}

void MinimalNotchView::leaveEvent(QEvent*) {
    // No moves arrive once the pointer has left the view, so the crossing is reported here; the
    // check avoids a second onMouseOut if a move already reported it.
    if (m_pointerInside) {
        m_pointerInside = false;
        m_model->onMouseOut();
    }
}

void MinimalNotchView::mousePressEvent(QMouseEvent* event) {
    updateHover(event->position());
    // Pressing another button clears the stored position, which cancels a left click in progress.
    m_pressPosition = event->button() == Qt::LeftButton ? std::optional(event->position()) : std::nullopt;
}

void MinimalNotchView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressPosition || event->button() != Qt::LeftButton)
        return;
    const QPointF pressed = *m_pressPosition;
    // Cleared before the model is called, so one press leads to one action at most. What follows
    // is judged by where the press began; the toast is tested first and wins where it overlaps the
    // body.
    m_pressPosition.reset();
    if (m_model->showToast() && toastRect().contains(pressed)) {
        m_model->hideToast();
        return;
    }
    if (!outline().contains(pressed))
        return;
    // A click, or a drag that started on the notch, opens the collapsed notch on the page last shown.
    if (!m_model->isExpanded()) {
        m_model->expand(std::nullopt, false, 3.0, false);
        return;
    }
    // A click on an empty part of these pages closes the panel.
    const NotchPage page = m_model->page();
    const bool tapCollapses = page == NotchPage::terminal || page == NotchPage::music || page == NotchPage::settings;
    // The distance is the sum of both axes: a move of 6 and 3 still counts as a click, one of 6
    // and 4 does not.
    if (tapCollapses && (event->position() - pressed).manhattanLength() < 10)
        m_model->collapse(true, true);
}

} // namespace orvanta::notch

namespace orvanta::notch {

void MinimalNotchView::keyPressEvent(QKeyEvent* event) {
    // The screenshot shortcut works while the notch has the keyboard, as it will on the terminal page.
    if (m_model->isExpanded() && m_model->matchesShortcut(*event, m_model->appSettings()->screenshotShortcut())) {
        m_model->takeScreenshot();
        return;
    }
    // Other keys, and the shortcut itself while the notch is collapsed, go on to the base class.
    NotchRootView::keyPressEvent(event);
}

} // namespace orvanta::notch
