/*
 * Turns the terminal settings into a palette, an optional font and calls on a terminal widget. The
 * font comes in as an argument, looked up with terminalFontFor, while applyTerminalAppearance
 * builds the palette itself.
 */
#include "terminal/TerminalAppearance.h"

#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "settings/TerminalColorScheme.h"
#include "terminal/NotchTerminal.h"
#include "terminal/emulator/TerminalFont.h"

namespace orvanta::terminal {

emulator::TerminalPalette terminalPalette(const settings::TerminalColorScheme& scheme) {
    emulator::TerminalPalette palette;
    palette.foreground = scheme.foreground.toRgb();
    // The last argument is alpha: this is full transparency, not black.
    palette.background = QColor(0, 0, 0, 0);
    palette.cursor = scheme.cursor.toRgb();
    palette.selectionBackground = platform::systemColor(platform::SystemColor::selectedTextBackground);
    // The palette's size sets the bound, so the scheme must hold at least as many ANSI colours.
    for (size_t i = 0; i < palette.ansi.size(); ++i)
        palette.ansi[i] = scheme.ansiColors[i].toRgb();
    return palette;
}

std::optional<QFont> terminalFontFor(const settings::AppSettings& settings) {
    return emulator::resolveTerminalFont(settings.terminalFont(), settings.terminalFontSize());
}

void applyTerminalAppearance(NotchTerminal& terminal, const settings::AppSettings& settings,
                             const std::optional<QFont>& font) {
    // Without a font the terminal keeps the one it has and still gets everything below.
    if (font)
        terminal.setTerminalFont(*font);
    terminal.setAllowMouseReporting(settings.allowMouseReporting());
    terminal.setOptionAsMetaKey(settings.useOptionAsMetaKey());
    terminal.setTerminalPalette(
        terminalPalette(settings::TerminalColorScheme::getScheme(settings.terminalColorScheme())));
}

} // namespace orvanta::terminal
