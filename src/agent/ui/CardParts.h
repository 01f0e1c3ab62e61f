#pragma once
// The pieces the chat's cards are made of: a rounded surface (a button when the card reacts to clicks) with a
// flat or diagonal fill and an outline, a symbol, outside text as a card lays it out, and a one-line text
// shortened with an ellipsis.
#include "agent/AgentText.h"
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
    // Its height follows its width, as the wrapping text it holds does: a button's own size policy would keep the
    // height of its size hint, which is worked out at another width.
    void setHeightFollowsWidth();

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

// Text from outside as a card lays it out for a QTextLayout: its characters, the mark of each hidden one (see
// text::ShownPart) in the marks' format, each colour emoji as its stand-in (see ColourGlyphs), its lines ended by a
// line separator and, in a text that keeps its lines in order, each line between the marks that keep it in order
// (so right-to-left letters cannot move the characters around them). It knows where a line may be cut for an
// ellipsis (between characters, before or after a mark, never inside one; a run of folded marks between its marks)
// and reads back as the text it shows.
class ShownText {
  public:
    ShownText(const ColourGlyphs& glyphs, bool inOrder);

    // Adds a part to the current line (opening it when none is open).
    void append(const text::ShownPart& part);
    // Ends the current line (an empty one when none is open); what follows goes on a line of its own.
    void breakLine();
    // Ends the current line, if one is open.
    void close();

    const QString& text() const { return m_text; }
    // Whether a line may be cut for an ellipsis before `at` (the end is such a place too).
    bool cutsAt(qsizetype at) const {
        return at == m_text.size() || (at >= 0 && at < m_cuts.size() && m_cuts.at(at));
    }
    // Where the line that holds `at` ends: its line separator, the text's end, or, in order, its closing mark.
    qsizetype lineStop(qsizetype at) const;

    // The text up to `headEnd`, an ellipsis, then the text from `tailStart` to `tailEnd` (its end when -1).
    ShownText cut(qsizetype headEnd, qsizetype tailStart, qsizetype tailEnd = -1) const;
    // The characters from `from` to `to` as a line of their own.
    ShownText line(qsizetype from, qsizetype to) const;
    // The characters from `from` to `to` as they read: emoji as themselves, line separators as line feeds, without
    // the marks that keep lines in order.
    QString readable(qsizetype from = 0, qsizetype to = -1) const;

    // A layout of the text in `font`, with its formats, not laid out yet.
    std::unique_ptr<QTextLayout> layout(const QFont& font) const;
    // Draws the emoji over their stand-ins in `layout` (of this text) drawn at `position`.
    void drawEmoji(QPainter& painter, const QTextLayout& layout, const QPointF& position) const;

  private:
    void open();
    void addFormat(qsizetype at, qsizetype length, const QTextCharFormat& format);
    // Adds the characters from `from` to `to` of `source` with their formats, stand-ins and cuts.
    void appendRange(const ShownText& source, qsizetype from, qsizetype to);
    void appendEllipsis();

    const ColourGlyphs* m_glyphs;
    bool m_inOrder;
    bool m_open = false;
    QString m_text;
    QList<QTextLayout::FormatRange> m_formats;
    ColourGlyphs::StandIns m_standIns;
    QList<bool> m_cuts; // per position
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
    void layOutWhole();

    QString m_text; // as given
    QFont m_font;
    QColor m_color;
    Qt::TextElideMode m_mode;
    // What is laid out of the text, where it may be cut, and its width.
    ShownText m_whole;
    std::unique_ptr<QTextLayout> m_wholeLayout;
    QList<qsizetype> m_cuts;
    double m_advance = 0;
    // The shortened line, laid out once for the width it was made for (a card repaints often, e.g. as it scrolls).
    mutable ShownText m_shownLine;
    mutable std::unique_ptr<QTextLayout> m_shown;
    mutable int m_shownWidth = -1;
};

// A plain-text label (never read as rich text) in a font and colour, wrapping when `wrap`.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent = nullptr);
void setTextColor(QLabel* label, const QColor& color);

// Line breaks and tabs drawn as blanks, for texts shown on one line.
QString singleLine(QString text);

} // namespace orvanta::agent::ui
