#pragma once
// The agent core's log ("Pellwick.Orvanta.Agent"). Lines take printf-like placeholders (%s, %d, %ld, %f).
// Values that may carry user text, file contents, tool output or model output are passed as secret(): above
// debug level they read "<private>", and the complete line is repeated at debug level.
#include <QString>
#include <QtGlobal>

#include <initializer_list>

namespace orvanta::agent {

class LogArg {
  public:
    LogArg(const QString& text) : m_text(text) {}
    LogArg(const char* text) : m_text(QString::fromUtf8(text)) {}
    LogArg(int value) : m_text(QString::number(value)) {}
    LogArg(long value) : m_text(QString::number(value)) {}
    LogArg(long long value) : m_text(QString::number(value)) {}
    LogArg(unsigned long value) : m_text(QString::number(value)) {}
    LogArg(double value) : m_text(QString::number(value, 'f', 6)) {}
    LogArg(float value) : m_text(QString::number(double(value), 'f', 6)) {}

    static LogArg secret(const QString& text) {
        LogArg a(text);
        a.m_private = true;
        return a;
    }

    const QString& text() const { return m_text; }
    bool isPrivate() const { return m_private; }

  private:
    QString m_text;
    bool m_private = false;
};

inline LogArg secret(const QString& text) {
    return LogArg::secret(text);
}

// Fills the placeholders of format in order; private values become "<private>" unless revealed.
QString formatLogLine(const char* format, std::initializer_list<LogArg> args, bool revealPrivate);

void agentLog(QtMsgType type, const char* format, std::initializer_list<LogArg> args = {});

inline void logDebug(const char* format, std::initializer_list<LogArg> args = {}) {
    agentLog(QtDebugMsg, format, args);
}
inline void logInfo(const char* format, std::initializer_list<LogArg> args = {}) {
    agentLog(QtInfoMsg, format, args);
}
inline void logError(const char* format, std::initializer_list<LogArg> args = {}) {
    agentLog(QtCriticalMsg, format, args);
}

} // namespace orvanta::agent
