#pragma once
// The Unix file types a zip's central directory gives its entries. libarchive's zip reader hands a FIFO on as a
// regular file, so the extractor reads the types here to refuse every entry that is no file, folder or link.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace orvanta::updates {

struct ZipEntryType {
    QByteArray name;
    quint32 unixType = 0; // the S_IFMT bits, 0 for an entry not made on Unix
};

// The central directory's entries in order; none when the archive has no central directory that ends right
// before its end record (split archives, data in between, a truncated file).
std::optional<QList<ZipEntryType>> zipEntryTypes(const QString& path);

} // namespace orvanta::updates
