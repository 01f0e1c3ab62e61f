#include "updates/InstallManifest.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta::updates {
namespace {

constexpr qint64 largestManifest = 1 << 20;

bool isPlainRelativePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

// Walks the folder open as `fd` (closed here), whose path below the top is `prefix`, without following links.
void collectUnlisted(int fd, const QString& prefix, const InstallManifest& manifest, QStringList& unlisted) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        unlisted << prefix;
        return;
    }
    bool empty = true;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        empty = false;
        const QString path = prefix + QFile::decodeName(name);
        struct stat status {};
        if (::fstatat(::dirfd(dir), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            unlisted << path;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            const int child = ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                unlisted << path + QLatin1Char('/');
            else
                collectUnlisted(child, path + QLatin1Char('/'), manifest, unlisted);
        } else if (!manifest.entries.contains(path) && !(prefix.isEmpty() && path == QLatin1String(manifestFileName))) {
            unlisted << path;
        }
    }
    ::closedir(dir);
    if (empty && !prefix.isEmpty())
        unlisted << prefix;
}

} // namespace

std::optional<InstallManifest> InstallManifest::read(const QString& folder) {
    QFile file(QDir(folder).filePath(QLatin1String(manifestFileName)));
    if (file.size() > largestManifest || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first() != QLatin1String(manifestHeader))
        return std::nullopt;
    InstallManifest manifest;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break; // the last line's line feed
        if (!isPlainRelativePath(lines[i]))
            return std::nullopt;
        manifest.entries.insert(lines[i]);
    }
    return manifest;
}

QStringList unlistedEntries(const QString& folder, const InstallManifest& manifest) {
    QStringList unlisted;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {QStringLiteral("./")};
    collectUnlisted(fd, QString(), manifest, unlisted);
    unlisted.sort();
    return unlisted;
}

} // namespace orvanta::updates
