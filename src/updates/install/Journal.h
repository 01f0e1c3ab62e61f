#pragma once
// One update's staging folder beside the installed folder, and the journal in it that records, before each
// step that changes anything, what the install has done and which copy is to stay. No Qt.
//
// The two copies are known by ids the install writes into them (install/Manifest.h's copy id file) before they
// first trade names: unlike a folder's device and inode numbers, a file in the copy stays with it through a copy
// of the whole install (cp -a, a restore from a backup), a move to another disk and the disk mounted again under
// another number.
//
// The staging folder is "<parent>/.<name>.update-<UUID>" for the installed folder "<parent>/<name>"; it holds
// the new copy ("Orvanta"), the running copy's install helper ("exchange"), a lock file ("lock"), the path of
// the update's work folder ("work") and, from the moment the install helper takes over, the journal. Only such
// folders of this user that no one else can write to are taken for staging folders, and only a work folder the
// updater made (named by a UUID, in the temporary folder, this user's alone) for a work folder: the folder they
// sit in may be one other accounts can write to.
//
// Locking: whoever works on a staging folder (the application while it stages and offers the update, the
// install helper while it runs) holds a shared lock on its lock file. Only a holder of the exclusive lock, which
// is free when all of them have ended, finishes or removes the folder.
#include "updates/install/Folders.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanta::updates::install {

// The new copy's folder inside the staging folder: the top folder of a release archive.
inline constexpr const char* stagedCopyName = "Orvanta";

struct StagingFolder {
    std::string path;
    std::string target; // the installed folder it updates

    std::string staged() const { return path + '/' + stagedCopyName; }
    std::string file(const char* name) const { return path + '/' + name; }
    std::string lockFile() const { return file("lock"); }
    std::string journalFile() const { return file("journal"); }

    // The staging folder's name for the installed folder named `targetName` and a fresh upper-case UUID.
    static std::string nameFor(const std::string& targetName, const std::string& uuid);
    // The staging folder at `path`, when its name is one `nameFor` gives.
    static std::optional<StagingFolder> at(const std::string& path);
    // The staging folders beside `target`, of this user's alone.
    static std::vector<StagingFolder> of(const std::string& target);

    // The update's work folder (the install script, the new copy's report), as the application recorded it;
    // none when the record names no folder the updater made.
    std::optional<std::string> workFolder() const;
    bool recordWorkFolder(const std::string& work) const;
};

// The new copy's first start, which must report that it runs: the process (its id and start time, so that a
// later process with the same id is not taken for it) and how long it may take.
struct Trial {
    pid_t pid = 0;
    unsigned long long startTicks = 0; // since boot, as /proc gives it
    int limitSeconds = 0;
    friend bool operator==(const Trial&, const Trial&) = default;
};

struct Journal {
    std::string old;      // the id of the installed copy when the install began
    std::string fresh;    // the id of the new copy
    bool marked = false;  // both copies hold their ids: set before they first trade names (until then they never
                          // did, and the installed name holds the old copy)
    bool keepNew = false; // set once the new copy has reported that it runs, before the old one is deleted
    std::optional<Trial> trial;
    friend bool operator==(const Journal&, const Journal&) = default;

    // None when there is no journal; a journal that cannot be read as one is `damaged`.
    static std::optional<Journal> read(const StagingFolder& staging, bool* damaged = nullptr);
    bool write(const StagingFolder& staging) const;
};

// A fresh copy id: 32 hexadecimal digits; empty when the system gives no random bytes.
std::string newCopyId();
// The id written into the copy at `folder`; none when it holds none or is no real folder.
std::optional<std::string> copyIdOf(const std::string& folder);
// Writes `id` into the copy at the real folder `folder` (never through a link), synced to the disk.
bool writeCopyId(const std::string& folder, const std::string& id);

// The start time of process `pid` in clock ticks since boot; none when it does not run (an ended process that
// is not yet reaped does not run).
std::optional<unsigned long long> processStartTicks(pid_t pid);
// Whether the trial's process still runs.
bool isRunning(const Trial& trial);
// Seconds since boot (suspend included), on the clock /proc's start times count.
double secondsSinceBoot();

} // namespace orvanta::updates::install
