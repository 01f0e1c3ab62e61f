#pragma once
// Command dividers and exit-status badges: thin fading lines between commands, drawn from the markers the
// shell-integration marks left on the lines, and at the end of each finished command a round badge, green
// with a check mark for status 0, red with a cross otherwise.
#include "terminal/emulator/TerminalLine.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

namespace orvanta::terminal {

struct DividerStyle {
    bool showCommandDividers = true;
    QColor commandDividerColor = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.6f);    // command start
    QColor commandEndDividerColor = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.5f); // prompt start, command end; badges
    double commandDividerThickness = 1;
};

// A badge as drawn: its buffer row, its rectangle in view coordinates and the status it shows.
struct StatusBadgeLocation {
    int row = 0;
    QRectF frame;
    int exitCode = 0;
};

// What one line draws, in view coordinates (y grows downward).
struct RowDecoration {
    bool visible = false;
    QRectF strip;                // the divider line's band
    QColor color;                // the gradient's colour
    double alpha = 0;            // the gradient's starting opacity
    QColor fallbackColor;        // a plain line's colour
    std::optional<QRectF> badge; // the exit-status badge, when the line has a status
    int exitCode = 0;
};

struct RowGeometry {
    QRectF rect;      // the row's rectangle
    double viewWidth; // dividers run to the view's right edge
    QSizeF cell;
    double scale; // device pixels per point, for aligning lines to pixels
};

// The decoration of a line with these fields. The first command end of the buffer draws nothing.
RowDecoration rowDecoration(const emulator::LineFields& fields, bool hasContent, bool isFirstCommandEnd,
                            const RowGeometry& geometry, const DividerStyle& style);
void paintRowDecoration(QPainter& painter, const RowDecoration& decoration);

QRectF statusBadgeRect(double centreY, QSizeF cell);
void paintStatusBadge(QPainter& painter, const QRectF& rect, int exitCode, double opacity);

} // namespace orvanta::terminal
