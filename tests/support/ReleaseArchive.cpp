#include "support/ReleaseArchive.h"

#include "updates/InstallManifest.h"
#include "updates/UpdateConfiguration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace orvanta::test {

// Run as /t/bin/orvanta with --version alone, the script prints "orvanta test", and exec ends it
// there. With any other arguments the test before || succeeds, so nothing is printed and `body`
// runs.
QByteArray standInProgram(const QByteArray& body) {
    return "#!/bin/sh\n[ \"$*\" != --version ] || exec echo \"${0##*/} test\"\n" + body;
}

QByteArray recordingLauncher() {
    // The root comes from cutting /bin/orvanta off the path the script was started by:
    // /t/app/bin/orvanta gives /t/app, and the version goes to /t/app/../launched. Under another
    // file name nothing is cut and VERSION is not found.
    return standInProgram("root=${0%/bin/orvanta}\n"
                          "cat \"$root/VERSION\" >> \"$root/../launched\"\n"
                          "[ -z \"$ORVANTA_UPDATE_READY\" ] || : > \"$ORVANTA_UPDATE_READY\"\n");
}

namespace {

const QByteArray launcherScript = recordingLauncher();

// The install helper a test release carries for the update after it; the tests install with the build's own.
const QByteArray helperScript = standInProgram("exit 64\n");
// What stands in for the programs the application runs beside itself (the model check, the subreaper …).
const QByteArray standInScript = standInProgram("exit 1\n");

// Sorts its own copy, so the text does not depend on the order in which callers gathered the
// entries. The header line comes first, then one path a line, with a newline after the last.
QByteArray manifestOf(QStringList entries) {
    entries.sort();
    return QByteArray(updates::manifestHeader) + '\n' + entries.join(QLatin1Char('\n')).toUtf8() + '\n';
}

mode_t typeBits(ArchiveEntry::Kind kind) {
    switch (kind) {
    case ArchiveEntry::Kind::file:
        return AE_IFREG;
    case ArchiveEntry::Kind::directory:
        return AE_IFDIR;
    case ArchiveEntry::Kind::symlink:
        return AE_IFLNK;
    // A hard link has no type of its own: it is a regular entry, and the link target set in
    // writeArchive makes it a link.
    case ArchiveEntry::Kind::hardLink:
        return AE_IFREG;
    case ArchiveEntry::Kind::fifo:
        return AE_IFIFO;
    case ArchiveEntry::Kind::characterDevice:
        return AE_IFCHR;
    }
    return AE_IFREG;
}

// Reads two bytes, low byte first: 34 12 gives 0x1234. The casts to uchar keep a byte of 0x80 or
// more from being sign-extended into the upper half. Both bytes must lie within the data.
quint16 read16(const QByteArray& data, qsizetype at) {
    return quint16(uchar(data[at])) | quint16(uchar(data[at + 1])) << 8;
}

// Gives the entry named `name` the Unix mode `mode` in the zip's central directory.
bool retype(QByteArray& zip, const QByteArray& name, quint32 mode) {
    // Goes from one central directory signature to the next. In such a header the name's length is
    // at offset 28 and the name itself at 46. The first header with the wanted name is changed and
    // the search ends, so a second entry of the same name would keep its type.
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        const quint16 nameLength = read16(zip, at + 28);
        if (zip.mid(at + 46, nameLength) != name)
            continue;
        // The upper half of the external attributes, at offset 40, holds the Unix mode, low byte
        // first. A FIFO with permissions 0644 has mode 0x11A4, written as A4 and then 11.
        zip[at + 40] = char(mode & 0xFF);
        zip[at + 41] = char((mode >> 8) & 0xFF);
        return true;
    }
    return false;
}

// Writes `entries` with libarchive in the format `setFormat` chooses; `native` says which kinds it writes as
// they are (others are written as empty files).
bool writeArchive(const QString& path, const QList<ArchiveEntry>& entries, int (*setFormat)(archive*),
                  bool (*native)(ArchiveEntry::Kind)) {
    archive* out = archive_write_new();
    setFormat(out);
    bool ok = archive_write_open_filename(out, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const ArchiveEntry& item : entries) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.constData());
        // A kind the format cannot hold becomes a regular file here, and its size below is 0, so
        // only its header is written.
        archive_entry_set_filetype(entry, native(item.kind) ? typeBits(item.kind) : AE_IFREG);
        archive_entry_set_perm(entry, mode_t(item.permissions));
        // A fixed time keeps the entries independent of when the test runs.
        archive_entry_set_mtime(entry, 1700000000, 0);
        if (item.kind == ArchiveEntry::Kind::symlink)
            archive_entry_set_symlink(entry, item.target.constData());
        if (item.kind == ArchiveEntry::Kind::hardLink)
            archive_entry_set_hardlink(entry, item.target.constData());
        // The size has to be known before the header is written, and the data that follows must
        // match it.
        archive_entry_set_size(entry, item.kind == ArchiveEntry::Kind::file ? item.content.size() : 0);
        ok = archive_write_header(out, entry) == ARCHIVE_OK;
        if (ok && item.kind == ArchiveEntry::Kind::file && !item.content.isEmpty())
            ok = archive_write_data(out, item.content.constData(), size_t(item.content.size())) ==
                 la_ssize_t(item.content.size());
        archive_entry_free(entry);
    }
    // Closing writes what is still held back, for a zip the central directory too, so its result
    // counts as well. It stands left of && so that it also runs after an earlier failure.
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);
    return ok;
}

bool isSpecial(ArchiveEntry::Kind kind) {
    return kind == ArchiveEntry::Kind::fifo || kind == ArchiveEntry::Kind::characterDevice;
}

} // namespace

bool writeZip(const QString& path, const QList<ArchiveEntry>& entries) {
    // Refused before anything is created, so no partial archive is left at `path`.
    if (std::any_of(entries.begin(), entries.end(),
                    [](const ArchiveEntry& e) { return e.kind == ArchiveEntry::Kind::hardLink; }))
        return false;
    if (!writeArchive(path, entries, archive_write_set_format_zip,
                      [](ArchiveEntry::Kind kind) { return !isSpecial(kind); }))
        return false;

    // These entries are in the file by now as empty regular ones; only their mode in the central
    // directory is still to be changed.
    QList<const ArchiveEntry*> special;
    for (const ArchiveEntry& item : entries)
        if (isSpecial(item.kind))
            special.append(&item);
    if (special.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    for (const ArchiveEntry* item : special)
        if (!retype(bytes, item->path, quint32(typeBits(item->kind)) | quint32(item->permissions)))
            return false;
    // Reading left the position at the end. The patch changes bytes without adding any, so writing
    // from the start covers the old content exactly.
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

bool writeTar(const QString& path, const QList<ArchiveEntry>& entries) {
    return writeArchive(path, entries, archive_write_set_format_pax_restricted,
                        [](ArchiveEntry::Kind) { return true; });
}

QList<ArchiveEntry> releaseEntries(const QString& version, const QList<ArchiveEntry>& extra) {
    QList<ArchiveEntry> entries{ArchiveEntry::directory("Orvanta/"),
                                ArchiveEntry::directory("Orvanta/bin/"),
                                ArchiveEntry::file("Orvanta/bin/orvanta", launcherScript, 0755),
                                ArchiveEntry::file("Orvanta/VERSION", version.toUtf8() + '\n'),
                                ArchiveEntry::directory("Orvanta/lib/"),
                                ArchiveEntry::file("Orvanta/lib/libllama.so.1", QByteArray(4096, 'L')),
                                ArchiveEntry::link("Orvanta/lib/libllama.so", "libllama.so.1"),
                                ArchiveEntry::file("Orvanta/bin/orvanta-exchange", helperScript, 0755)};
    // The launcher and the exchange tool are in the list above with scripts of their own; adding
    // them again would put duplicate paths into the archive.
    for (const QString& program : updates::applicationPrograms())
        if (program != QLatin1String("orvanta") && program != QLatin1String(updates::exchangeToolName))
            entries.append(ArchiveEntry::file("Orvanta/bin/" + program.toUtf8(), standInScript, 0755));
    entries += extra;
    // Paths are listed relative to the top folder: mid(8) drops "Orvanta/", so
    // "Orvanta/bin/orvanta" becomes "bin/orvanta". Directories are left out, and so are extra
    // entries outside that folder. The manifest is appended after the loop and does not list
    // itself.
    QStringList listed;
    for (const ArchiveEntry& entry : std::as_const(entries))
        if (entry.kind != ArchiveEntry::Kind::directory && entry.path.startsWith("Orvanta/"))
            listed << QString::fromUtf8(entry.path.mid(8));
    entries.append(ArchiveEntry::file("Orvanta/MANIFEST", manifestOf(listed)));
    return entries;
}

bool writeInstalledFolder(const QString& folder, const QString& version, int extraFiles) {
    QDir dir;
    // lib/ is made only when files will go into it, so a folder without extra files has none.
    if (!dir.mkpath(folder + QStringLiteral("/bin")) ||
        (extraFiles > 0 && !dir.mkpath(folder + QStringLiteral("/lib"))))
        return false;
    // The permissions are set explicitly, so the result does not depend on the umask of the test
    // process.
    const auto write = [](const QString& path, const QByteArray& content, QFile::Permissions permissions) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
               file.setPermissions(permissions);
    };
    const QFile::Permissions plain = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions executable = plain | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QStringList entries{QStringLiteral("VERSION")};
    for (const QString& program : updates::applicationPrograms()) {
        const QByteArray& script = program == QLatin1String("orvanta")                   ? launcherScript
                                   : program == QLatin1String(updates::exchangeToolName) ? helperScript
                                                                                         : standInScript;
        entries << QStringLiteral("bin/") + program;
        if (!write(folder + QLatin1Char('/') + entries.last(), script, executable))
            return false;
    }
    if (!write(folder + QStringLiteral("/VERSION"), version.toUtf8() + '\n', plain))
        return false;
    // Each file holds 64 copies of one letter, and the letters start over after z: file 27 gets 27
    // % 26 = 1, a "b".
    for (int i = 0; i < extraFiles; ++i) {
        entries << QStringLiteral("lib/file%1.dat").arg(i);
        if (!write(folder + QLatin1Char('/') + entries.last(), QByteArray(64, char('a' + i % 26)), plain))
            return false;
    }
    // Written last, when every path has been gathered; a failure on the way returns earlier and
    // leaves a folder without a manifest.
    return write(folder + QLatin1Char('/') + QLatin1String(updates::manifestFileName), manifestOf(entries), plain);
}

SigningKey SigningKey::generate() {
    // A repeated call returns 1, so only a negative result is a failure. The key returned then has
    // both halves empty.
    if (sodium_init() < 0)
        return {};
    SigningKey key;
    key.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    key.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(key.publicKey.data()),
                        reinterpret_cast<unsigned char*>(key.secretKey.data()));
    return key;
}

QString SigningKey::publicKeyHex() const {
    return QString::fromLatin1(publicKey.toHex());
}

// The secret key must be a full one, as generate() makes it, because libsodium takes it without a
// length. The file is read whole into memory, and an empty file gets a valid signature too.
QByteArray SigningKey::signFile(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    // The null pointer skips the reported length: an Ed25519 signature always has
    // crypto_sign_BYTES bytes.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(content.constData()), size_t(content.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
}

} // namespace orvanta::test
