#pragma once
// Unpacks a release archive (zip) with libarchive, keeping every entry inside the folder it unpacks into.
#include <QString>

#include <stop_token>

struct archive;

namespace orvanta::updates {

struct ExtractionLimits {
    qint64 entries = 0; // entries read, skipped ones included
    qint64 bytes = 0;   // bytes written
};

struct ExtractionResult {
    QString error; // empty on success
    // The archive itself is at fault (a refused entry, a limit, a damaged archive), not the disk or a cancel.
    bool refused = false;
    // The disk has no room left for it (or the user's quota is used up).
    bool diskFull = false;
};

// Unpacks the entries of the folder `top` (e.g. "Orvanta") into `destination` (an existing folder, given by a
// path without symbolic links), so that they land in `destination`/`top`; other entries are skipped. The
// whole archive is refused on the first entry that is named absolutely or with "..", that is a hard link, a
// device, a FIFO or a socket (for a zip, as its central directory types it), or a symbolic link that leads
// outside `top` (also through other links), on any libarchive error or warning, when a limit is passed, and when
// `stop` is requested. Set-user-ID and set-group-ID bits are dropped. On failure part of the archive may be on
// disk: the caller removes `destination`.
ExtractionResult extractArchive(const QString& archive, const QString& destination, const QString& top,
                                const ExtractionLimits& limits, std::stop_token stop = {});

// The entry loop of extractArchive() over an opened libarchive reader of any format (the tests reach the guards
// against kinds a zip cannot carry through a tar). It runs on a thread of its own whose working folder is
// `destination`, so that libarchive gets relative names and may refuse absolute ones.
ExtractionResult extractEntries(archive* reader, const QString& destination, const QString& top,
                                const ExtractionLimits& limits, std::stop_token stop = {});

} // namespace orvanta::updates
