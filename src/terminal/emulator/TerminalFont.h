// Choosing the terminal's font from a list of family names, and the cell grid it gives.
#pragma once

#include <QFont>
#include <QString>

#include <optional>

namespace orvanta::terminal::emulator {

// The first family of the comma-separated list that is installed, at `pixelSize` pixels; blanks
// and line breaks around names are ignored, empty names skipped. "monospace" names the system's
// fixed-width font. nullopt when no name is installed.
std::optional<QFont> resolveTerminalFont(const QString& familyList, qreal pixelSize);

// A font prepared for cell drawing: fixed pitch, no kerning.
QFont terminalFont(const QString& family, qreal pixelSize);

} // namespace orvanta::terminal::emulator
