#include "agent/ui/ColourGlyphs.h"

#include "agent/AgentText.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>


namespace orvanta::agent::ui {

namespace {

constexpr bool isRegionalIndicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

constexpr bool isSkinTone(char32_t c) {
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

char32_t codePointAt(QStringView s, qsizetype i) {
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
    return s.at(i).unicode();
}

// A font whose glyphs are colour bitmaps (CBDT, as Noto Color Emoji, or sbix): the kind Qt decodes at every
// layout. Looked for once, among the families named for emoji.
QString colourFamily() {
    static const QString family = [] {
        for (const QString& name : QFontDatabase::families()) {
            if (!name.contains(QLatin1String("emoji"), Qt::CaseInsensitive))
                continue;
            const QRawFont raw = QRawFont::fromFont(QFont(name));
            if (raw.isValid() && raw.familyName() == name &&
                (!raw.fontTable("CBDT").isEmpty() || !raw.fontTable("sbix").isEmpty()))
                return name;
        }
        return QString();
    }();
    return family;
}

} // namespace

const ColourGlyphs& ColourGlyphs::forFont(const QFont& font) {
    // Never freed: fonts must not be let go after the application object has gone.
    static auto* kept = new QHash<QString, ColourGlyphs*>;
    ColourGlyphs*& glyphs = (*kept)[font.key()];
    if (!glyphs)
        glyphs = new ColourGlyphs(font);
    return *glyphs;
}

ColourGlyphs::ColourGlyphs(const QFont& font)
    : m_font(font), m_text(QRawFont::fromFont(font)),
      m_standInAdvance(QFontMetricsF(font).horizontalAdvance(QChar(standIn))) {
    const QString family = colourFamily();
    if (family.isEmpty())
        return;
    m_colourFont = font;
    m_colourFont.setFamilies({family});
    m_colourFont.setWeight(QFont::Normal);
    m_colourFont.setItalic(false);
    m_colour = QRawFont::fromFont(m_colourFont);
}

bool ColourGlyphs::isEmoji(char32_t c) const {
    if (c < 0x80 || !m_colour.isValid())
        return false;
    const auto it = m_isEmoji.constFind(c);
    if (it != m_isEmoji.cend())
        return *it;
    const bool emoji = !m_text.supportsCharacter(c) && m_colour.supportsCharacter(c);
    m_isEmoji.insert(c, emoji);
    return emoji;
}

bool ColourGlyphs::startsEmoji(char32_t c) const {
    // Joiners, selectors, tags and combining marks only go on with an emoji.
    return isEmoji(c) && !text::isHidden(c) && QChar::category(c) != QChar::Mark_Enclosing &&
           QChar::category(c) != QChar::Mark_NonSpacing;
}

qsizetype ColourGlyphs::emojiAt(QStringView text, qsizetype at) const {
    const char32_t c = codePointAt(text, at);
    if (!startsEmoji(c))
        return 0;
    const auto width = [](char32_t code) { return QChar::requiresSurrogates(code) ? 2 : 1; };
    const auto next = [&](qsizetype i) { return i < text.size() ? codePointAt(text, i) : 0; };
    qsizetype end = at + width(c);
    if (isRegionalIndicator(c) && isRegionalIndicator(next(end)))
        return end + 2 - at; // a flag
    // What one emoji goes on with (where a card shows it, the hidden ones are marks already): skin tones, the
    // emoji selector, tags (a region's flag), and the joiner with the next emoji (a family).
    for (;;) {
        while (isSkinTone(next(end)) || (next(end) >= 0xE0020 && next(end) <= 0xE007F))
            end += 2;
        if (next(end) == 0xFE0F)
            ++end;
        if (next(end) != 0x200D || end + 1 >= text.size() || !startsEmoji(next(end + 1)))
            return end - at;
        end += 1 + width(next(end + 1));
    }
}

const ColourGlyphs::Glyphs& ColourGlyphs::glyphsOf(const QString& emoji) const {
    const auto it = m_glyphs.constFind(emoji);
    if (it != m_glyphs.cend())
        return *it;
    Glyphs glyphs;
    const char32_t first = codePointAt(emoji, 0);
    if (emoji.size() == (QChar::requiresSurrogates(first) ? 2 : 1)) {
        // One character: its glyph from the font's character map, in a box as wide as every emoji of the font.
        glyphs.indexes = m_colour.glyphIndexesForString(emoji);
        glyphs.positions = {QPointF()};
        if (m_box < 0) {
            const QList<QPointF> advances = m_colour.advancesForGlyphIndexes(glyphs.indexes);
            m_box = advances.isEmpty() ? m_standInAdvance : advances.constFirst().x();
        }
        glyphs.advance = m_box;
    } else {
        // A flag or a character with skin tones: shaped once, as the font joins it.
        QTextLayout layout(emoji, m_colourFont);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            if (run.rawFont().familyName() != m_colour.familyName())
                continue;
            glyphs.indexes += run.glyphIndexes();
            glyphs.positions += run.positions();
        }
        glyphs.advance = layout.lineAt(0).naturalTextWidth();
        // Positions from the line's baseline.
        const double ascent = layout.lineAt(0).ascent();
        for (QPointF& p : glyphs.positions)
            p.ry() -= ascent;
    }
    return *m_glyphs.insert(emoji, glyphs);
}

QTextCharFormat ColourGlyphs::standInFormat(const QString& emoji, QTextCharFormat format) const {
    format.setForeground(Qt::transparent);
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    format.setFontLetterSpacing(glyphsOf(emoji).advance - m_standInAdvance);
    return format;
}

void ColourGlyphs::draw(QPainter& painter, double x, double y, const QString& emoji) const {
    const Glyphs& glyphs = glyphsOf(emoji);
    if (glyphs.indexes.isEmpty())
        return;
    QGlyphRun run;
    run.setRawFont(m_colour);
    run.setGlyphIndexes(glyphs.indexes);
    run.setPositions(glyphs.positions);
    painter.drawGlyphRun(QPointF(x, y), run);
}

void ColourGlyphs::drawOver(QPainter& painter, const QTextLayout& layout, const QPointF& position,
                            const StandIns& standIns) const {
    for (const auto& [at, emoji] : standIns) {
        const QTextLine line = layout.lineForTextPosition(at);
        if (line.isValid())
            draw(painter, position.x() + leftOf(line, at), position.y() + line.y() + line.ascent(), emoji);
    }
}

double ColourGlyphs::leftOf(const QTextLine& line, int at) {
    // A character's leading edge is its right one where it runs right to left.
    return std::min(line.cursorToX(at, QTextLine::Leading), line.cursorToX(at, QTextLine::Trailing));
}

} // namespace orvanta::agent::ui
