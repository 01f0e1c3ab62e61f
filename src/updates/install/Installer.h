#pragma once
// Putting a staged update in place once the application has quit, and finishing or undoing one whose install
// was interrupted. No Qt: the install helper runs the first after the application has quit; the application
// runs the second at start, before anything else.
//
// What holds at every moment, whenever the install is stopped (killed, power loss, logout): the installed
// folder's name leads to a complete copy, old or new, because the two copies only ever trade names in one
// exchange, and only a staged copy that holds everything its manifest lists is swapped in; and the journal in the
// staging folder, written and synced before each step that changes anything, says which copy is to stay (the old
// one until the new one has reported that it runs). Whoever finishes an interrupted install brings the copy to
// stay to the installed folder's name (one more exchange) and removes the staging folder with the other copy in
// it. It tells the copies apart by the ids written into them, and where it cannot, it changes nothing. Removal
// never follows a link.
#include "updates/install/Journal.h"

#include <functional>
#include <string>

namespace orvanta::updates::install {

// The file the new copy's first start creates once it runs, in the update's work folder.
inline constexpr const char* readyFileName = "ready";
// Names the ready file in the new copy's environment.
inline constexpr const char* readyVariable = "ORVANTA_UPDATE_READY";

// How long the new copy may take to report that it runs, and how long a start waits for an install under way.
inline constexpr int startWaitSeconds = 20;

struct InstallRequest {
    pid_t application = 0; // the quitting application
    std::string staged;    // the new copy, in its staging folder
    std::string target;    // the installed folder
    std::string work;      // the update's work folder
    int quitSeconds = 30;  // how long the application may take to end
    int startSeconds = startWaitSeconds; // how long the new copy may take to report that it runs
};

// The install helper's exit statuses.
enum InstallStatus {
    installed = 0,    // the new copy runs; the old one is gone
    kept = 1,         // the update was refused (a program of it does not run here, say) or could not be swapped
                      // in: the old copy stays (started when the application had quit)
    stillRunning = 2, // the application did not end in time; nothing changed
    unfinished = 3,   // a step failed half-way: the next start of the application finishes or undoes it
    notStarted = 4,   // the new copy did not report in time: the old one is back in place and started
};

int installUpdate(const InstallRequest& request);

struct Recovery {
    bool settled = false; // an interrupted update was finished or undone
    // The copy this process runs from is no longer installed (this check or an install helper it waited for
    // swapped it out): the installed folder now holds the other.
    bool removedOwnCopy = false;
    // An install helper still ran when the wait ended: the installed folder may hold a new copy that has not
    // reported that it runs, which nobody but that helper may start.
    bool installing = false;
};

// Finishes or undoes every interrupted update of `installedFolder` that nobody works on any more. An update
// that an install helper is installing is waited for, `waitSeconds` at most for all of them. `self` is this
// process: when it is the new copy's first start, its own update is left until it has reported.
Recovery finishInterruptedUpdates(const std::string& installedFolder, pid_t self,
                                  double waitSeconds = startWaitSeconds);

// The exit status of `orvanta-exchange recover` when an install was still under way at the end of the wait.
inline constexpr int stillInstallingStatus = 75;

// Removes a staging folder that holds nothing to keep, with its work folder; `lock` is this process's exclusive
// one on it. False when anything is left.
bool removeStagingFolder(const StagingFolder& staging, FileLock& lock);

// The clock waits are measured by; tests give their own.
struct Clock {
    std::function<double()> now;          // seconds
    std::function<void(double)> sleepFor; // seconds

    static const Clock& steady();
};

// Waits until `done` holds or `seconds` have passed on `clock`; whether `done` held.
bool waitFor(const std::function<bool()>& done, double seconds, const Clock& clock = Clock::steady());

struct InstallHooks {
    std::function<void(const std::string&)> log;
    // Called at each named step (tests stop the helper there).
    std::function<void(const char* step)> checkpoint;
};
void setInstallHooks(InstallHooks hooks);

} // namespace orvanta::updates::install
