/*
 * Unpacks one folder of a zip archive into a destination and gives up at the first entry it does
 * not accept. extractArchive() checks the entry types in the central directory and opens the
 * reader; extractEntries() starts a thread with a working folder of its own, where unpack() writes
 * the entries and then checks the links on disk. A result without an error means success;
 * `refused` puts the fault in the archive, not in the disk or a cancel. What was written before a
 * failure stays in the destination.
 */
#include "updates/ArchiveExtractor.h"

#include "updates/ZipEntryTypes.h"

#include <QFile>
#include <QList>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvanta::updates {
namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

QString describe(archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown archive error");
}

QString shown(const QByteArray& name) {
    return QString::fromLocal8Bit(name);
}

// Compares whole parts: "a/../b" is caught, while "a..b" is an ordinary name.
bool hasDotDot(const QByteArray& name) {
    const QList<QByteArray> parts = name.split('/');
    return std::any_of(parts.begin(), parts.end(), [](const QByteArray& part) { return part == ".."; });
}

// Whether a relative link at `inside` (its path below the top folder) names something below the top folder,
// read as text. Links through other links are checked on disk once everything is unpacked.
bool linkStaysInside(const QByteArray& inside, const QByteArray& target) {
    if (target.isEmpty() || target.startsWith('/'))
        return false;
    // For a link at "bin/run" the count starts at 1. The target "../lib/x" takes it to 0, 1, 2 and
    // passes; "../../x" takes it to 0, then -1, and fails at once, even if later parts would lead
    // back in.
    qsizetype depth = inside.count('/'); // the link's folder, counted from the top folder
    for (const QByteArray& part : target.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        depth += part == ".." ? -1 : 1;
        if (depth < 0)
            return false;
    }
    return true;
}

// The path the link finally leads to, through every link on the way; empty when it leads nowhere.
QByteArray resolved(const QByteArray& path) {
    // Given no buffer, realpath() allocates the result with malloc, hence free() below. It returns
    // null for a dangling link and for a loop of links.
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    QByteArray result(real);
    std::free(real);
    return result;
}

ExtractionResult refused(const QString& why) {
    ExtractionResult result;
    result.error = why;
    result.refused = true;
    return result;
}

ExtractionResult failed(const QString& why) {
    ExtractionResult result;
    result.error = why;
    return result;
}

// libarchive refuses what an entry asks for (a path through a link, say) with an error number of its own; a
// system error number is the disk's failure.
ExtractionResult writerFailure(archive* writer) {
    const int error = archive_errno(writer);
    ExtractionResult result = error <= 0 ? refused(describe(writer)) : failed(describe(writer));
    result.diskFull = error == ENOSPC || error == EDQUOT;
    return result;
}

// Type 0 carries no Unix file type; the loop in unpack() judges such an entry by the type
// libarchive reports. Values are compared whole, so they must come without permission bits.
bool isPlainType(quint32 type) {
    return type == 0 || type == S_IFREG || type == S_IFDIR || type == S_IFLNK;
}

// The entry loop, on a thread whose working folder is the destination (`root` is its path, with a final "/").
ExtractionResult unpack(archive* reader, const QByteArray& root, const QString& top, const ExtractionLimits& limits,
                        std::stop_token stop) {
    const std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    // The writer refuses to go through a link, past ".." or to an absolute path; the last is why
    // the thread changes its folder instead of putting `root` before each name.
    // ARCHIVE_EXTRACT_PERM applies the recorded modes without the umask.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_PERM);

    const QByteArray topName = QFile::encodeName(top);
    // The final slash keeps a top folder "App" from also matching "AppData/x".
    const QByteArray topFolder = topName + '/';
    QList<QByteArray> links;
    qint64 entries = 0;
    qint64 written = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return refused(describe(reader));
        // Entries outside the top folder count too. With a limit of 100 the 100th entry passes and
        // the 101st is refused.
        if (++entries > limits.entries)
            return refused(QStringLiteral("the archive holds more than %1 entries").arg(limits.entries));

        const QByteArray name(archive_entry_pathname(entry));
        if (name.startsWith('/'))
            return refused(QStringLiteral("refused the absolute entry name %1").arg(shown(name)));
        if (hasDotDot(name))
            return refused(QStringLiteral("refused the entry name %1, which leads out of its folder").arg(shown(name)));
        const bool isTop = name == topName || name == topFolder;
        // Entries beside the top folder are passed over, but only after the name checks above: an
        // absolute or ".." name anywhere refuses the whole archive.
        if (!isTop && !name.startsWith(topFolder)) {
            archive_read_data_skip(reader);
            continue;
        }
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry))
            return refused(QStringLiteral("refused the hard link %1").arg(shown(name)));
        if (type == AE_IFLNK) {
            const QByteArray target(archive_entry_symlink(entry));
            const QByteArray inside = name.mid(topFolder.size());
            if (isTop || !linkStaysInside(inside, target))
                return refused(QStringLiteral("refused the link %1, which points out of its folder").arg(shown(name)));
            // Kept as a full path for the check after the loop, when other links it may lead
            // through have been unpacked as well.
            links.append(root + name);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return refused(QStringLiteral("refused the special file %1").arg(shown(name)));
        } else if (isTop && type != AE_IFDIR) {
            return refused(QStringLiteral("refused %1, which is not a folder").arg(shown(name)));
        }
        // Nothing unpacked runs with another user's or group's rights.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & ~mode_t(S_ISUID | S_ISGID));

        // The name stays relative: it is written below the working folder.
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return writerFailure(writer.get());
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            // Asked before each block, so even one large file can be interrupted.
            if (stop.stop_requested())
                return failed(QStringLiteral("cancelled"));
            const int read = archive_read_data_block(reader, &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read != ARCHIVE_OK)
                return refused(describe(reader));
            // Adds up the bytes that come out, not the sizes the entries claim, and does so before
            // the write, so the block that passes the limit is not written.
            written += qint64(size);
            if (written > limits.bytes)
                return refused(QStringLiteral("the archive unpacks to more than %1 bytes").arg(limits.bytes));
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                return writerFailure(writer.get());
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return writerFailure(writer.get());
    }
    // Closing applies what the writer put off, such as folder permissions, and can still fail, so
    // it comes before the links are resolved.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return writerFailure(writer.get());

    // Links through links: what each finally reaches must exist inside the unpacked folder.
    const QByteArray folder = resolved(root + topName);
    for (const QByteArray& link : std::as_const(links)) {
        const QByteArray target = resolved(link);
        // Both sides are resolved, since the destination may itself lie behind a link. With the
        // folder at /d/App, links to /d/App and /d/App/x pass, while /d/AppX/y fails because of
        // the added slash. A dangling link resolves to nothing and is refused.
        if (folder.isEmpty() || (target != folder && !target.startsWith(QByteArray(folder + '/'))))
            return refused(QStringLiteral("refused the link %1, which points out of its folder")
                               .arg(shown(link.mid(root.size()))));
    }
    return {};
}

} // namespace

ExtractionResult extractArchive(const QString& archivePath, const QString& destination, const QString& top,
                                const ExtractionLimits& limits, std::stop_token stop) {
    // Tried first, so a file that cannot be opened is reported as failed, not as a refused
    // archive.
    if (QFile file(archivePath); !file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    const std::optional<QList<ZipEntryType>> types = zipEntryTypes(archivePath);
    if (!types)
        return refused(QStringLiteral("the archive's central directory could not be read"));
    // Covers entries outside the top folder too, and runs before anything is written.
    for (const ZipEntryType& entry : *types)
        if (!isPlainType(entry.unixType))
            return refused(QStringLiteral("refused the special file %1").arg(shown(entry.name)));

    const std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    // Zip is the one format enabled, so libarchive does not try to read the file as another kind.
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        return refused(describe(reader.get()));
    return extractEntries(reader.get(), destination, top, limits, stop);
}

ExtractionResult extractEntries(archive* reader, const QString& destination, const QString& top,
                                const ExtractionLimits& limits, std::stop_token stop) {
    ExtractionResult result;
    const QByteArray root = QFile::encodeName(destination) + '/';
    // The working folder is the process's, shared by its threads: this thread takes a copy of its own first.
    std::thread worker([&] {
        // The order matters: chdir() before unshare() would move the whole process. The thread
        // ends with the work, so nothing has to be moved back.
        if (::unshare(CLONE_FS) != 0 || ::chdir(root.constData()) != 0) {
            result = failed(QStringLiteral("cannot unpack into %1: %2")
                                .arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        result = unpack(reader, root, top, limits, stop);
    });
    // Waiting here keeps the captured references valid and lets `result` be read without a lock;
    // the caller is held until the unpacking ends.
    worker.join();
    return result;
}

} // namespace orvanta::updates
