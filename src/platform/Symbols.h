#pragma once
// Named interface symbols ("xmark", "gearshape.fill", …) drawn from the Material Icons font in any colour
// and size. A name the table does not know draws nothing, as a missing symbol does. Main thread only (the
// font is loaded and glyph outlines are cached on first use).
#include <QAnyStringView>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

#include <span>

class QPainter;

namespace orvanta::platform {

struct SymbolGlyph {
    const char* name;         // the symbol name callers use
    const char* materialName; // the Material Icons glyph standing in for it
    char16_t codePoint;       // that glyph's code point in the font
    int rotation;             // degrees clockwise, for glyphs that only exist turned
};

// The whole table, sorted by name.
std::span<const SymbolGlyph> symbolTable();

// The table entry for `name`, or nullptr.
const SymbolGlyph* findSymbol(QAnyStringView name);

// The icon font's family, loaded on first use; empty when the font is not installed.
QString symbolFontFamily();

// A symbol drawn at a text size of `pointSize` pixels takes a square box this many times as wide: the
// icon font keeps a margin inside its em square, so its glyphs are scaled up to look as large as
// symbols set in text of that size.
inline constexpr qreal symbolScale = 1.2;

// The square box a symbol takes at `pointSize` (empty for an unknown name).
QSizeF symbolSize(QAnyStringView name, qreal pointSize);

// Draws the symbol centred in `rect` at the size text of `pointSize` pixels would give it. Weights above
// normal thicken the strokes. Returns false (and draws nothing) for an unknown name or a missing font.
bool drawSymbol(QPainter& painter, QAnyStringView name, const QRectF& rect, const QColor& colour, qreal pointSize,
                QFont::Weight weight = QFont::Normal);

// The symbol on a transparent pixmap of its own box (a null pixmap for an unknown name).
QPixmap symbolPixmap(QAnyStringView name, qreal pointSize, const QColor& colour, QFont::Weight weight = QFont::Normal,
                     qreal devicePixelRatio = 1.0);

// An icon that draws the symbol at whatever size it is asked for (a null icon for an unknown name).
// The disabled mode draws it at a third of the colour's opacity.
QIcon symbolIcon(QAnyStringView name, const QColor& colour, QFont::Weight weight = QFont::Normal);

} // namespace orvanta::platform
