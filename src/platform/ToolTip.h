#pragma once
// Tooltips that show their text as written. Qt takes a tooltip that looks like HTML for rich text; a widget's
// tooltip is shown through plainToolTip() by the application's default (PlainTextDefault.h), and a widget that
// calls QToolTip::showText itself passes its text through plainToolTip() too.
#include <QString>

namespace orvanta::platform {

enum class ToolTipLines {
    wrap,    // long lines wrap to the tip's width
    asGiven, // only at `text`'s own line breaks: for an address, which Qt would otherwise break after a "/"
};

// The tooltip text that Qt shows as `text`, line breaks included.
QString plainToolTip(const QString& text, ToolTipLines lines = ToolTipLines::wrap);

} // namespace orvanta::platform
