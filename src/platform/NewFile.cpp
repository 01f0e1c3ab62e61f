/*
 * Saves bytes under a name nobody holds yet, by letting the exclusive open itself test each
 * candidate name, so no other process can take the name between a check and the creation. Only a
 * file written, flushed and closed without error is reported as saved; otherwise it is removed
 * again.
 */
#include "platform/NewFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvanta::platform {

namespace {

QString numberedName(const QString& fileName, int number) {
    if (number < 2)
        return fileName;
    // Only the last suffix is split off: number 2 turns "notes.txt" into "notes (2).txt" and
    // "a.tar.gz" into "a.tar (2).gz".
    const QString suffix = QFileInfo(fileName).suffix();
    const QString stem = suffix.isEmpty() ? fileName : fileName.chopped(suffix.size() + 1);
    const QString numbered = stem + QStringLiteral(" (%1)").arg(number);
    return suffix.isEmpty() ? numbered : numbered + QLatin1Char('.') + suffix;
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take fewer bytes than asked, so pointer and count advance by what was taken.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    // Some disk errors show up only when the data is flushed, so this result counts as part of the
    // write.
    return ::fsync(fd) == 0;
}

} // namespace

std::optional<QString> writeNewFile(const QString& folder, const QString& fileName, const QByteArray& bytes,
                                    QString* error) {
    // Enough for any burst of saves; a folder that full is better reported than searched further.
    constexpr int maximumNumber = 10000;
    for (int number = 1; number <= maximumNumber; ++number) {
        const QString path = QDir(folder).filePath(numberedName(fileName, number));
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL fails on any existing entry, a dangling link included, and never follows one.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Only a taken name moves on to the next number; a missing folder or refused access
            // would fail for every name.
            if (errno == EEXIST)
                continue;
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return std::nullopt;
        }
        const bool written = writeAll(fd, bytes);
        // Saved before close, which may overwrite errno.
        const int writeErrno = errno;
        const bool closed = ::close(fd) == 0;
        if (written && closed)
            return path;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(written ? errno : writeErrno));
        ::unlink(native.constData());
        return std::nullopt;
    }
    if (error)
        *error = QStringLiteral("no free file name");
    return std::nullopt;
}

} // namespace orvanta::platform
