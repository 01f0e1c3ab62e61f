#pragma once
// Release archives for the updater's tests and benchmark: zip files written with libarchive (entries of any
// kind, also those a zip writer refuses), installed-folder trees, and Ed25519 keys that sign them.
#include <QByteArray>
#include <QList>
#include <QString>

namespace orvanta::test {

struct ArchiveEntry {
    enum class Kind { file, directory, symlink, hardLink, fifo, characterDevice };
    QByteArray path;
    Kind kind = Kind::file;
    QByteArray content; // files
    int permissions = 0644;
    QByteArray target; // links

    static ArchiveEntry file(const QByteArray& path, const QByteArray& content, int permissions = 0644) {
        return {path, Kind::file, content, permissions, {}};
    }
    static ArchiveEntry directory(const QByteArray& path) { return {path, Kind::directory, {}, 0755, {}}; }
    static ArchiveEntry link(const QByteArray& path, const QByteArray& target) {
        return {path, Kind::symlink, {}, 0777, target};
    }
};

// Writes a zip archive (deflated). FIFOs and devices, which libarchive will not write into a zip, are written
// as files and given their type in the central directory afterwards, as another tool could; hard links have no
// place in a zip. False on failure.
bool writeZip(const QString& path, const QList<ArchiveEntry>& entries);

// Writes a tar archive (pax), which holds every kind of entry.
bool writeTar(const QString& path, const QList<ArchiveEntry>& entries);

// A shell script standing in for one of the application's programs: it answers the version question as they do
// (with the name it is run by), and otherwise runs `body`.
QByteArray standInProgram(const QByteArray& body);

// The launcher of a test release: it records which version was started, one line each time, in "launched" beside
// its folder, and reports that it runs where the install script asks it to.
QByteArray recordingLauncher();

// What `cmake --install` puts into a release, under the top folder "Orvanta/": bin/orvanta (a shell script that
// appends its VERSION to "launched" beside the installed folder and, when ORVANTA_UPDATE_READY names a file,
// creates it), VERSION, a few library files, stand-ins for the other programs the application runs, `extra`, and
// last the MANIFEST that lists them all.
QList<ArchiveEntry> releaseEntries(const QString& version, const QList<ArchiveEntry>& extra = {});

// An installed folder like the one the install writes, straight to disk at `folder`: the same programs,
// VERSION, `extraFiles` files in lib/ and the MANIFEST listing them all.
bool writeInstalledFolder(const QString& folder, const QString& version, int extraFiles = 0);

struct SigningKey {
    QByteArray publicKey;
    QByteArray secretKey;

    static SigningKey generate();
    QString publicKeyHex() const;
    // The detached signature of the file's bytes (64 raw bytes); empty when the file cannot be read.
    QByteArray signFile(const QString& path) const;
};

} // namespace orvanta::test
