/*
 * Does an install's filesystem work through direct Linux calls and reports failure in return
 * values. A tree is emptied through descriptors of its open folders, so renaming a parent
 * meanwhile does not redirect the removal. Durable writes end with a sync of the parent folder,
 * and the exchange probe runs the real exchange on throwaway folders that the tree removal then
 * clears.
 */
#include "updates/install/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvanta::updates::install {
namespace {

// Removes what the folder open as `fd` (closed here) holds, staying on `device`. False when anything is left.
bool removeContents(int fd, dev_t device, const std::function<void()>& afterRemoval) {
    // On success the stream owns `fd` and closedir() closes it; only a failed fdopendir() leaves
    // that to be done here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool all = true;
    while (const dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            all = false;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            // A folder on another device is not opened and counts as left over. O_NOFOLLOW makes
            // the open fail if the name has become a link since fstatat().
            const int child = status.st_dev == device
                                  ? ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                  : -1;
            // The order matters: AT_REMOVEDIR takes only an empty folder. One entry that stays
            // keeps its parents too, while its siblings are still removed.
            if (child < 0 || !removeContents(child, device, afterRemoval) ||
                ::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0) {
                all = false;
                continue;
            }
        } else if (::unlinkat(::dirfd(dir), name, 0) != 0) {
            all = false;
            continue;
        }
        afterRemoval();
    }
    ::closedir(dir);
    return all;
}

// Calls `call` on the open folder at `path`; whether it succeeded.
bool onFolder(const std::string& path, int (*call)(int)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool done = call(fd) == 0;
    ::close(fd);
    return done;
}

} // namespace

std::optional<FolderId> folderId(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return FolderId{status.st_dev, status.st_ino};
}

bool isOwnFolder(const std::string& path) {
    struct stat status {};
    // A link fails S_ISDIR because lstat() does not follow it. Of the modes, 0755 passes and 0775
    // does not.
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

Exchange exchangeFolders(const std::string& first, const std::string& second, int* error) {
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0)
        return Exchange::done;
    const int code = errno;
    if (error)
        *error = code;
    // renameat2() gives EINVAL when the filesystem does not support the flag, and ENOSYS when the
    // kernel lacks the call.
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP ? Exchange::unsupported : Exchange::failed;
}

Exchange exchangeWorksIn(const std::string& folder, int* error) {
    // The probe lies inside `folder` so that it tests that very filesystem. mkdtemp() fills in the
    // X's in place, so the paths built from `probe` must come after it.
    std::string probe = folder + "/.orvanta-probe-XXXXXX";
    if (!::mkdtemp(probe.data())) {
        if (error)
            *error = errno;
        return Exchange::failed;
    }
    const std::string first = probe + "/a";
    const std::string second = probe + "/b";
    Exchange result = Exchange::failed;
    if (::mkdir(first.c_str(), 0700) == 0 && ::mkdir(second.c_str(), 0700) == 0)
        result = exchangeFolders(first, second, error);
    else if (error)
        *error = errno;
    removeTree(probe);
    return result;
}

bool isMountPoint(const std::string& path) {
    struct statx status {};
    // The mask tells whether the mount attribute is reported at all; without it, a device number
    // that differs from the parent's decides.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) == 0 &&
        (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return status.stx_attributes & STATX_ATTR_MOUNT_ROOT;
    struct stat own {};
    struct stat parent {};
    return ::lstat(path.c_str(), &own) == 0 && ::stat(parentOf(path).c_str(), &parent) == 0 &&
           own.st_dev != parent.st_dev;
}

// "/opt/app" gives "/opt", "/app" gives "/" and "app" gives ".". A trailing slash counts as a
// separator: "/opt/app/" gives "/opt/app", and nameOf() gives an empty name.
std::string parentOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool syncFolder(const std::string& path) {
    return onFolder(path, ::fsync);
}

bool syncFilesystem(const std::string& path) {
    return onFolder(path, ::syncfs);
}

bool writeFileDurably(const std::string& path, const std::string& bytes) {
    // Beside the target, so that the rename stays within one filesystem and replaces the old file
    // in one step.
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the next one goes on from `done`.
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            break;
        done += size_t(wrote);
    }
    // The bytes must be on the disk before the rename, or a power loss could leave the final name
    // on an incomplete file.
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    // close() comes first in the condition so that it runs on every path. On failure here the file
    // at `path` is still the old one.
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // False from here comes after the rename: `path` already has the new bytes, and only their
    // surviving a power loss is in doubt.
    return syncFolder(parentOf(path));
}

std::optional<std::string> readSmallFile(const std::string& path, off_t limit, int* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (error)
        *error = fd < 0 ? errno : 0;
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<std::string> text;
    // Read to the end: files under /proc give no size.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        text.emplace();
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            text->append(buffer, size_t(got));
            // A file of exactly `limit` bytes passes; one byte more gives none rather than a
            // cut-off text.
            if (off_t(text->size()) > limit) {
                text.reset();
                break;
            }
        }
    }
    ::close(fd);
    return text;
}

bool removeTree(const std::string& path, const std::function<void()>& afterFirst) {
    bool first = true;
    const auto removed = [&] {
        // The exchange clears `first` on the first call, so the callback runs once. It is not
        // called when `path` itself is a file or an empty folder.
        if (std::exchange(first, false) && afterFirst)
            afterFirst();
    };
    struct stat status {};
    // A path that is already gone counts as removed, so an interrupted removal can be repeated.
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return ::unlink(path.c_str()) == 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The starting folder's device is the one the whole removal stays on. removeContents() closes
    // `fd`, whatever the outcome.
    if (fd < 0 || !removeContents(fd, status.st_dev, removed))
        return false;
    return ::rmdir(path.c_str()) == 0;
}

FileLock::FileLock(const std::string& path, Mode mode, bool wait, Open open) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (open == Open::create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return;
    const int operation = (mode == Mode::shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    int result;
    // A signal can interrupt a blocking wait, which is then taken up again. Any other failure
    // leaves m_fd at -1, so held() is false.
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    // Only one caller gets the descriptor out of the exchange, so a release from another thread
    // and the destructor never close it twice. The lock ends with the last copy of the descriptor,
    // so a forked child that kept one would still hold it.
    if (const int fd = m_fd.exchange(-1); fd >= 0)
        ::close(fd);
}

} // namespace orvanta::updates::install
