/*
 * Paints a frame of terminal rows in two stages. Backgrounds go straight to the painter, while
 * addText only collects glyph batches, fallback texts and rules, which finish draws together and
 * then drops. Text therefore lies over the backgrounds of neighbouring rows too, provided those
 * are painted before finish. The screen pointer and reverse flag given to begin stay in force
 * afterwards, and paintCursor relies on them. The font must not change between addText and finish,
 * because collected glyph indexes belong to the raw fonts they were looked up in.
 */
#include "terminal/emulator/TerminalRenderer.h"

#include "terminal/emulator/TerminalScreen.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>

#include <cmath>

namespace orvanta::terminal::emulator {

namespace {
constexpr uint32_t missingGlyph = 0xffffffffu;

// Index into m_variants: bold adds 1 and italic 2, so bold italic is 3. setFont fills the array by
// the same bits, and the two must agree.
int variantOf(uint16_t attrs) {
    return ((attrs & attrBold) ? 1 : 0) | ((attrs & attrItalic) ? 2 : 0);
}
} // namespace

TerminalRenderer::TerminalRenderer() {
    setFont(QFont(QStringLiteral("monospace")));
}

TerminalRenderer::~TerminalRenderer() = default;

void TerminalRenderer::setFont(const QFont& font) {
    for (int i = 0; i < 4; ++i) {
        Variant& v = m_variants[size_t(i)];
        v.font = font;
        v.font.setBold(i & 1);
        v.font.setItalic(i & 2);
        v.font.setKerning(false);
        v.raw = QRawFont::fromFont(v.font);
        // Glyph indexes mean something only within one raw font, so both caches start over. The
        // table has a slot for each code point below 0x10000, which lets glyphFor index it
        // directly.
        v.bmpGlyphs.assign(0x10000, 0);
        v.otherGlyphs.clear();
    }
    const QFontMetricsF fm(m_variants[0].font);
    // The regular variant's metrics serve all four styles, so bold and italic text stays on the
    // same grid. Sizes are whole numbers so that neighbouring cells share exact edges: an advance
    // of 8.4 gives 8.
    m_cellWidth = std::max(1.0, std::round(fm.horizontalAdvance(QLatin1Char('M'))));
    m_ascent = std::round(fm.ascent());
    m_cellHeight = std::max(1.0, std::ceil(fm.ascent() + fm.descent()));
    m_lineWidth = std::max(1.0, std::round(fm.lineWidth()));
    m_underlineOffset = std::clamp(std::round(fm.underlinePos()), 1.0, m_cellHeight - m_ascent - m_lineWidth);
}

void TerminalRenderer::setPalette(const TerminalPalette& palette) {
    m_palette = ResolvedPalette(palette);
}

uint32_t TerminalRenderer::glyphFor(Variant& v, char32_t c) {
    uint32_t* slot = nullptr;
    if (c < 0x10000) {
        slot = &v.bmpGlyphs[c];
        if (*slot)
            return *slot - 1;
    } else if (auto it = v.otherGlyphs.find(c); it != v.otherGlyphs.end()) {
        // The map holds the glyph itself, without the offset of 1, since a key being present
        // already says it was looked up; missingGlyph is stored here as well.
        return it->second;
    }
    QChar chars[2];
    int n = 1;
    if (QChar::requiresSurrogates(c)) {
        chars[0] = QChar::highSurrogate(c);
        chars[1] = QChar::lowSurrogate(c);
        n = 2;
    } else {
        chars[0] = QChar(char16_t(c));
    }
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    uint32_t glyph = missingGlyph;
    // Only a single nonzero glyph counts. Glyph 0 is the font's placeholder for characters it
    // lacks, so it is treated as missing and addText falls back to drawText.
    if (v.raw.isValid() && v.raw.glyphIndexesForChars(chars, n, glyphs, &count) && count == 1 && glyphs[0] != 0)
        glyph = glyphs[0];
    if (slot)
        *slot = glyph + 1;
    else
        v.otherGlyphs.emplace(c, glyph);
    return glyph;
}

void TerminalRenderer::effectiveColors(const Cell& cell, QRgb& fg, QRgb& bg, bool& bgIsDefault) const {
    fg = m_palette.foreground(cell.fg);
    bgIsDefault = CellColor::isDefault(cell.bg);
    bg = m_palette.background(cell.bg);
    // The two kinds of reverse cancel out: a reversed cell on a reversed screen gets its normal
    // colours.
    if (m_reverseVideo != bool(cell.attrs & attrReverse)) {
        // This colour is about to become the text colour, so a transparent palette background is
        // made opaque; otherwise the text would vanish.
        const QRgb opaqueBg = bgIsDefault ? (m_palette.palette().background.rgb() | 0xff000000u) : bg;
        bg = fg;
        fg = opaqueBg;
        // The background is now the former text colour and has to be painted, even where the cell
        // asked for the default.
        bgIsDefault = false;
    }
}

void TerminalRenderer::begin(const TerminalScreen* screen, bool reverseVideo) {
    m_screen = screen;
    m_reverseVideo = reverseVideo;
    m_batches.clear();
    m_fallbacks.clear();
    m_rules.clear();
}

void TerminalRenderer::paintBackground(QPainter& painter, const TerminalLine* line, qreal top, int columns,
                                       int selectionStart, int selectionEnd) const {
    if (line) {
        const int n = std::min(columns, int(line->cells.size()));
        int runStart = -1;
        QRgb runColor = 0;
        // Paints the open run up to, but not including, column `end`, and does nothing when no run
        // is open. Equal colours in columns 3 to 6 are closed at 7 and give one rectangle four
        // cells wide.
        auto closeRun = [&](int end) {
            if (runStart >= 0)
                painter.fillRect(QRectF(runStart * m_cellWidth, top, (end - runStart) * m_cellWidth, m_cellHeight),
                                 QColor::fromRgba(runColor));
            runStart = -1;
        };
        for (int col = 0; col < n; ++col) {
            QRgb fg, bg;
            bool isDefault;
            effectiveColors(line->cells[size_t(col)], fg, bg, isDefault);
            // Default cells end the run and stay unpainted, so whatever is already beneath them
            // shows.
            if (isDefault) {
                closeRun(col);
                continue;
            }
            if (runStart >= 0 && bg != runColor)
                closeRun(col);
            if (runStart < 0) {
                runStart = col;
                runColor = bg;
            }
        }
        closeRun(n);
    }
    // Comes after the cell backgrounds so that a translucent selection colour tints them, and
    // outside the line test so that a row without a line still shows its selection.
    if (selectionStart >= 0 && selectionEnd > selectionStart)
        painter.fillRect(
            QRectF(selectionStart * m_cellWidth, top, (selectionEnd - selectionStart) * m_cellWidth, m_cellHeight),
            m_palette.palette().selectionBackground);
}

TerminalRenderer::GlyphBatch& TerminalRenderer::batchFor(int variant, QRgb color) {
    // The reference returned is good only until the next push_back, which may move the batches;
    // addText replaces its pointer after each call here.
    for (auto it = m_batches.rbegin(); it != m_batches.rend(); ++it) {
        if (it->variant == variant && it->color == color)
            return *it;
    }
    m_batches.push_back({variant, color, {}, {}});
    return m_batches.back();
}

void TerminalRenderer::addText(const TerminalLine* line, qreal top, int columns) {
    if (!line)
        return;
    const qreal baseline = top + m_ascent;
    const int n = std::min(columns, int(line->cells.size()));
    GlyphBatch* batch = nullptr;
    for (int col = 0; col < n; ++col) {
        const Cell& cell = line->cells[size_t(col)];
        // The head cell already accounts for both columns of a wide character.
        if (cell.attrs & attrWideTail)
            continue;
        QRgb fg, bg;
        bool bgDefault;
        effectiveColors(cell, fg, bg, bgDefault);
        const qreal x = col * m_cellWidth;
        const qreal width = (cell.attrs & attrWide ? 2 : 1) * m_cellWidth;
        constexpr uint16_t ruled = attrUnderline | attrDoubleUnderline | attrCurlyUnderline | attrStrike;
        // Handled before the blank test below, so underlined or struck spaces still get their
        // lines.
        if ((cell.attrs & ruled) || cell.link) {
            const qreal underlineY = baseline + m_underlineOffset;
            if (cell.attrs & (attrUnderline | attrCurlyUnderline))
                m_rules.push_back({QRectF(x, underlineY, width, m_lineWidth), fg});
            if (cell.attrs & attrDoubleUnderline) {
                m_rules.push_back({QRectF(x, underlineY - m_lineWidth, width, m_lineWidth), fg});
                m_rules.push_back({QRectF(x, underlineY + m_lineWidth, width, m_lineWidth), fg});
            }
            if (cell.attrs & attrStrike)
                m_rules.push_back({QRectF(x, top + std::round(m_cellHeight / 2), width, m_lineWidth), fg});
            if (cell.link && !(cell.attrs & attrUnderline)) {
                // Links: a light dashed underline.
                const QRgb faint = (fg & 0x00ffffffu) | 0x90000000u;
                const qreal dash = std::max(1.0, std::round(m_cellWidth / 3));
                // A cell 8 wide has dashes of 3: one at 0 and one at 6, the latter cut to 2 so it
                // stays inside the cell.
                for (qreal dx = 0; dx < width; dx += 2 * dash)
                    m_rules.push_back({QRectF(x + dx, underlineY, std::min(dash, width - dx), m_lineWidth), faint});
            }
        }
        const char32_t ch = cell.ch;
        if (ch == 0 || ch == U' ')
            continue;
        const int variant = variantOf(cell.attrs);
        // With the flag set, the low bits are a table index and not a code point, so they must not
        // reach glyphFor.
        if (!(ch & combinedFlag)) {
            const uint32_t glyph = glyphFor(m_variants[size_t(variant)], ch);
            if (glyph != missingGlyph) {
                // Neighbouring cells of equal style reuse the last batch without a search.
                if (!batch || batch->variant != variant || batch->color != fg)
                    batch = &batchFor(variant, fg);
                batch->glyphs.push_back(glyph);
                batch->positions.emplace_back(x, baseline);
                continue;
            }
        }
        // Not in the font, or a character with combining marks: let Qt find a font and shape it.
        if (m_screen)
            m_fallbacks.push_back({QPointF(x, baseline), m_screen->cellCharacters(cell), variant, fg});
    }
}

void TerminalRenderer::finish(QPainter& painter) {
    for (const GlyphBatch& b : m_batches) {
        QGlyphRun run;
        run.setRawFont(m_variants[size_t(b.variant)].raw);
        run.setGlyphIndexes(QList<quint32>(b.glyphs.begin(), b.glyphs.end()));
        run.setPositions(QList<QPointF>(b.positions.begin(), b.positions.end()));
        painter.setPen(QColor::fromRgba(b.color));
        // The positions already include the row and column offsets, hence the zero origin.
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    for (const FallbackText& f : m_fallbacks) {
        painter.setFont(m_variants[size_t(f.variant)].font);
        painter.setPen(QColor::fromRgba(f.color));
        painter.drawText(f.baseline, f.text);
    }
    // Rules come last, so a strike line lies over the glyphs it crosses.
    for (const Rule& r : m_rules)
        painter.fillRect(r.rect, QColor::fromRgba(r.color));
    m_batches.clear();
    m_fallbacks.clear();
    m_rules.clear();
}

void TerminalRenderer::paintCursor(QPainter& painter, const Cell* cell, QRectF rect, CursorStyle style, QColor color) {
    // A tenth of the cell height, at least 1: a height of 16 gives 2.
    const qreal thickness = std::max(1.0, std::round(m_cellHeight / 10));
    switch (style) {
    case CursorStyle::block: {
        painter.fillRect(rect, color);
        if (cell && cell->ch != 0 && cell->ch != U' ' && m_screen) {
            // The character under the caret in the background colour, so it stays readable.
            QRgb fg, bg;
            bool bgDefault;
            effectiveColors(*cell, fg, bg, bgDefault);
            // Takes only the RGB part of a default background, since a palette background with
            // alpha 0 would make the character invisible.
            const QColor text = bgDefault ? QColor(m_palette.palette().background.rgb()) : QColor::fromRgba(bg);
            painter.setFont(m_variants[size_t(variantOf(cell->attrs))].font);
            painter.setPen(text.alpha() == 0 ? QColor(Qt::black) : text);
            painter.drawText(QPointF(rect.x(), rect.y() + m_ascent), m_screen->cellCharacters(*cell));
        }
        break;
    }
    case CursorStyle::underline:
        painter.fillRect(QRectF(rect.x(), rect.bottom() - thickness, rect.width(), thickness), color);
        break;
    case CursorStyle::bar:
        painter.fillRect(QRectF(rect.x(), rect.y(), thickness, rect.height()), color);
        break;
    case CursorStyle::hollow:
        painter.save();
        painter.setPen(QPen(color, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen of width 1 is centred on its path, so the half-unit inset keeps the outline within
        // the cell: for a width of 8 the path runs from 0.5 to 7.5 and the stroke covers 0 to 8.
        painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.restore();
        break;
    }
}

} // namespace orvanta::terminal::emulator
