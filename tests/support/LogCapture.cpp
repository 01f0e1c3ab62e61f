/*
 * Installs a process-wide Qt message handler that appends each message to a list under a mutex;
 * readers copy the list under that mutex and filter the copy. The static handler finds its object
 * through one file-level pointer, so it serves one capture at a time.
 */
#include "support/LogCapture.h"

namespace orvanta::test {
namespace {
LogCapture* active = nullptr;
}

LogCapture::LogCapture() {
    // Set before the handler is installed, so the first message already has an object to go to.
    active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
    active = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (LogCapture* self = active) {
        std::lock_guard lock(self->m_mutex);
        // The message is kept here and not passed on to the previous handler.
        self->m_messages.append({type, QString::fromUtf8(context.category ? context.category : ""), text});
    }
}

QList<CapturedMessage> LogCapture::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

QStringList LogCapture::texts(const QString& category) const {
    QStringList out;
    for (const CapturedMessage& m : messages())
        if (category.isEmpty() || m.category == category)
            out << m.text;
    return out;
}

bool LogCapture::contains(const QString& fragment, const QString& category) const {
    for (const QString& t : texts(category))
        if (t.contains(fragment))
            return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
}

} // namespace orvanta::test
