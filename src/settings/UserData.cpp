/*
 * Keeps one text document in memory and in a file of the application's support folder. load()
 * reads the file into m_data, or writes m_data out when there is no file; save() writes at once,
 * while writeInBackground() hands a snapshot to an OrderedFileWriter. Both end in writeDocument(),
 * which replaces the file as a whole. A file that load() could not use is moved aside before a
 * save writes in its place, so its content is kept.
 */
#include "settings/UserData.h"

#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/Utf8.h"
#include "settings/OrderedFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace orvanta::settings {
namespace {

// Makes sure the folder exists; on failure says why in `error`.
bool ensureFolder(QString folder, QString* error) {
    // Folder paths arrive with a closing slash, which would make a link resolve to its target
    // instead of being looked at itself.
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too.
    if (info.exists() || info.isSymLink()) {
        *error = QStringLiteral("%1 exists and is not a folder").arg(folder);
        return false;
    }
    // Cleared so that an older error is not reported as the reason; 0 afterwards means no reason
    // is known and none is added.
    errno = 0;
    if (!platform::makePrivateDirectory(folder)) {
        // Read before the message is built, since those calls may change errno.
        const int code = errno;
        *error = QStringLiteral("could not create the folder %1").arg(folder);
        if (code != 0)
            *error += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
        return false;
    }
    return true;
}

// Sets `text` only on success, so a caller's text survives a failure. A file of exactly
// maximumFileSize bytes is accepted.
bool readDocument(const QString& path, QString* text, QString* error) {
    const QFileInfo info(path);
    // Tested before opening, because opening something like a named pipe could block.
    if (!info.isFile()) {
        *error = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    }
    if (info.size() > UserData::maximumFileSize) {
        *error = QStringLiteral("%1 is too large (%2 bytes; the limit is %3)")
                     .arg(path)
                     .arg(info.size())
                     .arg(UserData::maximumFileSize);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Read one byte past the limit: the file may have grown since it was measured.
    const QByteArray bytes = file.read(UserData::maximumFileSize + 1);
    // A failed read can return no bytes, which would otherwise pass for an empty document.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    if (bytes.size() > UserData::maximumFileSize) {
        *error = QStringLiteral("%1 is too large (the limit is %2 bytes)").arg(path).arg(UserData::maximumFileSize);
        return false;
    }
    // Invalid bytes are refused, not replaced, because a later save would write the replacements
    // back over the original.
    std::optional<QString> decoded = platform::decodeUtf8Strict(bytes);
    if (!decoded) {
        *error = QStringLiteral("%1 is not valid UTF-8 text").arg(path);
        return false;
    }
    *text = std::move(*decoded);
    return true;
}

// Creates the folder when needed and replaces the file atomically; failures are only logged. Touches no object,
// so it runs on the background writer's thread as well.
void writeDocument(const QString& folder, const QString& path, const QByteArray& bytes) {
    QString error;
    if (!ensureFolder(folder, &error)) {
        qCWarning(lcUserData, "Error creating directory: %s", qUtf8Printable(error));
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcUserData, "Error saving user data: %s",
                  qUtf8Printable(QStringLiteral("%1: %2").arg(path, file.errorString())));
        return;
    }
    // A short write skips commit(), and QSaveFile then discards its temporary file, so the
    // previous file stays whole.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcUserData, "Error saving user data: %s",
                  qUtf8Printable(QStringLiteral("%1: %2").arg(path, file.errorString())));
    }
}

} // namespace

// Only prepares the folder, and goes on if that fails; the file is not read until load().
UserData::UserData(QString name, QString data, QString fileName)
    : m_name(std::move(name)), m_data(std::move(data)), m_fileName(std::move(fileName)) {
    QString error;
    if (!ensureFolder(folderPath(), &error))
        qCWarning(lcUserData, "Error creating config directory: %s", qUtf8Printable(error));
}

// Lets the last background snapshot reach the disk before the object goes.
UserData::~UserData() {
    flush();
}

QString UserData::folderPath() const {
    return platform::applicationSupportPath();
}

QString UserData::filePath() const {
    // Joined without a separator, so folderPath() has to end in a slash.
    return folderPath() + m_fileName;
}

void UserData::load() {
    const QString path = filePath();
    // A dangling link counts as no file: the save replaces the link with a file.
    if (!QFileInfo::exists(path)) {
        qCInfo(lcUserData, "File doesn't exist, creating it with default data");
        save();
        return;
    }
    QString text;
    QString error;
    if (readDocument(path, &text, &error)) {
        m_data = std::move(text);
    } else {
        // m_data keeps the text it had before the call.
        qCWarning(lcUserData, "Error loading user data: %s", qUtf8Printable(error));
        markFileUnusable();
    }
}

void UserData::save() {
    if (m_writer)
        m_writer->flush(); // an older snapshot must not land after this one
    // Without a successful move nothing is written: the new text stays in m_data and the old file
    // is left alone.
    if (m_fileUnusable && !prepareFolderAndFile())
        return;
    writeDocument(folderPath(), filePath(), m_data.toUtf8());
}

void UserData::writeInBackground() {
    if (m_fileUnusable) {
        save(); // moving the bad file aside stays with the caller
        return;
    }
    if (!m_writer)
        m_writer = std::make_unique<OrderedFileWriter>(&writeDocument);
    // The bytes are made here on the caller's thread, so later changes to m_data do not reach this
    // write.
    m_writer->submit(folderPath(), filePath(), m_data.toUtf8());
}

void UserData::flush() {
    // No writer means that nothing was ever submitted.
    if (m_writer)
        m_writer->flush();
}

bool UserData::prepareFolderAndFile() {
    QString error;
    if (!ensureFolder(folderPath(), &error)) {
        qCWarning(lcUserData, "Error creating directory: %s", qUtf8Printable(error));
        return false;
    }
    return moveUnusableFileAside(filePath());
}

// True lets the save go on. The flag is cleared only once the path is free; after a failed move it
// stays set, and the next save tries again.
bool UserData::moveUnusableFileAside(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        m_fileUnusable = false; // gone meanwhile: nothing left to keep
        return true;
    }
    if (info.isDir())
        return true; // a save never replaces a folder; the write reports it
    QString target = path + QStringLiteral(".invalid");
    // Finds a free name so that files kept earlier survive: ".invalid", then ".invalid.2",
    // ".invalid.3". Dangling links count as taken.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = path + QStringLiteral(".invalid.") + QString::number(n);
    if (!QFile::rename(path, target)) {
        qCWarning(lcUserData, "Error saving user data: %s",
                  qUtf8Printable(QStringLiteral("could not move the unusable file %1 aside to %2, so it is not "
                                                "overwritten")
                                     .arg(path, target)));
        return false;
    }
    qCWarning(lcUserData, "Moved the unusable file %s aside to %s", qUtf8Printable(path), qUtf8Printable(target));
    m_fileUnusable = false;
    return true;
}

} // namespace orvanta::settings
