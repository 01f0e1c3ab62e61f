#include "analysis/AutoAnalysisFilter.h"

#include "analysis/AnalysisRules.h"
#include "platform/Text.h"

namespace orvanta::analysis {

bool isWorthAutoAnalysis(const QString& output) {
    if (isBlank(output))
        return false;
    // Past ten characters the keywords no longer matter, so a long output is never lower-cased or searched:
    // counting stops after the tenth character.
    if (platform::graphemePrefix(output, 10).size() < output.size())
        return true;
    const QString lower = output.toLower();
    for (const char* keyword : {"error", "failed", "not found", "permission", "denied", "cannot", "exception",
                                "traceback", "fatal", "command not found", "no such file", "undefined"}) {
        if (lower.contains(QLatin1StringView(keyword)))
            return true;
    }
    return false;
}

} // namespace orvanta::analysis
