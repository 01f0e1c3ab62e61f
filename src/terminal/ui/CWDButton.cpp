/*
 * Draws a chip with a folder symbol and a shortened path, moved by three spring animations that
 * write animationScale and hoverProgress, whose setters repaint. A pulse is a chain: pulse()
 * starts the growth, the growth's valueChanged handler queues springBack() after 100 ms, and
 * springBack() starts the return. m_returnQueued links these steps and lets a new pulse cancel a
 * queued return. Painting and pointer tests share chipRect(), which depends on the margins that
 * setChipGeometry() stores.
 */
#include "terminal/ui/CWDButton.h"

#include "platform/Symbols.h"
#include "platform/ToolTip.h"
#include "terminal/ShellLaunch.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QToolTip>

#include <cmath>

namespace orvanta::terminal::ui {

namespace {
constexpr double fontSize = 11;
constexpr double paddingH = 10;
constexpr double paddingV = 4;
constexpr double spacing = 6;
constexpr double cornerRadius = 6;
constexpr double pulseScale = 1.15;
// The springy return overshoots a little beyond the pulse.
constexpr double pulseRoom = 0.1;
} // namespace

CWDButton::CWDButton(const QString& cwd, std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_cwd(cwd), m_action(std::move(action)),
      m_growAnimation(new platform::SpringAnimation(this, "animationScale", platform::Spring{0.3, 0.5}, this)),
      m_returnAnimation(new platform::SpringAnimation(this, "animationScale", platform::Spring{0.3, 0.4}, this)),
      m_hoverAnimation(new platform::SpringAnimation(this, "hoverProgress", platform::Spring{0.55, 1.0}, this)) {
    // Without tracking, move events come only while a button is held, and the hover would not
    // begin.
    setMouseTracking(true);
    m_growAnimation->setEndValue(pulseScale);
    m_returnAnimation->setEndValue(1.0);
    // The way back starts 0.1 s into the growth on the animation's own clock, so that a busy moment never
    // skips the growth.
    connect(m_growAnimation, &QVariantAnimation::valueChanged, this, [this] {
        // Every value after 100 ms would pass the time check; the flag keeps it to one return per
        // pulse.
        if (m_returnQueued || m_growAnimation->state() != QAbstractAnimation::Running ||
            m_growAnimation->currentTime() < 100)
            return;
        m_returnQueued = true;
        // Queued, so springBack() runs from the event loop and does not stop the growth from
        // inside its own signal.
        QMetaObject::invokeMethod(this, &CWDButton::springBack, Qt::QueuedConnection);
    });
}

// The shell's own home (from the password database), so that the chip's "~" is the prompt's "~".
QString CWDButton::homeFolder() {
    return currentUserAccount().homeDirectory;
}

QString CWDButton::displayPath(const QString& cwd, const QString& home) {
    // Only a whole leading home folder becomes "~": "/home/ann" must not turn "/home/anna" into "~a".
    if (home.isEmpty() || home == QLatin1String("/"))
        return cwd;
    QString base = home;
    // Trailing slashes would spoil both comparisons below: "/home/ann/" has to become "/home/ann"
    // first.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (cwd == base)
        return QStringLiteral("~");
    // mid() keeps the slash: with a base of 9 characters, "/home/ann/src" becomes "~" + "/src".
    if (cwd.startsWith(base + QLatin1Char('/')))
        return QLatin1Char('~') + cwd.mid(base.size());
    return cwd;
}

void CWDButton::setCwd(const QString& cwd) {
    if (m_cwd == cwd)
        return;
    m_cwd = cwd;
    // Tells a parent layout that the size hint has changed; it does not resize the widget by
    // itself.
    updateGeometry();
    update();
    pulse();
}

void CWDButton::setAnimationScale(double scale) {
    if (m_animationScale == scale)
        return;
    m_animationScale = scale;
    update();
    emit animationScaleChanged(scale);
}

void CWDButton::setHoverProgress(double progress) {
    m_hoverProgress = progress;
    update();
}

QFont CWDButton::labelFont() const {
    QFont font = QWidget::font();
    font.setPixelSize(int(fontSize));
    font.setWeight(QFont::Medium);
    return font;
}

QSizeF CWDButton::symbolSize() const {
    return platform::symbolSize("folder", fontSize);
}

QSize CWDButton::chipSizeHint() const {
    const QFontMetricsF metrics(labelFont());
    const QSizeF symbol = symbolSize();
    const double width = paddingH + symbol.width() + spacing +
                         metrics.horizontalAdvance(displayPath(m_cwd, homeFolder())) + paddingH;
    const double height = paddingV + std::max(symbol.height(), metrics.height()) + paddingV;
    // toSize() rounds to the nearest pixel and may cut off a fraction, which would elide the path.
    // The extra pixel covers it: 120.4 becomes 120 + 1 = 121.
    return QSizeF(width, height).toSize() + QSize(1, 0);
}

QMargins CWDButton::pulseOutset(const QSize& chip) {
    // Half of the growth falls on each side: 0.15 / 2 + 0.1 / 2 = 0.125. A chip of 200 × 24 thus
    // gets 25 pixels left and right, and 3 above and below.
    const double grow = (pulseScale - 1) / 2 + pulseRoom / 2;
    const int h = int(std::ceil(chip.width() * grow));
    const int v = int(std::ceil(chip.height() * grow));
    return {h, v, h, v};
}

void CWDButton::setChipGeometry(const QRect& chip) {
    // Stored before setGeometry(), so that events sent by it already find the matching chipRect().
    // Until the first call the margins are zero and the chip fills the widget.
    m_outset = pulseOutset(chip.size());
    setGeometry(chip.marginsAdded(m_outset));
}

QSize CWDButton::sizeHint() const {
    const QSize chip = chipSizeHint();
    return chip.grownBy(pulseOutset(chip));
}

QSize CWDButton::minimumChipSize() const {
    const QFontMetricsF metrics(labelFont());
    const double width =
        paddingH + symbolSize().width() + spacing + metrics.horizontalAdvance(QStringLiteral("…")) + paddingH;
    return {int(std::ceil(width)), chipSizeHint().height()};
}

QSize CWDButton::minimumSizeHint() const {
    const QSize chip = minimumChipSize();
    return chip.grownBy(pulseOutset(chip));
}

QString CWDButton::shownText() const {
    const QRectF chip = chipRect();
    // Takes the same paddings, symbol and spacing off the chip's width that chipSizeHint() adds.
    // It can go negative in a very narrow chip, so it is held at 0 below.
    const double room = chip.width() - 2 * paddingH - symbolSize().width() - spacing;
    return QFontMetricsF(labelFont())
        .elidedText(displayPath(m_cwd, homeFolder()), Qt::ElideMiddle, std::max(room, 0.0));
}

void CWDButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF chip = chipRect();
    // Moves the origin to the chip's centre and back, so the chip grows evenly to all sides and
    // not from the widget's top-left corner.
    p.translate(chip.center());
    p.scale(m_animationScale, m_animationScale);
    p.translate(-chip.center());

    // A spring can run past its end value; a progress below 0 would give the fill a negative
    // alpha, which QColor rejects.
    const double h = std::clamp(m_hoverProgress, 0.0, 1.0);
    // A pen one pixel wide is centred on its path, so the half-pixel inset keeps the outline
    // inside the chip and on whole pixels.
    const QRectF shape = chip.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, float(0.1 * h)));
    p.drawRoundedRect(shape, cornerRadius, cornerRadius);
    QPen outline(QColor::fromRgbF(1, 1, 1, float(0.05 + 0.15 * h)), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(shape, cornerRadius, cornerRadius);

    const QColor foreground = QColor::fromRgbF(1, 1, 1, float(0.6 + 0.3 * h));
    const QSizeF symbol = symbolSize();
    const QRectF symbolRect(chip.left() + paddingH, chip.center().y() - symbol.height() / 2, symbol.width(),
                            symbol.height());
    platform::drawSymbol(p, "folder", symbolRect, foreground, fontSize, QFont::Medium);
    p.setFont(labelFont());
    p.setPen(foreground);
    const double textLeft = symbolRect.right() + spacing;
    p.drawText(QRectF(textLeft, chip.top(), chip.right() - paddingH - textLeft, chip.height()),
               Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

void CWDButton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and start no pulse.
    if (!event->spontaneous())
        pulse();
}

// Safe to call in the middle of a pulse: clearing the flag makes a springBack() still waiting in
// the queue do nothing, and starting from the current scale avoids a jump.
void CWDButton::pulse() {
    m_returnAnimation->stop();
    m_growAnimation->stop();
    m_returnQueued = false;
    m_growAnimation->setStartValue(m_animationScale);
    m_growAnimation->start();
}

void CWDButton::springBack() {
    if (!m_returnQueued)
        return; // a newer pulse began meanwhile
    // Both animations write animationScale, so the growth has to stop before the return takes over
    // from the scale reached.
    m_growAnimation->stop();
    m_returnAnimation->setStartValue(m_animationScale);
    m_returnAnimation->start();
}

void CWDButton::setHovered(bool hovered) {
    if (m_isHovered == hovered)
        return;
    m_isHovered = hovered;
    if (hovered)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    m_hoverAnimation->stop();
    // Starts from the progress reached, so a pointer that leaves halfway through the fade reverses
    // it without a jump.
    m_hoverAnimation->setStartValue(m_hoverProgress);
    m_hoverAnimation->setEndValue(hovered ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

bool CWDButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (chipRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), platform::plainToolTip(toolTipText()), this, chipRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void CWDButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // No move event follows once the pointer has left the widget, so the hover has to end here.
    setHovered(false);
}

void CWDButton::mouseMoveEvent(QMouseEvent* event) {
    setHovered(chipRect().contains(event->position().toPoint()));
    event->ignore();
}

void CWDButton::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton && chipRect().contains(event->position().toPoint());
    // An ignored press goes on to the parent, so the margin kept for the pulse does not swallow
    // clicks.
    event->setAccepted(m_pressed);
}

void CWDButton::mouseReleaseEvent(QMouseEvent* event) {
    // Press and release must both fall on the chip; moving off it before letting go cancels the
    // click.
    const bool clicked =
        m_pressed && event->button() == Qt::LeftButton && chipRect().contains(event->position().toPoint());
    m_pressed = false;
    if (clicked && m_action)
        m_action();
}

} // namespace orvanta::terminal::ui
