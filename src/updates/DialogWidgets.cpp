/*
 * Builds the labels, icons, links and buttons that dialog views are put together from. The make
 * functions return widgets ready to be placed in a layout; the two button classes paint themselves
 * from the values they were built with. In TintedButton, labelSize feeds both sizeHint and
 * paintEvent, so a gap or inset changed in the measuring has to change in the painting too.
 */
#include "updates/DialogWidgets.h"

#include "platform/BrandMark.h"
#include "platform/Symbols.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QUrl>

namespace orvanta::updates {
namespace {

// Starts from the application's font, so only size and weight differ from it. Pixel sizes are
// whole numbers in QFont: 13.4 becomes 13.
QFont systemFont(qreal pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

// Writes the alpha as a fraction, not as 0 to 255: opaque black gives rgba(0,0,0,1).
QString cssColour(const QColor& colour) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF());
}

} // namespace

// Replaces the alpha the system colour came with; the two are not multiplied.
QColor withAlpha(platform::SystemColor colour, qreal alpha) {
    QColor c = platform::systemColor(colour);
    c.setAlphaF(alpha);
    return c;
}

QLabel* makeText(const QString& text, qreal pixelSize, QFont::Weight weight, const QColor& colour, qreal lineSpacing,
                 QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(systemFont(pixelSize, weight));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColour(colour)));
    if (lineSpacing > 0) {
        // Rich text is used only here, because a plain label has no line height to set. A font
        // 15.6 high with a spacing of 4 gives 19.6, rounded to 20px.
        const qreal lineHeight = QFontMetricsF(label->font()).height() + lineSpacing;
        label->setTextFormat(Qt::RichText);
        // The text is escaped so that "<" or "&" shows as typed, and it goes in last, so a "%1"
        // inside it is not taken for a placeholder.
        label->setText(QStringLiteral("<div style=\"line-height: %1px;\">%2</div>")
                           .arg(qRound(lineHeight))
                           .arg(text.toHtmlEscaped()));
    } else {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    }
    return label;
}

QLabel* makeSymbol(const QString& name, qreal pixelSize, const QColor& colour, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The application's ratio is the highest among the screens, so the symbol is rendered for the
    // sharpest one.
    label->setPixmap(platform::symbolPixmap(name, pixelSize, colour, weight, qApp->devicePixelRatio()));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

// Resolved from the executable's folder, not the working directory: /opt/x/bin leads to
// /opt/x/bin/../share/orvanta/images.
QString imageResourceDirectory() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/orvanta/images"));
}

// The result is also null when the file exists but cannot be decoded, so callers need test only
// isNull().
QPixmap imageResource(const QString& name, const QString& directory) {
    const QString path = QDir(directory).filePath(name + QStringLiteral(".png"));
    return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

QLabel* makeAppIcon(QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setFixedSize(75, 75);
    icon->setAlignment(Qt::AlignCenter);
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap image = imageResource(QStringLiteral("AppIcon"));
    if (!image.isNull()) {
        // Scaled to physical pixels: at ratio 2 the target is 150 × 150. A 512 × 256 image keeps
        // its shape and becomes 150 × 75, centred by the label.
        image = image.scaled(icon->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        // The application's icon is its mark, unless an installed image replaces it.
        image = QPixmap(icon->size() * ratio);
        // A new pixmap's content is undefined until it is filled.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pixmap's own ratio is still 1 here, so the inset of 6 counts physical pixels: at
        // ratio 2 the mark gets 138 × 138.
        platform::paintBrandMark(painter, QRectF(QPointF(), QSizeF(icon->size() * ratio)).adjusted(6, 6, -6, -6),
                                 platform::systemColor(platform::SystemColor::label));
    }
    // Set last, after scaling and painting in physical pixels. Without it a 150-pixel image would
    // count as 150 units wide in a 75-unit label.
    image.setDevicePixelRatio(ratio);
    icon->setPixmap(image);
    return icon;
}

// The argument is moved from, so the body reads m_style. The base class gets the text as well,
// though painting takes it from the style.
TintedButton::TintedButton(Style style, QWidget* parent) : QAbstractButton(parent), m_style(std::move(style)) {
    setText(m_style.text);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(m_style.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Hides QWidget::font(), so measuring and painting follow the style and a setFont() call changes
// neither.
QFont TintedButton::font() const {
    return systemFont(m_style.fontSize, m_style.weight);
}

// Adds up symbol, a gap of 6 and text, rounded up so that the text is not cut. The border adds 10
// at each side and 3 above and below: a symbol of 14 and a text of 60 × 16 make 80 × 16, or 100 ×
// 22 bordered.
QSize TintedButton::labelSize() const {
    const QFontMetricsF metrics(font());
    qreal width = metrics.horizontalAdvance(m_style.text);
    if (!m_style.symbol.isEmpty())
        width += platform::symbolSize(m_style.symbol, m_style.fontSize).width() + 6;
    QSize size(qCeil(width), qCeil(metrics.height()));
    if (m_style.bordered)
        size += QSize(20, 6);
    return size;
}

QSize TintedButton::sizeHint() const {
    return labelSize().grownBy(m_style.padding);
}

// Only records the state and asks for a repaint; paintEvent derives the tint from it.
void TintedButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TintedButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TintedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Pressed wins over hovered. A tint at 0.1 becomes 0.18 when pressed and 0.14 when hovered;
    // the cap keeps stronger tints within the valid range.
    QColor tint = m_style.tint;
    if (isDown())
        tint.setAlphaF(std::min(1.0, tint.alphaF() * 1.8));
    else if (m_hovered)
        tint.setAlphaF(std::min(1.0, tint.alphaF() * 1.4));
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect()), m_style.cornerRadius, m_style.cornerRadius);

    const QSize label = labelSize();
    // Centres symbol and text as one block, however wide the layout makes the button: a 100 × 22
    // label in a 200 × 54 button starts at 50, 16.
    QRectF box(QPointF((width() - label.width()) / 2.0, (height() - label.height()) / 2.0), label);
    if (m_style.bordered) {
        painter.setBrush(QColor(255, 255, 255, isDown() ? 56 : 38));
        painter.drawRoundedRect(box, 5, 5);
        // Takes back the inset labelSize added, leaving the box for the symbol and text alone.
        box.adjust(10, 3, -10, -3);
    }
    qreal x = box.left();
    if (!m_style.symbol.isEmpty()) {
        const QSizeF symbol = platform::symbolSize(m_style.symbol, m_style.fontSize);
        platform::drawSymbol(painter, m_style.symbol,
                             QRectF(QPointF(x, box.center().y() - symbol.height() / 2), symbol), m_style.symbolColour,
                             m_style.fontSize);
        // The same gap of 6 as in labelSize; a larger one here would cut the end of the text.
        x += symbol.width() + 6;
    }
    painter.setFont(font());
    painter.setPen(m_style.textColour);
    painter.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     m_style.text);
}

// The button has no parent yet: the caller owns it until a layout or parent takes it.
TintedButton* makeWideButton(const QString& symbol, platform::SystemColor colour, const QString& text) {
    TintedButton::Style style;
    style.symbol = symbol;
    style.symbolColour = platform::systemColor(colour);
    style.text = text;
    style.textColour = platform::systemColor(platform::SystemColor::label);
    style.tint = withAlpha(colour, 0.1);
    style.cornerRadius = 16;
    style.padding = QMargins(16, 16, 16, 16);
    style.fullWidth = true;
    style.bordered = true;
    return new TintedButton(style);
}

SymbolButton::SymbolButton(const QString& symbol, qreal pixelSize, const QColor& colour, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_pixelSize(pixelSize), m_colour(colour) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

QSize SymbolButton::sizeHint() const {
    // Rounds to the nearest whole size, where TintedButton rounds up.
    return platform::symbolSize(m_symbol, m_pixelSize).toSize();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor colour = m_colour;
    if (isDown())
        colour = colour.darker(140);
    platform::drawSymbol(painter, m_symbol, QRectF(rect()), colour, m_pixelSize);
}

QLabel* makeLink(const QString& text, const QString& url, qreal pixelSize, QWidget* parent) {
    auto* link = new QLabel(parent);
    link->setFont(systemFont(pixelSize, QFont::Normal));
    link->setAlignment(Qt::AlignCenter);
    link->setTextFormat(Qt::RichText);
    link->setText(
        QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: none;\">%3</a>")
            .arg(url.toHtmlEscaped(), platform::systemColor(platform::SystemColor::blue).name(), text.toHtmlEscaped()));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // With this on, the label would open the address itself and not emit linkActivated, which the
    // connection below relies on.
    link->setOpenExternalLinks(false);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("background: transparent;"));
    QObject::connect(link, &QLabel::linkActivated, link, [](const QString& target) { openAddress(target); });
    return link;
}

void openAddress(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

} // namespace orvanta::updates
