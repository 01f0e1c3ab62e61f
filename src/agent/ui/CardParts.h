#pragma once
// The pieces the chat's cards are made of: a rounded surface (a button when the card reacts to clicks) with a
// flat or diagonal fill and an outline, a symbol, and a one-line text shortened with an ellipsis.
#include "agent/ui/ColourGlyphs.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QTextLayout>

#include <memory>

class QLabel;

namespace orvanta::agent::ui {

struct CardLook {
    double radius = 8;
    QColor fill;      // top left
    QColor fillEnd;   // bottom right; invalid: a flat fill
    QColor stroke;
    double strokeWidth = 0;
};

// Draws the look behind its layout. Children that should not take the click are made transparent for the mouse.
class CardSurface : public QAbstractButton {
    Q_OBJECT
  public:
    explicit CardSurface(const CardLook& look = {}, QWidget* parent = nullptr);
    void setLook(const CardLook& look);
    const CardLook& look() const { return m_look; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CardLook m_look;
};

class SymbolView : public QWidget {
    Q_OBJECT
  public:
    SymbolView(const QString& name, double size, const QColor& color, QFont::Weight weight = QFont::Normal,
               QWidget* parent = nullptr);
    void setSymbol(const QString& name, const QColor& color);
    QString name() const { return m_name; }
    QColor color() const { return m_color; }
    // Turned clockwise by `degrees` about its centre.
    void setRotation(double degrees);
    double rotation() const { return m_rotation; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_name;
    double m_size;
    QColor m_color;
    QFont::Weight m_weight;
    double m_rotation = 0;
};

// One line of text from outside (a command, a path, a host): every character that would not show itself is
// drawn as its mark, in the marks' style, a line feed too, and the line runs left to right in the order of its
// characters, as a card's command block shows it; a text wider than the room is shortened with an ellipsis
// (`mode`), never inside a mark. A character with more than a few combining marks shows them as one counted mark
// ("a◌́ ×5000"), colour emoji come from the glyph cache (ColourGlyphs), and of a long text only the ends the mode
// can show are laid out: a text of any length costs what a short one costs.
class ElidedText : public QWidget {
    Q_OBJECT
  public:
    // UTF-16 units laid out of each end that shows, at most: wider than any card, in the narrowest characters.
    static constexpr qsizetype keptLength = 500;

    ElidedText(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode,
               QWidget* parent = nullptr);
    void setText(const QString& text);
    // The whole text, on one line.
    QString text() const;
    void setColor(const QColor& color);
    // The text as drawn at the current width (marks as their text, emoji as themselves).
    QString shownText() const;
    // The line as drawn at the current width: its text runs between the marks that keep it in order, marks and
    // the stand-ins of emoji have formats of their own.
    const QTextLayout& shownLayout() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // A line as laid out: its text (between the marks that keep it in order) and the formats of its marks and
    // emoji.
    struct Line {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        ColourGlyphs::StandIns standIns;
    };
    void layOutWhole();
    Line cut(qsizetype headEnd, qsizetype tailStart) const;

    QString m_text; // as given
    QFont m_font;
    QColor m_color;
    Qt::TextElideMode m_mode;
    // What is laid out of the text, where it may be cut, and its width.
    Line m_whole;
    std::unique_ptr<QTextLayout> m_wholeLayout;
    QList<qsizetype> m_cuts;
    double m_advance = 0;
    // The shortened line, laid out once for the width it was made for (a card repaints often, e.g. as it scrolls).
    mutable std::unique_ptr<QTextLayout> m_shown;
    mutable QString m_shownText;
    mutable ColourGlyphs::StandIns m_shownStandIns;
    mutable int m_shownWidth = -1;
};

// A plain-text label (never read as rich text) in a font and colour, wrapping when `wrap`.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent = nullptr);
void setTextColor(QLabel* label, const QColor& color);

// Line breaks and tabs drawn as blanks, for texts shown on one line.
QString singleLine(QString text);

} // namespace orvanta::agent::ui
