#pragma once
// Pieces the dialog views share: texts in the system font, symbols, the application icon and the tinted
// buttons.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QPixmap>

#include "platform/SystemColors.h"

#include <functional>

namespace orvanta::updates {

// macOS text styles in pixels.
inline constexpr qreal titleFontSize = 22;

// A system colour at `alpha` opacity (the tints behind buttons and boxes).
QColor withAlpha(platform::SystemColor colour, qreal alpha);

// A text label in the system font at `pixelSize`; `lineSpacing` adds that many pixels between wrapped lines.
QLabel* makeText(const QString& text, qreal pixelSize, QFont::Weight weight, const QColor& colour,
                 qreal lineSpacing = 0, QWidget* parent = nullptr);
// A symbol drawn at the size text of `pixelSize` would give it.
QLabel* makeSymbol(const QString& name, qreal pixelSize, const QColor& colour, QFont::Weight weight = QFont::Normal,
                   QWidget* parent = nullptr);

// The folder of the application's image resources (<installed folder>/share/orvanta/images).
QString imageResourceDirectory();
// The image resource `name` (a PNG) from `directory`; a null pixmap when it is missing.
QPixmap imageResource(const QString& name, const QString& directory = imageResourceDirectory());

// The application icon in a 75 × 75 pt frame: the image resource "AppIcon" when installed, else the product mark.
QLabel* makeAppIcon(QWidget* parent = nullptr);

// A button drawn as a label (an optional symbol, then a text) on a tinted rounded background.
class TintedButton : public QAbstractButton {
    Q_OBJECT
  public:
    struct Style {
        QString symbol;
        QColor symbolColour;
        QString text;
        qreal fontSize = 13;
        QFont::Weight weight = QFont::Bold;
        QColor textColour;
        QColor tint; // the background
        qreal cornerRadius = 8;
        QMargins padding; // around the label
        bool fullWidth = false;
        // The label sits on the platform's bordered default button inside the tinted box.
        bool bordered = false;
    };

    explicit TintedButton(Style style, QWidget* parent = nullptr);
    const Style& style() const { return m_style; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QFont font() const;
    QSize labelSize() const;

    Style m_style;
    bool m_hovered = false;
};

// The dialogs' full-width action: a bold label with a coloured symbol on the bordered default button, inside a box
// tinted with that colour at 10 %, 16 pt rounded.
TintedButton* makeWideButton(const QString& symbol, platform::SystemColor colour, const QString& text);

// A button drawing a symbol alone (the About window's close button).
class SymbolButton : public QAbstractButton {
    Q_OBJECT
  public:
    SymbolButton(const QString& symbol, qreal pixelSize, const QColor& colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_symbol;
    qreal m_pixelSize;
    QColor m_colour;
};

// A link: blue text that opens `url` when clicked, with the pointing-hand cursor.
QLabel* makeLink(const QString& text, const QString& url, qreal pixelSize, QWidget* parent = nullptr);

// Opens an address with the desktop's default handler (browser, mail application).
void openAddress(const QString& url);

} // namespace orvanta::updates
