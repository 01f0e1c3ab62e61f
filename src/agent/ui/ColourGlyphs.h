#pragma once
// Colour emoji in the chat's texts, drawn without holding the main thread. Qt 6.4 measures a glyph of a colour
// bitmap font (Noto Color Emoji) by decoding its picture, again at every layout: a card of a few hundred emoji
// took a quarter of a second, one of 20,000 seconds. So where a card lays out text, each emoji (a character its
// font lacks and the colour font has, with the skin tones on it, or a flag's two letters) stands as one plain
// character of its font, invisible and as wide as the emoji, which costs what any character costs; the emoji is
// drawn over it from Qt's glyph cache (each distinct one decoded once) after the text. Its width is the colour
// font's at that size, measured once.
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <QTextCharFormat>

#include <utility>

class QPainter;
class QTextLayout;
class QTextLine;

namespace orvanta::agent::ui {

class ColourGlyphs {
  public:
    // The character an emoji stands as in laid-out text: in every font, and no blank (a line of them wraps).
    static constexpr char16_t standIn = 0x00B7;
    // Stand-ins of a laid-out line: where each is, and its emoji.
    using StandIns = QList<std::pair<int, QString>>;

    // For texts in `font` (its family and pixel size); kept for the application's life.
    static const ColourGlyphs& forFont(const QFont& font);

    // Whether the system has a colour font to draw from.
    bool isAvailable() const { return m_colour.isValid(); }
    // UTF-16 units of the emoji that starts at `at` (0 when the character there is none).
    qsizetype emojiAt(QStringView text, qsizetype at) const;
    // `format` made the format of `emoji`'s stand-in: nothing of it drawn, as wide as the emoji. Stand-ins of
    // emoji of one character share one format, so that a line of them is laid out in few pieces.
    QTextCharFormat standInFormat(const QString& emoji, QTextCharFormat format) const;
    // Draws `emoji` with its left end at `x` on the baseline `y`.
    void draw(QPainter& painter, double x, double y, const QString& emoji) const;
    // Draws the emoji of `standIns` in `layout` (drawn at `position`), over it.
    void drawOver(QPainter& painter, const QTextLayout& layout, const QPointF& position, const StandIns& standIns) const;
    // The left edge of the character at `at` of `line`, whichever way it runs: where its emoji is drawn.
    static double leftOf(const QTextLine& line, int at);

  private:
    explicit ColourGlyphs(const QFont& font);
    struct Glyphs {
        QList<quint32> indexes;
        QList<QPointF> positions;
        double advance = 0;
    };
    const Glyphs& glyphsOf(const QString& emoji) const;
    bool isEmoji(char32_t c) const;
    bool startsEmoji(char32_t c) const;

    QFont m_font;
    QRawFont m_text;   // the font itself: what it has is drawn as text
    QRawFont m_colour; // the colour font at the same size
    QFont m_colourFont;
    double m_standInAdvance = 0;
    mutable double m_box = -1; // every emoji of one character is as wide as the first one measured
    mutable QHash<char32_t, bool> m_isEmoji;
    mutable QHash<QString, Glyphs> m_glyphs;
};

} // namespace orvanta::agent::ui
