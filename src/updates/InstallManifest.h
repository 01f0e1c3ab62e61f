#pragma once
// The list of files an application folder holds (see install/Manifest.h), for the application's side. A folder
// is only ever replaced or removed when it holds nothing beyond that list.
#include "updates/install/Manifest.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QFile>

#include <string>

namespace orvanta::updates {

// A path as the install steps take it: the bytes the filesystem knows.
inline std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

inline constexpr const char* manifestFileName = install::manifestFileName;
inline constexpr const char* manifestHeader = install::manifestHeader;

struct InstallManifest {
    using State = install::Manifest::State;

    State state = State::absent;
    QSet<QString> entries; // relative paths of files and links; never folders

    bool isValid() const { return state == State::valid; }
    // The manifest of `folder`: valid only when its header and every line are what an install writes.
    static InstallManifest read(const QString& folder);

    install::Manifest raw;
};

// What `folder` holds beyond the manifest's entries and the manifest itself: files and links not listed, and
// folders with nothing in them (as "path/"), relative and sorted. Anything that cannot be read counts too.
QStringList unlistedEntries(const QString& folder, const InstallManifest& manifest);

// The entries the manifest lists that `folder` does not hold as a file or link at that path.
QStringList missingEntries(const QString& folder, const InstallManifest& manifest);

} // namespace orvanta::updates
