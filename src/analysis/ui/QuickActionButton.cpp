/*
 * Paints one action as a full-width row and runs it when clicked. The size hints and paintEvent()
 * share the same constants and title font, so the layout measured is the layout drawn. A click
 * goes through performAction() to performQuickAction(), with the notch model and the services
 * given at construction. Hovering eases a value between 0 and 1 that brightens the plate and its
 * outline.
 */
#include "analysis/ui/QuickActionButton.h"

#include "analysis/ui/AnimatedValue.h"
#include "notch/NotchModel.h"
#include "platform/Symbols.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvanta::analysis::ui {

namespace {
constexpr double paddingX = 12;
constexpr double paddingY = 8;
constexpr double itemSpacing = 8;
constexpr double iconFrame = 16;
constexpr double symbolPointSize = 11;
constexpr double chevronSize = 9;
constexpr double radius = 8;
constexpr double hoverSeconds = 0.15;
} // namespace

// A title that fits comes back unchanged. The font has to be the one the title is drawn in, or the
// cut falls in the wrong place.
QString shownActionTitle(const AnalysisResult::QuickAction& action, const QFont& font, double width) {
    const bool command = action.type == AnalysisResult::QuickAction::ActionType::tryCommand;
    return QFontMetricsF(font).elidedText(action.title, command ? Qt::ElideMiddle : Qt::ElideRight, width);
}

QuickActionButton::QuickActionButton(AnalysisResult::QuickAction action, notch::NotchModel* notchModel,
                                     QuickActionServices services, QWidget* parent)
    : QAbstractButton(parent), m_action(std::move(action)), m_notchModel(notchModel),
      m_services(std::move(services)), m_hover(new AnimatedValue(0, this)) {
    // The title carries terminal output (tooltips show it as written); a long one is cut where it is drawn.
    setToolTip(m_action.title);
    // A click leaves the keyboard focus where it is.
    setFocusPolicy(Qt::NoFocus);
    // The row stretches to the width it is offered, while its height stays at that of sizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_hover, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, &QuickActionButton::performAction);
}

void QuickActionButton::performAction() {
    // The model is held by a QPointer, so a click after the model has gone does nothing.
    if (m_notchModel)
        performQuickAction(m_action, QuickActionSurface::overlay, *m_notchModel, m_services);
}

QFont QuickActionButton::titleFont() const {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    return f;
}

// Asks for room for the whole title. With a title 100 wide and a chevron 7 wide that is 12 + 16 +
// 8 + 100 + 8 + 7 + 12 = 163. The taller of text and symbol sets the height, plus 8 above and
// below.
QSize QuickActionButton::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    const QSizeF chevron = platform::symbolSize("chevron.right", chevronSize);
    const double height = std::max(metrics.height(), platform::symbolSize(m_action.icon, symbolPointSize).height());
    const double width = paddingX + iconFrame + itemSpacing + metrics.horizontalAdvance(m_action.title) + itemSpacing +
                         chevron.width() + paddingX;
    return {int(std::ceil(width)), int(std::ceil(height + 2 * paddingY))};
}

// Leaves only 24 for the title, 80 in all, so that a long title does not force the panel wider;
// the layout may shrink the row and the title is shortened instead.
QSize QuickActionButton::minimumSizeHint() const {
    return {int(2 * paddingX + iconFrame + 2 * itemSpacing + 24), sizeHint().height()};
}

void QuickActionButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_isHovered = true;
    m_hover->easeTo(1, hoverSeconds);
}

void QuickActionButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    m_hover->easeTo(0, hoverSeconds);
}

void QuickActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = m_hover->value();
    // Half a pixel in on each side, so that the outline, 1 wide and centred on the edge, covers
    // whole pixels and is not cut off by the widget's border.
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    // The fill goes from alpha 0.08 to 0.15 on hover, the outline below from 0.15 to 0.30.
    p.setBrush(QColor::fromRgbF(1, 1, 1, float(0.08 + 0.07 * h)));
    p.drawRoundedRect(plate, radius, radius);
    QPen outline(QColor::fromRgbF(1, 1, 1, float(0.15 + 0.15 * h)), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(plate, radius, radius);

    const QColor strong = QColor::fromRgbF(1, 1, 1, 0.9f);
    const QRectF content = QRectF(rect()).adjusted(paddingX, paddingY, -paddingX, -paddingY);
    platform::drawSymbol(p, m_action.icon, QRectF(content.left(), content.top(), iconFrame, content.height()), strong,
                         symbolPointSize, QFont::Medium);
    const QSizeF chevron = platform::symbolSize("chevron.right", chevronSize);
    const QRectF chevronRect(content.right() - chevron.width(), content.top(), chevron.width(), content.height());
    platform::drawSymbol(p, "chevron.right", chevronRect, QColor::fromRgbF(1, 1, 1, 0.5f), chevronSize,
                         QFont::DemiBold);
    const double titleLeft = content.left() + iconFrame + itemSpacing;
    // The title gets what the icon and the chevron leave. In a row 200 wide with a chevron 7 wide,
    // the chevron starts at 181 and the title at 36, so the title has 181 - 8 - 36 = 137.
    const QRectF titleRect(titleLeft, content.top(), chevronRect.left() - itemSpacing - titleLeft, content.height());
    p.setFont(titleFont());
    p.setPen(strong);
    // Shortened on each paint against the current width, so the cut follows a resize.
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               shownActionTitle(m_action, titleFont(), titleRect.width()));
}

} // namespace orvanta::analysis::ui
