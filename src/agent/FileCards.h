#pragma once
// File cards of the chat and the numbered line that describes each file to the model.
#include "agent/AgentMessage.h"

namespace orvanta::agent {

// A card for the path as written: name, size and modification date when the file can be read, the upper-case
// extension as its type.
AgentFileItem fileItemForPath(const QString& path);

// "<n>. <name> (<size or ?>, <date or ?>)\n   <path>"
QString fileListLine(int number, const AgentFileItem& item);

} // namespace orvanta::agent
