// Cells and lines of the terminal buffer, shared by the screen model, the scrollback and the view.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orvanta::terminal::emulator {

// A colour as the program asked for it: the terminal's default, a palette index or 24-bit RGB.
// Kept symbolic so that installing another palette recolours what is already on screen.
namespace CellColor {
constexpr uint32_t defaultColor = 0;
constexpr uint32_t indexedTag = 0x01000000u;
constexpr uint32_t rgbTag = 0x02000000u;
constexpr uint32_t tagMask = 0xff000000u;
constexpr uint32_t indexed(uint8_t index) {
    return indexedTag | index;
}
constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) {
    return rgbTag | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}
constexpr bool isDefault(uint32_t c) {
    return c == defaultColor;
}
constexpr bool isIndexed(uint32_t c) {
    return (c & tagMask) == indexedTag;
}
constexpr bool isRgb(uint32_t c) {
    return (c & tagMask) == rgbTag;
}
} // namespace CellColor

enum CellAttribute : uint16_t {
    attrBold = 1 << 0,
    attrItalic = 1 << 1,
    attrUnderline = 1 << 2,
    attrDoubleUnderline = 1 << 3,
    attrCurlyUnderline = 1 << 4,
    attrBlink = 1 << 5,
    attrReverse = 1 << 6,
    attrStrike = 1 << 7,
    attrProtected = 1 << 8,
    attrWide = 1 << 9,     // first cell of a double-width character
    attrWideTail = 1 << 10 // the placeholder cell after it
};

// Bit set in Cell::ch when the cell holds a base character with combining marks; the low bits
// then index the screen's table of combined sequences.
constexpr char32_t combinedFlag = 0x80000000u;

struct Cell {
    char32_t ch = 0; // 0: nothing written (shown as a blank)
    uint32_t fg = CellColor::defaultColor;
    uint32_t bg = CellColor::defaultColor;
    uint16_t attrs = 0;
    uint16_t link = 0; // OSC 8 hyperlink id, 0 = none

    bool operator==(const Cell&) const = default;
    // Shows nothing: no character and nothing drawn across an empty cell.
    bool isBlank() const {
        constexpr uint16_t visibleOnBlank =
            attrUnderline | attrDoubleUnderline | attrCurlyUnderline | attrStrike | attrReverse;
        return (ch == 0 || ch == U' ') && bg == CellColor::defaultColor && (attrs & visibleOnBlank) == 0 && link == 0;
    }
};
static_assert(sizeof(Cell) == 16, "cells are copied and compared in bulk");

// OSC 133 marks that landed on a line, set by the layer above.
enum class LineMarker : uint8_t { none, promptStart, commandStart, commandEnd };

// Fields the layers above keep per line. They move with the line into the scrollback, stay
// writable there, and are cleared when the line is recycled for a new row or erased whole (the
// cursor's line keeps them when an erase only reaches from it; see TerminalScreen::onErase).
// Overwriting a line's cells leaves them alone.
struct LineFields {
    LineMarker marker = LineMarker::none;
    std::optional<int> exitCode;

    bool operator==(const LineFields&) const = default;
};

struct TerminalLine {
    std::vector<Cell> cells; // screen rows hold exactly one cell per column; scrollback lines drop trailing blanks
    LineFields fields;
    bool wrapped = false; // the text continues on the next line (autowrap, not a line feed)

    bool operator==(const TerminalLine&) const = default;
    // True when any cell shows something other than a blank.
    bool hasContent() const;
};

} // namespace orvanta::terminal::emulator
