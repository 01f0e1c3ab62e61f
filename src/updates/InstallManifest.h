#pragma once
// The list of files an application folder holds, written by the project's own install (and carried by every
// release archive) as its MANIFEST file: a header line, then one path a line, relative to the folder. A folder
// is only ever replaced or removed when it holds nothing beyond that list.
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvanta::updates {

inline constexpr const char* manifestFileName = "MANIFEST";
inline constexpr const char* manifestHeader = "orvanta install manifest 1";

struct InstallManifest {
    QSet<QString> entries; // relative paths of files and links; never folders

    // The manifest of `folder`; none when it has none, or its header or any line is not what an install writes
    // (an absolute path, an empty, "." or ".." component).
    static std::optional<InstallManifest> read(const QString& folder);
};

// What `folder` holds beyond the manifest's entries and the manifest itself: files and links not listed, and
// folders with nothing in them (as "path/"), relative and sorted. Anything that cannot be read counts too.
QStringList unlistedEntries(const QString& folder, const InstallManifest& manifest);

} // namespace orvanta::updates
