/*
 * Translates between Qt strings and the byte paths of the install steps: folders go in through
 * nativePath, names come back through QFile::decodeName.
 */
#include "updates/InstallManifest.h"

#include <QFile>

namespace orvanta::updates {
namespace {

QStringList decoded(const std::vector<std::string>& paths) {
    QStringList list;
    list.reserve(qsizetype(paths.size()));
    for (const std::string& path : paths)
        list << QFile::decodeName(QByteArray::fromStdString(path));
    return list;
}

} // namespace

InstallManifest InstallManifest::read(const QString& folder) {
    InstallManifest manifest;
    manifest.raw = install::Manifest::read(nativePath(folder));
    manifest.state = manifest.raw.state;
    // Filled whatever the state is, so isValid has to be checked before the entries are relied on.
    for (const std::string& entry : manifest.raw.entries)
        manifest.entries.insert(QFile::decodeName(QByteArray::fromStdString(entry)));
    return manifest;
}

QStringList unlistedEntries(const QString& folder, const InstallManifest& manifest) {
    // The comparison uses manifest.raw, so a change to the decoded entries alone has no effect
    // here.
    return decoded(install::unlistedEntries(nativePath(folder), manifest.raw));
}

QStringList missingEntries(const QString& folder, const InstallManifest& manifest) {
    return decoded(install::missingEntries(nativePath(folder), manifest.raw));
}

} // namespace orvanta::updates
