#include "platform/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <functional>

namespace orvanta::platform {

namespace {
constexpr int showFoldersTimeoutMs = 10000;

// A file manager that is slow to answer may still be opening the folder: only a missing service or a refused
// call falls back, so that the folder is not opened twice.
bool fileManagerMissing(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return false;
    default:
        return true;
    }
}

// Calls the file manager's `method` with the URL; `fallback` runs when no file manager answers.
void callFileManager(const QString& method, const QUrl& url, std::function<void()> fallback) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, showFoldersTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback = std::move(fallback)](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<> reply = *w;
                         if (reply.isError() && fileManagerMissing(reply.error()))
                             fallback();
                         w->deleteLater();
                     });
}
} // namespace

bool openFolder(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
        return false;
    const QUrl url = QUrl::fromLocalFile(canonical);
    callFileManager(QStringLiteral("ShowFolders"), url, [url] { QDesktopServices::openUrl(url); });
    return true;
}

bool revealFile(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return false;
    const QString folder = info.absolutePath();
    callFileManager(QStringLiteral("ShowItems"), QUrl::fromLocalFile(info.absoluteFilePath()),
                    [folder] { openFolder(folder); });
    return true;
}

} // namespace orvanta::platform
