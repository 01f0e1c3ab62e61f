#pragma once
// How the settings dress a terminal widget: its font, its colours from the colour scheme, mouse reporting and
// Option (Alt) as Meta.
#include "terminal/emulator/TerminalPalette.h"

#include <QFont>

#include <optional>

namespace orvanta::settings {
class AppSettings;
struct TerminalColorScheme;
} // namespace orvanta::settings

namespace orvanta::terminal {

class NotchTerminal;

// The scheme's foreground, caret and 16 ANSI colours over a clear background, with the system's selected-text
// background as the selection colour.
emulator::TerminalPalette terminalPalette(const settings::TerminalColorScheme& scheme);
// The first installed family of terminalFont at terminalFontSize; nothing when none is installed.
std::optional<QFont> terminalFontFor(const settings::AppSettings& settings);
// Mouse reporting, Option as Meta and the palette of the settings' scheme; the font when there is one.
void applyTerminalAppearance(NotchTerminal& terminal, const settings::AppSettings& settings,
                             const std::optional<QFont>& font);

} // namespace orvanta::terminal
