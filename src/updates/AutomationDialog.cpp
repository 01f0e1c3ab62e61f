/*
 * Builds the dialog that explains how to get music control working, with tutorial pictures that a
 * click enlarges in an overlay. A thumbnail click goes through setShowingImageDialog(), which
 * records the name and starts the overlay's animation; the overlay reports back with closed(),
 * which clears the name. The view knows just two callbacks: AutomationDialog supplies them and
 * hides the panel before it runs the restart or exit action. Where DialogOwner builds no panel,
 * the view is not created either and showing does nothing.
 */
#include "updates/AutomationDialog.h"

#include "platform/Relaunch.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "updates/DialogWidgets.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cstdlib>

namespace orvanta::updates {
namespace {

using platform::SystemColor;
using platform::systemColor;

// Each name serves as the resource to look up, the thumbnail's object name and the value of
// showingImageDialog().
constexpr auto tutorialImage1 = "Automation-Permission-Tutorial-1";
constexpr auto tutorialImage2 = "Automation-Permission-Tutorial-2";
constexpr qreal closeButtonSize = 24 * platform::symbolScale;

// "1." in bold blue, then the step's text.
QLabel* stepRow(int number, const QString& text) {
    auto* row = new QLabel;
    QFont font = row->font();
    font.setPixelSize(12);
    row->setFont(font);
    row->setWordWrap(true);
    row->setTextFormat(Qt::RichText);
    row->setStyleSheet(
        QStringLiteral("background: transparent; color: %1;").arg(systemColor(SystemColor::label).name()));
    // The step's text goes in last, so a "%1" inside it is not taken for a place marker, and it is
    // escaped because the label parses rich text.
    row->setText(QStringLiteral("<b style=\"color: %1;\">%2.</b>&nbsp;&nbsp;%3")
                     .arg(systemColor(SystemColor::blue).name())
                     .arg(number)
                     .arg(text.toHtmlEscaped()));
    return row;
}

// A tutorial screenshot, 60 pt high; a click enlarges it.
class Thumbnail : public QAbstractButton {
  public:
    Thumbnail(const QPixmap& image, QWidget* parent = nullptr) : QAbstractButton(parent), m_image(image) {
        setToolTip(QStringLiteral("Click to enlarge"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // The width follows the picture's proportions: 1200 x 800 gives 90 x 60. A pixmap without
        // height counts as square, which avoids a division by zero.
        const qreal ratio = m_image.height() > 0 ? qreal(m_image.width()) / m_image.height() : 1.0;
        setFixedSize(qMax(1, qRound(60 * ratio)), 60);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        painter.setClipPath(clip);
        painter.drawPixmap(rect(), m_image);
        painter.setClipping(false);
        painter.setPen(QPen(withAlpha(SystemColor::blue, 0.3), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inwards, so that the 1-pixel outline falls on whole pixels and is not cut
        // off at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

  private:
    QPixmap m_image;
};

// A gap with a fixed height of 8 pixels. The column adds its spacing of 2 on either side, so the
// items around it stand 12 pixels apart.
QWidget* flexibleSpace() {
    auto* space = new QWidget;
    space->setFixedHeight(8);
    return space;
}

} // namespace

ImageOverlay::ImageOverlay(QWidget* parent) : QWidget(parent) {
    m_animation.setDuration(300);
    m_animation.setEasingCurve(QEasingCurve(QEasingCurve::InOutCubic));
    connect(&m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Both directions end here, but only the fade-out has an end value of 0; after growing, the
    // overlay stays visible.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_animation.endValue().toDouble() == 0.0)
            hide();
    });
    hide();
}

void ImageOverlay::present(const QPixmap& image) {
    if (image.isNull())
        return close();
    m_image = image;
    setGeometry(parentWidget()->rect());
    show();
    raise();
    m_animation.stop();
    // Just above zero, because paintEvent() draws nothing at 0 or below.
    m_animation.setStartValue(0.00001);
    m_animation.setEndValue(1.0);
    m_animation.start();
}

void ImageOverlay::close() {
    if (!isVisible())
        return;
    // Starts from the value reached so far, so closing at 0.4 while the picture still grows
    // shrinks it from 0.4 instead of jumping to full size.
    const double from = m_animation.currentValue().isValid() ? m_animation.currentValue().toDouble() : 1.0;
    m_animation.stop();
    m_animation.setStartValue(from);
    m_animation.setEndValue(0.0);
    m_animation.start();
    // Sent when the fade-out starts, not when it ends: the widget stays visible until the
    // animation has finished.
    emit closed();
}

QRectF ImageOverlay::imageRect() const {
    if (m_image.isNull())
        return {};
    // The picture is scaled up or down to fit 500 x 600, or less in a small widget, which keeps 20
    // pixels and the close button's height free. In a widget 600 wide and 800 high, a 1000 x 500
    // picture becomes 500 x 250 with its left edge at 50.
    const QSizeF bounds(std::min(500.0, width() - 20.0), std::min(600.0, height() - closeButtonSize - 20.0));
    const QSizeF fitted = QSizeF(m_image.deviceIndependentSize()).scaled(bounds, Qt::KeepAspectRatio);
    const qreal top = (height() - fitted.height() - closeButtonSize) / 2;
    return QRectF(QPointF((width() - fitted.width()) / 2, top), fitted);
}

QRectF ImageOverlay::closeButtonRect() const {
    const QRectF image = imageRect();
    // The button hangs directly below the picture, centred on it, and imageRect() has already kept
    // this height free.
    return QRectF(QPointF(image.center().x() - closeButtonSize / 2, image.bottom()),
                  QSizeF(closeButtonSize, closeButtonSize));
}

void ImageOverlay::paintEvent(QPaintEvent*) {
    // A finished animation keeps its last value, so an open overlay goes on painting at 1.0.
    const double progress = m_animation.state() == QAbstractAnimation::Running || m_animation.currentValue().isValid()
                                ? m_animation.currentValue().toDouble()
                                : 1.0;
    if (progress <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(progress);
    const QRectF image = imageRect();
    const QRectF close = closeButtonRect();
    const QPointF centre = image.united(close).center();
    // Scales about the common centre of picture and button: at 0.5, a point 100 pixels from it is
    // drawn 50 pixels away. The hit tests keep using the full-size rectangles during the
    // animation.
    painter.translate(centre);
    painter.scale(progress, progress);
    painter.translate(-centre);

    // The shadow, then the image clipped to its rounded corners.
    for (int ring = 10; ring >= 1; ring -= 2) {
        painter.setPen(Qt::NoPen);
        // The five rings overlap, so the faint black builds up from about 5 % at the rim to about
        // 21 % where all of them cover each other.
        painter.setBrush(QColor(0, 0, 0, 12));
        painter.drawRoundedRect(image.adjusted(-ring, -ring, ring, ring).translated(0, 5), 12 + ring, 12 + ring);
    }
    QPainterPath clip;
    clip.addRoundedRect(image, 12, 12);
    painter.save();
    painter.setClipPath(clip);
    // The source rectangle counts the pixmap's real pixels, whereas imageRect() works from its
    // device-independent size.
    painter.drawPixmap(image, m_image, QRectF(m_image.rect()));
    painter.restore();

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawEllipse(close);
    platform::drawSymbol(painter, QStringLiteral("xmark.circle.fill"), close, Qt::white, 24);
}

void ImageOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // The image itself takes the click and does nothing; everywhere else, the close button included, closes.
    if (!imageRect().contains(event->position()) || closeButtonRect().contains(event->position()))
        close();
}

AutomationPermissionView::AutomationPermissionView(std::function<void()> onRestart, std::function<void()> onCancel,
                                                   const QString& imageDirectory, QWidget* parent)
    : QWidget(parent), m_imageDirectory(imageDirectory), m_card(new DialogCard(12)) {
    const QColor primary = systemColor(SystemColor::label);
    QVBoxLayout* stack = m_card->stack();
    stack->addWidget(makeSymbol(QStringLiteral("music.note.list"), 60, systemColor(SystemColor::blue)), 0,
                     Qt::AlignHCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(
        makeText(QStringLiteral("Automation Permissions Required"), titleFontSize, QFont::Bold, primary, 6));
    column->addWidget(flexibleSpace());
    column->addWidget(
        makeText(QStringLiteral("Orvanta needs automation permissions to control MPD. Please follow these steps:"), 13,
                 QFont::Normal, primary, 5));
    column->addWidget(flexibleSpace());

    auto* steps = new QFrame;
    steps->setObjectName(QStringLiteral("steps"));
    // The object name keeps the rule off the step labels, since QLabel is itself a QFrame and
    // would match a plain QFrame selector. HexArgb is needed to keep the tint's alpha, which
    // name() drops by default.
    steps->setStyleSheet(QStringLiteral("QFrame#steps { background: %1; border-radius: 16px; }")
                             .arg(withAlpha(SystemColor::blue, 0.1).name(QColor::HexArgb)));
    auto* rows = new QVBoxLayout(steps);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);
    const auto addImage = [&](const char* name) {
        const QPixmap image = imageResource(QString::fromLatin1(name), m_imageDirectory);
        if (image.isNull())
            return;
        auto* thumbnail = new Thumbnail(image);
        thumbnail->setObjectName(QString::fromLatin1(name));
        // The handler keeps the bare pointer, so `name` must outlive the view; the string literals
        // passed below do.
        connect(thumbnail, &QAbstractButton::clicked, this,
                [this, name] { setShowingImageDialog(QString::fromLatin1(name)); });
        rows->addWidget(thumbnail, 0, Qt::AlignLeft);
    };
    rows->addWidget(stepRow(1, QStringLiteral("Start MPD")));
    rows->addWidget(stepRow(2, QStringLiteral("Set MPD_HOST (password@host) if MPD asks for a password")));
    addImage(tutorialImage1);
    rows->addWidget(stepRow(3, QStringLiteral("Restart Orvanta")));
    addImage(tutorialImage2);
    column->addWidget(steps);
    column->addWidget(flexibleSpace());

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    TintedButton::Style cancelStyle;
    cancelStyle.text = QStringLiteral("Cancel");
    cancelStyle.weight = QFont::Normal;
    cancelStyle.textColour = primary;
    cancelStyle.tint = withAlpha(SystemColor::gray, 0.2);
    cancelStyle.padding = QMargins(0, 8, 0, 8);
    cancelStyle.fullWidth = true;
    auto* cancel = new TintedButton(cancelStyle);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Copied from the cancel style so that both buttons share padding and full width; with equal
    // stretch they also split the row evenly.
    TintedButton::Style restartStyle = cancelStyle;
    restartStyle.text = QStringLiteral("Restart App");
    restartStyle.weight = QFont::Bold;
    restartStyle.textColour = Qt::white;
    restartStyle.tint = systemColor(SystemColor::blue);
    auto* restart = new TintedButton(restartStyle);
    restart->setObjectName(QStringLiteral("restart"));
    connect(cancel, &QAbstractButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    });
    connect(restart, &QAbstractButton::clicked, this, [onRestart = std::move(onRestart)] {
        if (onRestart)
            onRestart();
    });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(restart, 1);
    column->addLayout(buttons);
    column->addWidget(flexibleSpace());
    column->addWidget(makeText(QStringLiteral("After enabling automation permissions, restart Orvanta to continue."),
                               11, QFont::Normal, systemColor(SystemColor::secondaryLabel)));
    stack->addLayout(column);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(m_card);
    layout->addStretch();

    // Created after the card and outside the layout, so it lies above the card and covers the
    // whole view.
    m_overlay = new ImageOverlay(this);
    connect(m_overlay, &ImageOverlay::closed, this, [this] { m_showingImageDialog.reset(); });
}

void AutomationPermissionView::setShowingImageDialog(const std::optional<QString>& name) {
    if (name == m_showingImageDialog)
        return;
    const QPixmap image = name ? imageResource(*name, m_imageDirectory) : QPixmap();
    // A name whose picture cannot be found counts as none, which closes the overlay. The name is
    // stored before close() runs, because closed() resets it.
    m_showingImageDialog = image.isNull() ? std::nullopt : name;
    if (m_showingImageDialog)
        m_overlay->present(image);
    else
        m_overlay->close();
}

void AutomationPermissionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the overlay, so it has to follow the view's size by hand.
    m_overlay->setGeometry(rect());
}

AutomationDialog::AutomationDialog(Actions actions, const QString& imageDirectory) : m_actions(std::move(actions)) {
    // Empty actions get their defaults before the view is built; the buttons read m_actions at the
    // time of the click, through `this`.
    if (!m_actions.restart)
        m_actions.restart = [] { platform::restartApp(); };
    if (!m_actions.exitNow)
        m_actions.exitNow = [] { std::_Exit(0); };
    const QString images = imageDirectory.isEmpty() ? imageResourceDirectory() : imageDirectory;
    build([] { return std::make_unique<AutomationPanel>(); },
          [this, images] {
              return new AutomationPermissionView(
                  [this] {
                      dismiss();
                      m_actions.restart();
                  },
                  [this] {
                      // Hidden first, because the default exit action does not return.
                      dismiss();
                      m_actions.exitNow();
                  },
                  images);
          });
}

void AutomationDialog::showAndActivate() {
    show();
    // Comes after show(), since makeKey() does nothing until the panel has a native window.
    if (panel())
        panel()->makeKey();
}

AutomationDialog& automationDialog() {
    // Never deleted, so no widget is destroyed during static destruction, when the QApplication
    // may be gone. The first call builds widgets and therefore needs a running QApplication
    // object.
    static AutomationDialog* dialog = new AutomationDialog;
    return *dialog;
}

} // namespace orvanta::updates
