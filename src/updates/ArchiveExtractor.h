#pragma once
// Unpacks a release archive (zip) with libarchive, keeping every entry inside the folder it unpacks into.
#include <QString>

#include <stop_token>

namespace orvanta::updates {

struct ExtractionLimits {
    qint64 entries = 0; // entries read, skipped ones included
    qint64 bytes = 0;   // bytes written
};

// Unpacks the entries of the folder `top` (e.g. "Orvanta") into `destination` (an existing folder, given by a
// path without symbolic links), so that they land in `destination`/`top`; other entries are skipped. The
// whole archive is refused on the first entry that is named absolutely or with "..", that is a hard link, a
// device, a FIFO or a socket, or a symbolic link that leads outside `top` (also through other links), on any
// libarchive error or warning, when a limit is passed, and when `stop` is requested. Returns why, or an empty text on
// success; on failure part of the archive may be on disk: the caller removes `destination`.
QString extractArchive(const QString& archive, const QString& destination, const QString& top,
                       const ExtractionLimits& limits, std::stop_token stop = {});

} // namespace orvanta::updates
