/*
 * Works out the 256-entry colour table once per palette, so resolving a cell colour while painting
 * is a tag test and an array read.
 */
#include "terminal/emulator/TerminalPalette.h"

#include "terminal/emulator/TerminalLine.h"

namespace orvanta::terminal::emulator {

std::array<QColor, 16> TerminalPalette::defaultAnsi() {
    return {QColor(0x00, 0x00, 0x00), QColor(0xcd, 0x31, 0x31), QColor(0x0d, 0xbc, 0x79), QColor(0xe5, 0xe5, 0x10),
            QColor(0x24, 0x72, 0xc8), QColor(0xbc, 0x3f, 0xbc), QColor(0x11, 0xa8, 0xcd), QColor(0xe5, 0xe5, 0xe5),
            QColor(0x66, 0x66, 0x66), QColor(0xf1, 0x4c, 0x4c), QColor(0x23, 0xd1, 0x8b), QColor(0xf5, 0xf5, 0x43),
            QColor(0x3b, 0x8e, 0xea), QColor(0xd6, 0x70, 0xd6), QColor(0x29, 0xb8, 0xdb), QColor(0xff, 0xff, 0xff)};
}

ResolvedPalette::ResolvedPalette(const TerminalPalette& palette) : m_palette(palette) {
    for (int i = 0; i < 16; ++i)
        m_table[size_t(i)] = palette.ansi[size_t(i)].rgb();
    static constexpr int ramp[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
    for (int i = 16; i < 232; ++i) {
        // The index is 16 + 36r + 6g + b with digits 0 to 5. For 208, n is 192, the digits are 5,
        // 2, 0 and the colour is ff8700.
        const int n = i - 16;
        m_table[size_t(i)] = qRgb(ramp[n / 36], ramp[(n / 6) % 6], ramp[n % 6]);
    }
    for (int i = 232; i < 256; ++i) {
        // Greys run from 8 at index 232 to 238 at index 255.
        const int level = 8 + (i - 232) * 10;
        m_table[size_t(i)] = qRgb(level, level, level);
    }
}

QRgb ResolvedPalette::resolve(uint32_t c, const QColor& defaultColor) const {
    if (CellColor::isIndexed(c))
        return m_table[c & 0xff];
    if (CellColor::isRgb(c))
        return 0xff000000u | (c & 0xffffff);
    // Keeps the palette colour's alpha; indexed and RGB colours come out opaque.
    return defaultColor.rgba();
}

} // namespace orvanta::terminal::emulator
