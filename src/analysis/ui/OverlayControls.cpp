/*
 * Draws three hand-painted controls, two buttons and a spinner, with colours and symbols from the
 * platform layer. Each button owns an AnimatedValue that runs between 0 (at rest) and 1 (hovered):
 * pointer events set its target, each step asks for a repaint, and paintEvent() turns the current
 * value into colour, glow and scale. The spinner instead counts steps on a timer that runs only
 * while it is shown.
 */
#include "analysis/ui/OverlayControls.h"

#include "analysis/ui/AnimatedValue.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "terminal/ui/PanelSurface.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace orvanta::analysis::ui {

using platform::withAlpha;

namespace {

// Blends each channel, alpha included, in a straight line: t = 0 gives a, t = 1 gives b. t is not
// clamped, so a value outside 0 to 1 can push a channel out of the range that fromRgbF accepts.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

// ---- Model button ----

namespace {
constexpr double modelPaddingX = 8;
constexpr double modelPaddingY = 5;
constexpr double modelSymbolSize = 11;
constexpr double modelSpacing = 4;
constexpr double modelRadius = 6;
constexpr platform::Spring modelHoverSpring{0.3, 0.6};
} // namespace

ModelButton::ModelButton(QWidget* parent) : QAbstractButton(parent), m_hover(new AnimatedValue(0, this)) {
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, Qt reports moves only while a mouse button is held, and crossing from the
    // glow margin onto the plate would go unnoticed.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // valueChanged carries a number, but the overload of update() without arguments is chosen, so
    // the number is dropped and paintEvent() reads it back from m_hover.
    connect(m_hover, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
}

QFont ModelButton::labelFont() const {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    return f;
}

// Adds up the same paddings and spacing that paintEvent() lays out, so the two must change
// together. With a symbol 13 wide and a text 60 wide the plate is 2 * 8 + 13 + 4 + 60 = 93 wide.
// Rounding up keeps a fraction of a pixel from being lost.
QSize ModelButton::plateSize() const {
    const QFontMetricsF metrics(labelFont());
    const QSizeF symbol = platform::symbolSize("cpu.fill", modelSymbolSize);
    const double width = 2 * modelPaddingX + symbol.width() + modelSpacing + metrics.horizontalAdvance(text());
    const double height = 2 * modelPaddingY + std::max(symbol.height(), metrics.height());
    return QSizeF(std::ceil(width), std::ceil(height)).toSize();
}

QSize ModelButton::sizeHint() const {
    return plateSize().grownBy(QMargins(glowRoom, glowRoom, glowRoom, glowRoom));
}

// The inverse of sizeHint(): a widget 113 wide has a plate 93 wide, 10 in from each side.
// Painting, hovering and clicking all use this rectangle.
QRectF ModelButton::plateRect() const {
    return QRectF(rect()).adjusted(glowRoom, glowRoom, -glowRoom, -glowRoom);
}

// Keeps clicks in the glow margin from pressing the button.
bool ModelButton::hitButton(const QPoint& position) const {
    return plateRect().contains(position);
}

// Called on every mouse move, so an unchanged state has to return early; otherwise each move would
// restart the spring.
void ModelButton::setHovered(bool hovered) {
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    m_hover->springTo(hovered ? 1 : 0, modelHoverSpring);
}

// Entering the widget may only mean reaching the glow margin, so the position decides.
void ModelButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(plateRect().contains(event->position()));
}

void ModelButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    setHovered(plateRect().contains(event->position()));
}

void ModelButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void ModelButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The spring may run past its target; up to 1.2 is let through, which lets the button swell to
    // 1.06 before it settles at 1.05. Values below 0 are cut, so it never shrinks under its
    // resting size.
    const double h = std::clamp(m_hover->value(), 0.0, 1.2);
    const QRectF plate = plateRect();
    // Moving the origin to the plate's centre and back makes the plate grow evenly on all sides.
    // The glow, symbol and text drawn afterwards grow with it.
    p.translate(plate.center());
    p.scale(1 + 0.05 * h, 1 + 0.05 * h);
    p.translate(-plate.center());
    if (h > 0.01) {
        terminal::ui::paintSoftShadow(p, plate, modelRadius,
                                      withAlpha(platform::systemColor(platform::SystemColor::purple), 0.5 * std::min(h, 1.0)),
                                      8, QPointF(0, 2));
    }
    // Colours get a stricter clamp than the scale, because mix() would go beyond its end colour
    // for t over 1.
    const double t = std::clamp(h, 0.0, 1.0);
    const QColor purple = platform::systemColor(platform::SystemColor::purple);
    const QColor blue = platform::systemColor(platform::SystemColor::blue);
    const QColor cyan = platform::systemColor(platform::SystemColor::cyan);
    QLinearGradient gradient(plate.topLeft(), plate.topRight());
    // At rest purple to blue at 0.5; hovered purple, blue and cyan at 0.8.
    gradient.setColorAt(0, withAlpha(purple, 0.5 + 0.3 * t));
    // At rest this stop is exactly halfway between the two ends, so it does not show; on hover it
    // moves to plain blue and makes room for cyan at the right.
    gradient.setColorAt(0.5, mix(withAlpha(mix(purple, blue, 0.5), 0.5), withAlpha(blue, 0.8), t));
    gradient.setColorAt(1, mix(withAlpha(blue, 0.5), withAlpha(cyan, 0.8), t));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(plate, modelRadius, modelRadius);

    const QRectF content = plate.adjusted(modelPaddingX, modelPaddingY, -modelPaddingX, -modelPaddingY);
    const QSizeF symbol = platform::symbolSize("cpu.fill", modelSymbolSize);
    const QRectF symbolRect(content.left(), content.center().y() - symbol.height() / 2, symbol.width(),
                            symbol.height());
    platform::drawSymbol(p, "cpu.fill", symbolRect, Qt::white, modelSymbolSize, QFont::DemiBold);
    p.setFont(labelFont());
    p.setPen(Qt::white);
    p.drawText(QRectF(symbolRect.right() + modelSpacing, content.top(), content.right() - symbolRect.right(),
                      content.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// ---- Code block button ----

namespace {
constexpr double codeSymbolSize = 12;
constexpr double codePadding = 6;
} // namespace

CodeBlockButton::CodeBlockButton(const QString& icon, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_hover(new AnimatedValue(0, this)) {
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    connect(m_hover, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
}

// The symbol with 6 on each side: one of 12 by 12 gives a button of 24 by 24.
QSize CodeBlockButton::sizeHint() const {
    return (platform::symbolSize(m_icon, codeSymbolSize) + QSizeF(2 * codePadding, 2 * codePadding)).toSize();
}

// The flag flips at once while the plate fades in over 0.15 s. Leaving halfway fades back from the
// shade reached, without a jump.
void CodeBlockButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_isHovered = true;
    m_hover->easeTo(1, 0.15);
}

void CodeBlockButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    m_hover->easeTo(0, 0.15);
}

void CodeBlockButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = m_hover->value();
    p.setPen(Qt::NoPen);
    // The hover value is used directly as the plate's alpha, so at rest nothing of it shows.
    p.setBrush(withAlpha(platform::accentColor(), h));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    const QColor colour = mix(platform::systemColor(platform::SystemColor::label), Qt::white, h);
    platform::drawSymbol(p, m_icon, QRectF(rect()), colour, codeSymbolSize, QFont::Medium);
}

// ---- Spinner ----

ProgressSpinner::ProgressSpinner(double diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize ProgressSpinner::sizeHint() const {
    const int side = int(std::ceil(m_diameter));
    return {side, side};
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Integer division gives 83 ms, so twelve steps take 996 ms, about one turn a second. Starting
    // here and stopping in hideEvent() spares a hidden spinner its wake-ups.
    m_timer.start(1000 / 12, this);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

void ProgressSpinner::timerEvent(QTimerEvent* event) {
    // Timers other than the spinner's own go to the base class and do not advance the step.
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % 12;
    update();
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(width(), height()) / 2.0;
    p.translate(width() / 2.0, height() / 2.0);
    // The line scales with the spinner but never gets thinner than 1: radius 8 gives 1.44, radius
    // 5 would give 0.9 and is raised.
    QPen pen(Qt::white, std::max(1.0, radius * 0.18), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        // How many steps ago spoke i was the brightest. Adding 12 keeps the remainder from going
        // negative: at step 2, spoke 11 gives (2 - 11 + 12) % 12 = 3. Age 0 is drawn at alpha
        // 0.85, age 11 at 0.30.
        const int age = (m_step - i + 12) % 12;
        pen.setColor(withAlpha(Qt::white, 0.25 + 0.6 * (1 - age / 12.0)));
        p.setPen(pen);
        p.save();
        p.rotate(i * 30.0);
        // Negative y points up, so spoke 0 stands at the top and the following ones go clockwise,
        // 30 degrees apart.
        p.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.9));
        p.restore();
    }
}

} // namespace orvanta::analysis::ui
