#pragma once
// Which outputs of a failed command the automatic analysis reads: every non-blank output of more than ten
// characters, and a shorter one only when it names a failure ("error", "denied", …). Costs the same for a
// line and for megabytes, since it runs on the main thread.
#include <QString>

namespace orvanta::analysis {

bool isWorthAutoAnalysis(const QString& output);

} // namespace orvanta::analysis
