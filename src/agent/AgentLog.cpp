#include "agent/AgentLog.h"

#include "platform/Logging.h"

#include <algorithm>

namespace orvanta::agent {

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

namespace {

void writeLine(const QLoggingCategory& category, QtMsgType type, const QString& line) {
    if (!category.isEnabled(type))
        return;
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    switch (type) {
    case QtDebugMsg:
        logger.debug().noquote() << line;
        break;
    case QtInfoMsg:
        logger.info().noquote() << line;
        break;
    case QtWarningMsg:
        logger.warning().noquote() << line;
        break;
    default:
        logger.critical().noquote() << line;
        break;
    }
}

} // namespace

void logToCategory(const QLoggingCategory& category, QtMsgType type, const char* format,
                   std::initializer_list<LogArg> args) {
    if (type == QtDebugMsg) {
        writeLine(category, type, formatLogLine(format, args, true));
        return;
    }
    writeLine(category, type, formatLogLine(format, args, false));
    const bool hasPrivate = std::any_of(args.begin(), args.end(), [](const LogArg& a) { return a.isPrivate(); });
    if (hasPrivate)
        writeLine(category, QtDebugMsg, formatLogLine(format, args, true));
}

void agentLog(QtMsgType type, const char* format, std::initializer_list<LogArg> args) {
    logToCategory(lcAgent(), type, format, args);
}

} // namespace orvanta::agent
