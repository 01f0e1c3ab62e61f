#include "agent/AgentText.h"

namespace orvanta::agent::text {

qsizetype wordCount(const QString& s) {
    qsizetype count = 0;
    for (const QStringView piece : QStringView(s).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Q_UNUSED(piece);
        ++count;
    }
    return count;
}

} // namespace orvanta::agent::text
