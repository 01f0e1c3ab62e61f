#pragma once
// Tooltips that show their text as written: Qt takes a tooltip that looks like HTML for rich text, so text from
// outside (terminal output, file names, model text) would otherwise be read as markup.
#include <QString>

class QWidget;

namespace orvanta::platform {

enum class ToolTipLines {
    wrap,    // long lines wrap to the tip's width
    asGiven, // only at `text`'s own line breaks: for an address, which Qt would otherwise break after a "/"
};

// The tooltip text that Qt shows as `text`, line breaks included.
QString plainToolTip(const QString& text, ToolTipLines lines = ToolTipLines::wrap);
void setPlainToolTip(QWidget* widget, const QString& text);

} // namespace orvanta::platform
