#pragma once
// Tooltips that show their text as written: Qt takes a tooltip that looks like HTML for rich text, so text from
// outside (terminal output, file names, model text) would otherwise be read as markup.
#include <QString>

class QWidget;

namespace orvanta::platform {

// The tooltip text that Qt shows as `text`, line breaks included.
QString plainToolTip(const QString& text);
void setPlainToolTip(QWidget* widget, const QString& text);

} // namespace orvanta::platform
