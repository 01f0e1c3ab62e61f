#pragma once
// The symbols of attached files by their extension: one table for the input bar's chips, a shorter one for the
// chips of sent messages. Extensions are compared whole, in lower case; anything else gets "doc".
#include <QString>

namespace orvanta::agent::ui {

QString attachmentIcon(const QString& fileType);
QString attachmentIconForMessage(const QString& fileType);

} // namespace orvanta::agent::ui
