#pragma once
// The fixed table of named terminal colour schemes.
#include <QColor>
#include <QMap>
#include <QString>
#include <array>

namespace orvanta::settings {

struct TerminalColorScheme {
    QString name;        // key in the table and the value kept in AppSettings::terminalColorScheme
    QString displayName; // shown to the user
    QColor foreground;
    QColor background;
    QColor cursor;
    QColor customSelectionBackground;
    std::array<QColor, 16> ansiColors; // 0-7 black red green yellow blue magenta cyan white, 8-15 bright

    // The nine built-in schemes by name (sorted by name), built on first use.
    static const QMap<QString, TerminalColorScheme>& schemes();

    // The scheme with exactly this name, or "default" for any other name.
    static TerminalColorScheme getScheme(const QString& named);
};

} // namespace orvanta::settings
