/*
 * Turns a printf-like format and a list of already stringified arguments into one line for the
 * lcAgent category. The log function formats the line with private values hidden, and again with
 * them shown for debug level.
 */
#include "agent/AgentLog.h"

#include "platform/Logging.h"

namespace orvanta::agent {

// The conversion letter only marks a placeholder's end; LogArg has already chosen the text, so
// "%d" with a string prints the string. Missing arguments leave nothing in the placeholder's
// place, and surplus ones are dropped.
QString formatLogLine(const char* format, std::initializer_list<LogArg> args, bool revealPrivate) {
    const QString f = QString::fromUtf8(format);
    QString out;
    out.reserve(f.size() + 32);
    auto next = args.begin();
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f.at(i);
        if (c != QLatin1Char('%') || i + 1 >= f.size()) {
            out += c;
            continue;
        }
        if (f.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < f.size() && f.at(j) == QLatin1Char('l'))
            ++j;
        // An unknown conversion keeps its percent sign and the scan goes on behind it, so "50%
        // off" comes out unchanged.
        if (j >= f.size() || QStringLiteral("sdf").indexOf(f.at(j)) < 0) {
            out += c;
            continue;
        }
        if (next != args.end()) {
            out += next->isPrivate() && !revealPrivate ? QStringLiteral("<private>") : next->text();
            ++next;
        }
        i = j;
    }
    return out;
}

void agentLog(QtMsgType type, const char* format, std::initializer_list<LogArg> args) {
    bool hasPrivate = false;
    for (const LogArg& a : args)
        hasPrivate = hasPrivate || a.isPrivate();
    switch (type) {
    case QtDebugMsg:
        // Already the revealed form, hence the return: falling through to the repeat below would
        // log it twice.
        qCDebug(lcAgent).noquote() << formatLogLine(format, args, true);
        return;
    case QtInfoMsg:
        qCInfo(lcAgent).noquote() << formatLogLine(format, args, false);
        break;
    case QtWarningMsg:
        qCWarning(lcAgent).noquote() << formatLogLine(format, args, false);
        break;
    default:
        qCCritical(lcAgent).noquote() << formatLogLine(format, args, false);
        break;
    }
    if (hasPrivate)
        qCDebug(lcAgent).noquote() << formatLogLine(format, args, true);
}

} // namespace orvanta::agent
