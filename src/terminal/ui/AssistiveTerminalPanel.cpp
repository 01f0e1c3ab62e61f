/*
 * Lays out and paints a dark panel inside a widget that is larger than it by the shadow's margins.
 * The constructor creates the close button and, if the page registry offers one, the chat view;
 * resizeEvent() places both relative to frameRect(), and paintEvent() draws the shadow, the
 * surface, the symbol and the title. The title's room is measured from the close button's
 * position, so the layout has to be done before painting.
 */
#include "terminal/ui/AssistiveTerminalPanel.h"

#include "notch/NotchModel.h"
#include "platform/Symbols.h"
#include "terminal/ui/PanelSurface.h"
#include "terminal/ui/TerminalPageRegistry.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace orvanta::terminal::ui {

namespace {
constexpr double headerLeading = 20;
constexpr double headerTop = 16;
constexpr double headerBottom = 4;
constexpr double headerSpacing = 8;
constexpr double headerSymbolSize = 12;
constexpr int closeSize = 24;
// 16 + 24 + 4 = 44 pixels, the strip kept free above the chat view.
constexpr int headerHeight = int(headerTop) + closeSize + int(headerBottom);

// Changes only these roles and keeps the rest of the given palette; child widgets inherit the
// result unless they set their own colours.
QPalette darkPalette(QPalette palette) {
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    return palette;
}
} // namespace

SquareIconButton::SquareIconButton(const char* symbolName, double symbolSize, QWidget* parent)
    : QAbstractButton(parent), m_symbolName(symbolName), m_symbolSize(symbolSize) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void SquareIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(0.4);
    paintSquareIconButton(p, rect(), m_symbolName, m_symbolSize);
}

AssistiveTerminalPanel::AssistiveTerminalPanel(notch::NotchModel* notchModel, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_closeButton(new SquareIconButton("xmark", 12, this)) {
    setPalette(darkPalette(palette()));
    connect(m_closeButton, &QAbstractButton::clicked, notchModel, &notch::NotchModel::hideAssistiveTerminal);
    // Both the factory and the view it returns may be missing. m_chatView then stays null, and
    // resizeEvent() lays out the header alone.
    if (const auto& factory = TerminalPageRegistry::shared().assistantChatView()) {
        m_chatView = factory(notchModel, this);
        if (m_chatView)
            m_chatView->show();
    }
}

QSize AssistiveTerminalPanel::sizeHint() const {
    return frameSize.grownBy(shadowOutset);
}

QRect AssistiveTerminalPanel::frameRect() const {
    return rect().marginsRemoved(shadowOutset);
}

QFont AssistiveTerminalPanel::titleFont() const {
    QFont font = QWidget::font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

QRectF AssistiveTerminalPanel::headerSymbolRect() const {
    const QRect frame = frameRect();
    const QSizeF symbol = platform::symbolSize("bubble.left.and.text.bubble.right.fill", headerSymbolSize);
    // The middle of the close button's height, so that the symbol lines up with it whatever its
    // own height is.
    const double centreY = frame.top() + headerTop + closeSize / 2.0;
    return {frame.left() + headerLeading, centreY - symbol.height() / 2, symbol.width(), symbol.height()};
}

void AssistiveTerminalPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect frame = frameRect();
    // QRect::right() is one less than the true edge, hence the + 1. At the preferred size the
    // frame spans x 12 to 552, so the button goes to 552 - 20 - 24 = 508.
    m_closeButton->move(frame.right() + 1 - int(headerLeading) - closeSize, frame.top() + int(headerTop));
    if (m_chatView) {
        const QRect chat(frame.left(), frame.top() + headerHeight, frame.width(), frame.height() - headerHeight);
        m_chatView->setGeometry(chat);
        // The chat stays inside the panel's rounded corners.
        QPainterPath corners;
        // A mask is given in the chat view's own coordinates, so the frame is shifted by the
        // chat's origin and its top lies at -44, above the view.
        corners.addRoundedRect(QRectF(frame.translated(-chat.topLeft())), panelCornerRadius, panelCornerRadius);
        m_chatView->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    }
}

void AssistiveTerminalPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = frameRect();
    paintSoftShadow(p, frame, panelCornerRadius, QColor::fromRgbF(0, 0, 0, 0.3f), 8, QPointF(0, 4));
    paintPanelSurface(p, frame);

    const QRectF symbol = headerSymbolRect();
    platform::drawSymbol(p, "bubble.left.and.text.bubble.right.fill", symbol, Qt::white, headerSymbolSize,
                         QFont::DemiBold);
    p.setFont(titleFont());
    p.setPen(Qt::white);
    const double textLeft = symbol.right() + headerSpacing;
    // Ends 8 pixels before the close button: with the button at 508, the title's room stops at
    // 500.
    const QRectF text(textLeft, frame.top() + headerTop, m_closeButton->x() - headerSpacing - textLeft, closeSize);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Assistive Terminal"));
}

} // namespace orvanta::terminal::ui
