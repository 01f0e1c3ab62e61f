// Colours of a terminal view: the default foreground and background, the caret, the selection
// and the 16 ANSI colours; the rest of the 256-colour table follows xterm.
#pragma once

#include <QColor>

#include <array>
#include <cstdint>

namespace orvanta::terminal::emulator {

struct TerminalPalette {
    QColor foreground{0xd0, 0xd0, 0xd0};
    QColor background{0x1e, 0x1e, 0x1e}; // alpha 0: draw no background (the view shows what is behind it)
    QColor cursor{0xd0, 0xd0, 0xd0};
    QColor selectionBackground{0x3a, 0x6e, 0xa5, 0xb0};
    std::array<QColor, 16> ansi = defaultAnsi();

    static std::array<QColor, 16> defaultAnsi();
    bool operator==(const TerminalPalette&) const = default;
};

// The palette with the 256-colour table worked out, for painting.
class ResolvedPalette {
  public:
    explicit ResolvedPalette(const TerminalPalette& palette = {});

    const TerminalPalette& palette() const { return m_palette; }
    // A cell colour (see CellColor) as RGB; default colours give the palette's.
    QRgb foreground(uint32_t cellColor) const { return resolve(cellColor, m_palette.foreground); }
    QRgb background(uint32_t cellColor) const { return resolve(cellColor, m_palette.background); }
    QRgb indexed(uint8_t index) const { return m_table[index]; }

  private:
    QRgb resolve(uint32_t cellColor, const QColor& defaultColor) const;

    TerminalPalette m_palette;
    std::array<QRgb, 256> m_table{};
};

} // namespace orvanta::terminal::emulator
