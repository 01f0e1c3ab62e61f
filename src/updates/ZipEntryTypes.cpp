/*
 * Reads a zip's directory straight from the bytes of the file, without unpacking anything. The
 * search starts at the back: the end record, then a zip64 record whose numbers replace the end
 * record's, then the directory, whose entries are walked one after another. Each part must end
 * exactly where the next one begins, and a disagreement gives no list at all rather than a partial
 * one.
 */
#include "updates/ZipEntryTypes.h"

#include <QFile>

#include <algorithm>

namespace orvanta::updates {
namespace {

constexpr qint64 endRecordSize = 22;
constexpr qint64 zip64LocatorSize = 20;
constexpr qint64 zip64EndRecordSize = 56;
constexpr qint64 entryHeaderSize = 46;
constexpr qint64 unixHost = 3;

// Builds a little-endian number from its highest byte down: the bytes 2E 00 give 0x002E, 46.
// Nothing is checked here, so the caller must know that all `bytes` from `at` lie within `data`.
quint64 little(const QByteArray& data, qint64 at, int bytes) {
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | uchar(data[at + i]);
    return value;
}

// A short read counts as a failed one and gives an empty array, which the callers notice by its
// size or its missing signature.
QByteArray readAt(QFile& file, qint64 at, qint64 size) {
    if (at < 0 || size < 0 || !file.seek(at))
        return {};
    QByteArray data = file.read(size);
    return data.size() == size ? data : QByteArray();
}

} // namespace

std::optional<QList<ZipEntryType>> zipEntryTypes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size < endRecordSize)
        return std::nullopt;

    // The end record: its comment, of the length it states, runs to the end of the file.
    const qint64 tailSize = std::min<qint64>(size, endRecordSize + 0xFFFF);
    // The comment's length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557
    // bytes before the end of the file.
    const QByteArray tail = readAt(file, size - tailSize, tailSize);
    qint64 end = -1;
    for (qint64 at = tail.size() - endRecordSize; at >= 0; --at) {
        if (tail.at(at) == 'P' && tail.mid(at, 4) == QByteArrayLiteral("PK\x05\x06") &&
            at + endRecordSize + qint64(little(tail, at + 20, 2)) == tail.size()) {
            end = at;
            break;
        }
    }
    // Both fields are disk numbers; anything but 0 means a split archive.
    if (end < 0 || little(tail, end + 4, 2) != 0 || little(tail, end + 6, 2) != 0)
        return std::nullopt;
    quint64 count = little(tail, end + 10, 2);
    quint64 directorySize = little(tail, end + 12, 4);
    quint64 directoryOffset = little(tail, end + 16, 4);
    qint64 directoryEnd = size - tailSize + end;

    // A zip64 end record, found through its locator right before the end record.
    if (directoryEnd >= zip64LocatorSize) {
        const QByteArray locator = readAt(file, directoryEnd - zip64LocatorSize, zip64LocatorSize);
        if (locator.startsWith(QByteArrayLiteral("PK\x06\x07"))) {
            const qint64 at = qint64(little(locator, 8, 8));
            const QByteArray record = readAt(file, at, zip64EndRecordSize);
            if (!record.startsWith(QByteArrayLiteral("PK\x06\x06")) ||
                at + zip64EndRecordSize != directoryEnd - zip64LocatorSize)
                return std::nullopt;
            count = little(record, 32, 8);
            directorySize = little(record, 40, 8);
            directoryOffset = little(record, 48, 8);
            // With a zip64 record present, the directory has to end where that record starts, not
            // at the end record.
            directoryEnd = at;
        }
    }
    // Once the size is bounded, only the offset directoryEnd - directorySize can match, even if
    // the 64-bit sum wraps, so the casts below stay in range.
    if (directorySize > quint64(directoryEnd) || directoryOffset + directorySize != quint64(directoryEnd))
        return std::nullopt;

    const QByteArray directory = readAt(file, qint64(directoryOffset), qint64(directorySize));
    if (directory.size() != qint64(directorySize))
        return std::nullopt;
    QList<ZipEntryType> entries;
    qint64 at = 0;
    // Each round uses up at least 46 bytes, so an overstated count runs out of directory and gives
    // none.
    for (quint64 i = 0; i < count; ++i) {
        if (at + entryHeaderSize > directory.size() ||
            !directory.mid(at, 4).startsWith(QByteArrayLiteral("PK\x01\x02")))
            return std::nullopt;
        const quint64 host = little(directory, at + 4, 2) >> 8;
        const qint64 nameLength = qint64(little(directory, at + 28, 2));
        const qint64 rest = nameLength + qint64(little(directory, at + 30, 2)) + qint64(little(directory, at + 32, 2));
        const quint32 attributes = quint32(little(directory, at + 38, 4));
        if (at + entryHeaderSize + rest > directory.size())
            return std::nullopt;
        // Unix hosts keep the mode in the upper 16 bits: attributes 0x81A40000 give 0100644, and
        // the mask leaves 0100000, a regular file.
        entries.append(
            {directory.mid(at + entryHeaderSize, nameLength), host == unixHost ? (attributes >> 16) & 0170000 : 0});
        at += entryHeaderSize + rest;
    }
    // Bytes left over mean that the count and the directory's size disagree.
    if (at != directory.size())
        return std::nullopt;
    return entries;
}

} // namespace orvanta::updates
