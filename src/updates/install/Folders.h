#pragma once
// What installing an update asks of the filesystem, as small steps that never follow a link: a folder's
// identity, the exchange of two folders in one step, removal of a tree, durable writes and file locks. No Qt.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace orvanta::updates::install {

// A folder's identity: it stays with the folder whatever name it is given.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
};

// The identity of the folder at `path`; none when nothing is there, or a link or a file is. It holds for the life
// of a process only: a copy or a move to another disk gives a new one, and so may mounting the disk again.
std::optional<FolderId> folderId(const std::string& path);

// Whether `path` is a real folder (not a link) of this process's user that no one else may write to, so that
// nothing in it was put there by another account.
bool isOwnFolder(const std::string& path);

// The folder new temporary folders are made in: TMPDIR, or /tmp.
std::string temporaryFolder();

enum class Exchange {
    done,
    unsupported, // this filesystem or kernel cannot exchange two names in one step
    failed,      // anything else; nothing changed
};

// Swaps the names of two folders in one step (renameat2 with RENAME_EXCHANGE). `error` gets errno on failure.
Exchange exchangeFolders(const std::string& first, const std::string& second, int* error = nullptr);

// Whether two folders inside `folder` can exchange names in one step there: tried on two empty folders made
// for it (and removed).
Exchange exchangeWorksIn(const std::string& folder, int* error = nullptr);

// Whether something is mounted on `path`.
bool isMountPoint(const std::string& path);

// The folder holding `path` and its last component.
std::string parentOf(const std::string& path);
std::string nameOf(const std::string& path);

// Makes a rename or a removal inside the folder survive a power loss.
bool syncFolder(const std::string& path);
// Writes everything of the filesystem holding `path` to the disk (what was unpacked there, say).
bool syncFilesystem(const std::string& path);

// Writes `bytes` to `path` through a temporary file beside it and a rename, synced to the disk.
bool writeFileDurably(const std::string& path, const std::string& bytes);

// The bytes of a regular file no larger than `limit` (not through a link); none otherwise. `error` gets errno
// when the file cannot be opened, else 0.
std::optional<std::string> readSmallFile(const std::string& path, off_t limit, int* error = nullptr);

// Removes `path` and everything below it. Never follows a link (a link is removed itself) and never enters
// another filesystem mounted below it. `afterFirst` runs once the first entry has gone. True when nothing is
// left.
bool removeTree(const std::string& path, const std::function<void()>& afterFirst = {});

// An advisory lock (flock) on a file, created when missing and never through a link. The descriptor is not
// inherited by programs this process starts.
class FileLock {
  public:
    enum class Mode { shared, exclusive };
    enum class Open { create, existing };

    FileLock() = default;
    // Takes the lock; `wait` blocks until it is free, else it is only taken when free now. With `existing`, a
    // missing file is not created (and nothing is locked).
    FileLock(const std::string& path, Mode mode, bool wait, Open open = Open::create);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return m_fd.load() >= 0; }
    // Gives the lock up (from any thread).
    void release();

  private:
    std::atomic<int> m_fd{-1};
};

} // namespace orvanta::updates::install
