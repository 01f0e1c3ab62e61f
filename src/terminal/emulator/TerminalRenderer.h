// Draws terminal rows with QPainter: backgrounds in runs of equal colour, glyphs placed on their
// cells with fixed advances and drawn in batches per font style and colour, blanks never drawn
// as text, decorations (underline, strike, link) as plain rectangles.
#pragma once

#include "terminal/emulator/TerminalLine.h"
#include "terminal/emulator/TerminalPalette.h"

#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QString>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

class QPainter;

namespace orvanta::terminal::emulator {

class TerminalScreen;

class TerminalRenderer {
  public:
    enum class CursorStyle { block, underline, bar, hollow };

    TerminalRenderer();
    ~TerminalRenderer();

    void setFont(const QFont& font);
    const QFont& font() const { return m_variants[0].font; }
    void setPalette(const TerminalPalette& palette);
    const ResolvedPalette& palette() const { return m_palette; }

    qreal cellWidth() const { return m_cellWidth; }
    qreal cellHeight() const { return m_cellHeight; }
    qreal ascent() const { return m_ascent; }

    // One frame: begin, then per row the background pass and the text pass, then finish.
    // `screen` resolves combined characters; `reverseVideo` swaps the default colours.
    void begin(const TerminalScreen* screen, bool reverseVideo);
    // Backgrounds of non-default colour and the selected columns [selectionStart, selectionEnd).
    void paintBackground(QPainter& painter, const TerminalLine* line, qreal top, int columns, int selectionStart,
                         int selectionEnd) const;
    void addText(const TerminalLine* line, qreal top, int columns);
    void finish(QPainter& painter);

    void paintCursor(QPainter& painter, const Cell* cell, QRectF cellRect, CursorStyle style, QColor color);

  private:
    struct Variant {
        QFont font;
        QRawFont raw;
        std::vector<uint32_t> bmpGlyphs; // code point -> glyph + 1, 0 = not looked up
        std::unordered_map<char32_t, uint32_t> otherGlyphs;
    };
    struct GlyphBatch {
        int variant;
        QRgb color;
        std::vector<quint32> glyphs;
        std::vector<QPointF> positions;
    };
    struct FallbackText {
        QPointF baseline;
        QString text;
        int variant;
        QRgb color;
    };
    struct Rule {
        QRectF rect;
        QRgb color;
    };

    uint32_t glyphFor(Variant& v, char32_t c);
    void effectiveColors(const Cell& cell, QRgb& fg, QRgb& bg, bool& bgIsDefault) const;
    GlyphBatch& batchFor(int variant, QRgb color);

    std::array<Variant, 4> m_variants; // regular, bold, italic, bold italic
    ResolvedPalette m_palette;
    qreal m_cellWidth = 8;
    qreal m_cellHeight = 16;
    qreal m_ascent = 12;
    qreal m_lineWidth = 1;
    qreal m_underlineOffset = 2;

    const TerminalScreen* m_screen = nullptr;
    bool m_reverseVideo = false;
    std::vector<GlyphBatch> m_batches;
    std::vector<FallbackText> m_fallbacks;
    std::vector<Rule> m_rules;
};

} // namespace orvanta::terminal::emulator
