#pragma once
// How the chat's cards name and colour the assistant's tools and the files it finds.
#include "platform/SystemColors.h"

#include <QString>

#include <optional>

namespace orvanta::agent::ui {

// By the tool's wire name, compared exactly; a name outside the table gives "gearshape", the name itself, gray.
QString toolIcon(const QString& tool);
QString toolDisplayName(const QString& tool);
platform::SystemColor toolAccentColor(const QString& tool);

// By the file type (an extension, any case); absent or unknown gives "doc" and gray.
QString fileIcon(const std::optional<QString>& fileType);
platform::SystemColor fileColor(const std::optional<QString>& fileType);

} // namespace orvanta::agent::ui
