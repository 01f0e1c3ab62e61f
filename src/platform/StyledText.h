#pragma once
// Text made of runs that each may carry a foreground colour of their own; a run without one takes the colour
// of the text around it. What a code highlighter produces and a text view inserts.
#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace orvanta::platform {

struct StyledRun {
    QString text;
    std::optional<QColor> colour;
    friend bool operator==(const StyledRun&, const StyledRun&) = default;
};

using StyledText = QList<StyledRun>;

// The runs' texts joined.
inline QString plainText(const StyledText& text) {
    QString joined;
    for (const StyledRun& run : text)
        joined += run.text;
    return joined;
}

} // namespace orvanta::platform
