/*
 * Reads the list of files a copy should hold and compares it with what the folder really holds, in
 * both directions. Reading yields a state and a set of relative paths; one pass walks the folder
 * for things not in the set, the other looks up each path of the set in the folder. Below the top
 * folder both go from descriptor to descriptor and refuse links, and what cannot be opened is
 * reported, not skipped.
 */
#include "updates/install/Manifest.h"

#include "updates/install/Folders.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta::updates::install {
namespace {

constexpr off_t largestManifest = 1 << 20;

// An empty part is refused too, so "a//b" and "a/" fail as "../a" does; an accepted path cannot
// name anything above the folder.
bool isPlainRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return false;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// Walks the folder open as `fd` (closed here), whose path below the top is `prefix`, without following links.
void collectUnlisted(int fd, const std::string& prefix, const Manifest& manifest, std::vector<std::string>& unlisted) {
    // From here the descriptor belongs to the directory stream, and closedir closes it; only when
    // this fails must it be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        unlisted.push_back(prefix);
        return;
    }
    bool empty = true;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name(item->d_name);
        if (name == "." || name == "..")
            continue;
        empty = false;
        // The prefix is empty or ends in a slash, so the path has the same form as a manifest
        // line, such as "lib/a.so".
        const std::string path = prefix + name;
        struct stat status {};
        if (::fstatat(::dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            unlisted.push_back(path);
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            // If the folder was replaced by a link since the check above, this open fails and the
            // path is reported instead of followed.
            const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                unlisted.push_back(path + '/');
            else
                collectUnlisted(child, path + '/', manifest, unlisted);
        } else if (!manifest.entries.contains(path) &&
                   !(prefix.empty() && (path == manifestFileName || path == copyIdFileName))) {
            unlisted.push_back(path);
        }
    }
    ::closedir(dir);
    // For an empty "a/b" only "a/b/" is reported, since "a" holds something. An empty top folder
    // is not reported.
    if (empty && !prefix.empty())
        unlisted.push_back(prefix);
}

// Whether `relative` names a file or link below the folder open as `root`, every folder on the way a real one.
bool holds(int root, const std::string& relative) {
    // A duplicate is walked, because each step closes the descriptor it leaves and the caller
    // needs `root` again for the next entry. For "lib/x/a.so" it opens "lib", then "x" below it,
    // and looks up "a.so" there.
    int fd = ::dup(root);
    std::string::size_type start = 0;
    for (std::string::size_type end; fd >= 0 && (end = relative.find('/', start)) != std::string::npos;
         start = end + 1) {
        const int next =
            ::openat(fd, relative.substr(start, end - start).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    struct stat status {};
    const bool found =
        ::fstatat(fd, relative.substr(start).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode);
    ::close(fd);
    return found;
}

} // namespace

Manifest Manifest::read(const std::string& folder) {
    Manifest manifest;
    int error = 0;
    const std::optional<std::string> text = readSmallFile(folder + '/' + manifestFileName, largestManifest, &error);
    // Set before the checks, so that the early return below reports a missing file as absent and
    // everything else as foreign.
    manifest.state = error == ENOENT ? State::absent : State::foreign;
    const std::string header = std::string(manifestHeader) + '\n';
    // A file with the header alone and no line break after it is also accepted, as a valid
    // manifest with no entries.
    if (!text || (text->compare(0, header.size(), header) != 0 && *text != manifestHeader))
        return manifest;
    for (std::string::size_type start = std::min(header.size(), text->size()); start < text->size();) {
        std::string::size_type end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        std::string line = text->substr(start, end - start);
        if (!isPlainRelativePath(line)) {
            // One bad line discards the entries read so far, so a damaged manifest never passes
            // for a shorter one.
            manifest.entries.clear();
            manifest.state = State::damaged;
            return manifest;
        }
        manifest.entries.insert(std::move(line));
        // A line break at the end puts `start` at the text's size and ends the loop, so it adds no
        // empty line; an empty line further up is damage.
        start = end + 1;
    }
    manifest.state = State::valid;
    return manifest;
}

std::vector<std::string> unlistedEntries(const std::string& folder, const Manifest& manifest) {
    std::vector<std::string> unlisted;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {"./"};
    // The walk takes over `fd` and closes it, so it must not be used or closed here afterwards.
    collectUnlisted(fd, {}, manifest, unlisted);
    std::sort(unlisted.begin(), unlisted.end());
    return unlisted;
}

std::vector<std::string> missingEntries(const std::string& folder, const Manifest& manifest) {
    const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> missing;
    // When the folder cannot be opened, every entry counts as missing. A manifest without entries
    // gives an empty result whatever its state, so an empty result means a complete copy only if
    // the state is valid.
    for (const std::string& entry : manifest.entries)
        if (root < 0 || !holds(root, entry))
            missing.push_back(entry);
    if (root >= 0)
        ::close(root);
    return missing;
}

} // namespace orvanta::updates::install
