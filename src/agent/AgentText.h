#pragma once
// Word counting as the agent's rules use it.
#include <QString>

namespace orvanta::agent::text {

// Number of pieces of s split at single blanks, empty pieces not counted.
qsizetype wordCount(const QString& s);

} // namespace orvanta::agent::text
