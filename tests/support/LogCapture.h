#pragma once
// Captures log messages for the life of the object (thread-safe), then restores the previous handler.
#include <QList>
#include <QString>
#include <QtGlobal>
#include <mutex>

namespace orvanta::test {

// The model's log category, as the logs must name it.
inline const QString kLLMCategory = QStringLiteral("Pellwick.Orvanta.LLM");

struct CapturedMessage {
    QtMsgType type;
    QString category;
    QString text;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<CapturedMessage> messages() const;
    // Messages of one category ("Pellwick.Orvanta.AppSettings"); all when empty.
    QStringList texts(const QString& category = {}) const;
    bool contains(const QString& fragment, const QString& category = {}) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    mutable std::mutex m_mutex;
    QList<CapturedMessage> m_messages;
    QtMessageHandler m_previous = nullptr;
};

} // namespace orvanta::test
