#include "updates/install/Installer.h"

#include "updates/install/Environment.h"
#include "updates/install/Manifest.h"
#include "updates/install/Programs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvanta::updates::install {
namespace {

InstallHooks& hooks() {
    static InstallHooks installed;
    return installed;
}

void log(const std::string& message) {
    if (hooks().log)
        hooks().log(message);
}

void checkpoint(const char* step) {
    if (hooks().checkpoint)
        hooks().checkpoint(step);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// `path` with the folder holding it resolved through every link; its own name is kept as it is. Empty when
// that folder does not exist.
std::string resolvedParent(const std::string& path) {
    char* real = ::realpath(parentOf(path).c_str(), nullptr);
    if (!real)
        return {};
    std::string parent(real);
    std::free(real);
    return (parent == "/" ? std::string() : parent) + '/' + nameOf(path);
}

enum class Holds {
    nothingElse, // the installed copy: what it holds beyond its manifest would be removed with it
    everything,  // the staged copy: what it lacks would be missing once installed (the application may have
                 // begun to remove it)
};

// Why `folder` does not hold what its manifest lists, as `holds` asks, or has no valid manifest; empty when it
// does.
std::string manifestMismatch(const std::string& folder, Holds holds) {
    const Manifest manifest = Manifest::read(folder);
    if (manifest.state != Manifest::State::valid)
        return folder + " has no valid manifest";
    if (holds == Holds::nothingElse) {
        if (const std::vector<std::string> unlisted = unlistedEntries(folder, manifest); !unlisted.empty())
            return folder + " holds " + unlisted.front() + ", which its manifest does not list";
    } else if (const std::vector<std::string> missing = missingEntries(folder, manifest); !missing.empty()) {
        return folder + " lacks " + missing.front() + ", which its manifest lists";
    }
    return {};
}

// Why the installed folder must not be swapped out: it is no longer the folder the journal recorded, it is a
// link or a mount point, or it holds what its manifest does not list. Empty when it may.
std::string refusal(const std::string& target, const FolderId& recorded) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0)
        return target + " is gone";
    if (S_ISLNK(status.st_mode))
        return target + " is a link";
    if (folderId(target) != recorded)
        return target + " was replaced";
    if (isMountPoint(target))
        return target + " is a mount point";
    return manifestMismatch(target, Holds::nothingElse);
}

// Ends a process: asked first, then killed; only while it is still the same process.
void stop(const Trial& process) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        if (!isRunning(process))
            return;
        ::kill(process.pid, signal);
        waitFor([&] { return !isRunning(process); }, 5);
    }
}

// Starts the copy in `folder` with no descriptor of this process but a null input and output. `ready`, when not
// empty, is named to it by the ready variable. `beforeStart` runs once the process exists and before it runs
// the copy; when it returns false, the process ends without running it.
std::optional<pid_t> startCopy(const std::string& folder, const std::string& ready,
                               const std::function<bool(pid_t)>& beforeStart = {}) {
    const std::string launcher = folder + "/bin/orvanta";
    EnvironmentWith environment(readyVariable, ready);
    char* arguments[] = {const_cast<char*>(launcher.c_str()), nullptr};

    int go[2];
    if (::pipe2(go, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Nothing of this process's but the go-ahead: above all not its lock, which would outlive it here.
        const int goAhead = ::fcntl(go[0], F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(null, fd);
        if (goAhead != 3)
            ::dup3(goAhead, 3, O_CLOEXEC);
        ::close_range(4, ~0U, 0);
        char signal = 0;
        ssize_t got;
        do
            got = ::read(3, &signal, 1);
        while (got < 0 && errno == EINTR);
        if (got == 1)
            ::execve(launcher.c_str(), arguments, environment.data());
        ::_exit(127);
    }
    ::close(go[0]);
    const bool start = pid > 0 && (!beforeStart || beforeStart(pid));
    if (start)
        (void)!::write(go[1], "g", 1);
    ::close(go[1]);
    if (!start)
        return std::nullopt;
    return pid;
}

// Brings the copy the journal keeps to the installed folder's name and removes the staging folder with the
// other copy. The copies are told apart by their ids; until both held them, they had never traded names. False
// when the copy to keep cannot be put in place, or it cannot be told which copy is which: then nothing is changed
// or removed.
bool settle(const StagingFolder& staging, const Journal& journal, FileLock& lock) {
    if (!journal.marked) {
        if (journal.keepNew || !folderId(staging.target)) {
            log("cannot tell which copy to keep in " + staging.path + ": " + staging.target +
                (journal.keepNew ? " never held the new copy" : " is no folder") + "; nothing is changed");
            return false;
        }
        return removeStagingFolder(staging, lock);
    }
    const std::string& keep = journal.keepNew ? journal.fresh : journal.old;
    const std::string& drop = journal.keepNew ? journal.old : journal.fresh;
    const std::optional<std::string> installed = copyIdOf(staging.target);
    if (installed != keep) {
        if (installed != drop || copyIdOf(staging.staged()) != keep) {
            log("cannot tell which copy is which in " + staging.path + ": neither " + staging.target + " nor " +
                staging.staged() + " holds the copy to keep as the journal names it; nothing is changed");
            return false;
        }
        int error = 0;
        if (exchangeFolders(staging.staged(), staging.target, &error) != Exchange::done) {
            log("cannot put back the copy to keep: " + std::string(std::strerror(error)));
            return false;
        }
        syncFolder(parentOf(staging.target));
        checkpoint("restored");
    }
    return removeStagingFolder(staging, lock);
}

// Waits until the install helper working on `staging` has ended (its shared lock is gone) or `deadline` on the
// steady clock has passed; `lock` then holds this process's exclusive lock when it could be taken. False when
// the helper still runs.
bool waitForInstall(const StagingFolder& staging, std::optional<FileLock>& lock, double deadline) {
    const auto ended = [&] {
        lock.reset();
        lock.emplace(staging.lockFile(), FileLock::Mode::exclusive, false, FileLock::Open::existing);
        return lock->held() || !exists(staging.lockFile());
    };
    if (!waitFor(ended, deadline - Clock::steady().now()))
        return false;
    // The lock file is removed last: the folder is gone, or holds nothing more of the update.
    if (!lock->held() && folderId(staging.path)) {
        lock.reset();
        lock.emplace(staging.lockFile(), FileLock::Mode::exclusive, false);
    }
    return lock->held() || !folderId(staging.path);
}

// Which copy an interrupted install keeps: the new one once it has reported that it runs. A new copy whose
// first start still runs is given the rest of its time. False when that first start is `self`: its update is
// finished after it has reported.
bool decide(const StagingFolder& staging, Journal& journal, pid_t self) {
    if (journal.keepNew)
        return true;
    const std::optional<std::string> work = staging.workFolder();
    const std::string ready = work ? *work + '/' + readyFileName : std::string();
    const auto reported = [&] { return !ready.empty() && exists(ready); };
    if (!reported() && journal.trial && isRunning(*journal.trial)) {
        const Trial& trial = *journal.trial;
        if (trial.pid == self)
            return false;
        const double started = double(trial.startTicks) / double(::sysconf(_SC_CLK_TCK));
        waitFor([&] { return reported() || !isRunning(trial); }, started + trial.limitSeconds - secondsSinceBoot());
        if (!reported())
            stop(trial);
    }
    journal.keepNew = reported();
    return true;
}

} // namespace

// The work folder goes first (the staging folder records where it is), the journal after everything it speaks
// of, so that a stop on the way leaves what tells the next try what to do; the lock is given up last (a file
// still open cannot go from every filesystem).
bool removeStagingFolder(const StagingFolder& staging, FileLock& lock) {
    if (const std::optional<std::string> work = staging.workFolder())
        removeTree(*work);
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(staging.path.c_str())) {
        while (const dirent* item = ::readdir(dir))
            names.emplace_back(item->d_name);
        ::closedir(dir);
    }
    bool removed = true;
    for (const std::string& name : names) {
        const std::string path = staging.path + '/' + name;
        if (name != "." && name != ".." && path != staging.journalFile() && path != staging.lockFile())
            removed = removeTree(path, [] { checkpoint("removing"); }) && removed;
    }
    if (!removed || !removeTree(staging.journalFile())) {
        log("could not remove all of " + staging.path);
        return false;
    }
    lock.release();
    ::unlink(staging.lockFile().c_str());
    ::rmdir(staging.path.c_str());
    syncFolder(parentOf(staging.path));
    return true;
}

const Clock& Clock::steady() {
    static const Clock clock{
        [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
        [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }};
    return clock;
}

bool waitFor(const std::function<bool()>& done, double seconds, const Clock& clock) {
    const double deadline = clock.now() + seconds;
    for (;;) {
        if (done())
            return true;
        const double left = deadline - clock.now();
        if (left <= 0)
            return false;
        clock.sleepFor(std::min(left, 0.05));
    }
}

void setInstallHooks(InstallHooks installed) {
    hooks() = std::move(installed);
}

int installUpdate(const InstallRequest& request) {
    // The folders are resolved once, and the steps below work on what they resolved to.
    const std::string target = resolvedParent(request.target);
    const std::string staged = resolvedParent(parentOf(request.staged)) + '/' + nameOf(request.staged);
    const std::optional<StagingFolder> found = StagingFolder::at(parentOf(staged));
    if (target.empty() || !found || found->target != target || nameOf(staged) != stagedCopyName ||
        !isOwnFolder(found->path) || found->workFolder() != request.work) {
        log("not a staged update of " + request.target + ": " + request.staged);
        return kept;
    }
    const StagingFolder& staging = *found;

    // Held until this process ends: no start of the application finishes this update while it runs. Taken
    // while the application still holds its own, so that there is no moment with neither. The lock file is not
    // made anew: the application removes it last when it removes an update it gave up.
    FileLock lock(staging.lockFile(), FileLock::Mode::shared, false, FileLock::Open::existing);
    const std::optional<FolderId> old = folderId(target);
    const std::optional<FolderId> fresh = folderId(staged);
    if (!lock.held() || !old || !fresh) {
        log("nothing to install from " + staging.path);
        return kept;
    }
    if (const std::string why = manifestMismatch(staged, Holds::everything); !why.empty()) {
        log("nothing to install: " + why);
        return kept;
    }
    Journal journal{newCopyId(), newCopyId(), false, false, std::nullopt};
    // The journal also tells the application that the install has taken over (it quits then).
    if (journal.old.empty() || journal.fresh.empty() || !journal.write(staging)) {
        log("cannot write the journal in " + staging.path);
        return kept;
    }
    checkpoint("journal");

    const Trial application{request.application, processStartTicks(request.application).value_or(0), 0};
    if (!waitFor([&] { return !isRunning(application); }, request.quitSeconds)) {
        log("the application did not quit");
        settle(staging, journal, lock);
        return stillRunning;
    }
    checkpoint("quit");

    const auto keepOld = [&](int status) {
        const bool settled = settle(staging, journal, lock);
        // Only the old copy is started again: a copy that has not reported runs in nothing but its first start.
        if (!journal.marked || copyIdOf(target) == journal.old)
            startCopy(target, {});
        return settled ? status : unfinished;
    };
    if (const std::string why = refusal(target, *old); !why.empty()) {
        log(why);
        return keepOld(kept);
    }
    // Every program of the new copy runs on this computer, as each answers now: staging asked too, but what lies
    // in the staging folder may have changed since, and an install helper that does not run would install no
    // later update.
    if (const std::vector<ProgramFault> faults = programsThatDoNotRun(programsIn(staged)); !faults.empty()) {
        for (const ProgramFault& fault : faults)
            log("the new copy's bin/" + fault.program.name + " cannot run on this computer: " + fault.why);
        return keepOld(kept);
    }
    // Both copies carry their ids before they first trade names, and the journal says so.
    journal.marked = writeCopyId(target, journal.old) && writeCopyId(staged, journal.fresh);
    if (!journal.marked || !journal.write(staging)) {
        log("cannot write the copies' ids in " + staging.path);
        journal.marked = false;
        return keepOld(kept);
    }
    checkpoint("marked");
    // The new copy's files reach the disk before its name does: a power loss must not leave half-written files
    // under the installed name.
    syncFilesystem(staging.path);
    int error = 0;
    if (folderId(staged) != fresh || exchangeFolders(staged, target, &error) != Exchange::done) {
        log("cannot swap in the new copy: " + std::string(std::strerror(error)));
        return keepOld(kept);
    }
    syncFolder(parentOf(target));
    checkpoint("exchanged");

    // The new copy's first start; it is on record before it runs.
    const std::string ready = request.work + '/' + readyFileName;
    ::unlink(ready.c_str());
    const std::optional<pid_t> child = startCopy(target, ready, [&](pid_t pid) {
        journal.trial = Trial{pid, processStartTicks(pid).value_or(0), request.startSeconds};
        return journal.write(staging);
    });
    checkpoint("launched");
    const auto reported = [&] { return exists(ready); };
    if (child)
        waitFor([&] { return reported() || !isRunning(*journal.trial); }, request.startSeconds);
    if (child && reported()) {
        checkpoint("reported");
        journal.keepNew = true;
        if (!journal.write(staging)) {
            log("cannot record that the new copy runs");
            return unfinished;
        }
        checkpoint("confirmed");
        return settle(staging, journal, lock) ? installed : unfinished;
    }

    log("the new copy did not report that it runs");
    if (child)
        stop(*journal.trial);
    checkpoint("stopped");
    return keepOld(notStarted);
}

Recovery finishInterruptedUpdates(const std::string& installedFolder, pid_t self, double waitSeconds) {
    Recovery recovery;
    const std::optional<FolderId> own = folderId(installedFolder);
    const double deadline = Clock::steady().now() + waitSeconds;
    for (const StagingFolder& staging : StagingFolder::of(installedFolder)) {
        std::optional<FileLock> lock;
        lock.emplace(staging.lockFile(), FileLock::Mode::exclusive, false);
        if (!lock->held()) {
            // Held by the application while it stages and offers the update (no journal yet), or by an install
            // helper. A start waits for the helper, whose new copy may be installed and not yet have reported,
            // unless this is that copy's first start, which the helper made.
            const std::optional<Journal> installing = Journal::read(staging);
            if (!installing || (installing->trial && installing->trial->pid == self))
                continue;
            if (!waitForInstall(staging, lock, deadline)) {
                log("an update is still being installed in " + staging.path);
                recovery.installing = true;
                continue;
            }
            if (!lock->held())
                continue; // the helper finished it
        }
        bool damaged = false;
        std::optional<Journal> journal = Journal::read(staging, &damaged);
        if (damaged) {
            log("cannot read the journal of " + staging.path);
            continue;
        }
        if (!journal) {
            // Never handed to an install helper, so nothing of it was ever installed.
            recovery.settled = removeStagingFolder(staging, *lock) || recovery.settled;
            continue;
        }
        const bool wasKeepingNew = journal->keepNew;
        if (!decide(staging, *journal, self))
            continue;
        // The decision is on record before the other copy is removed.
        if (journal->keepNew != wasKeepingNew && !journal->write(staging))
            continue;
        log(journal->keepNew ? "finishing the interrupted update in " + staging.path
                             : "undoing the interrupted update in " + staging.path);
        recovery.settled = settle(staging, *journal, *lock) || recovery.settled;
    }
    recovery.removedOwnCopy = own && folderId(installedFolder) != own;
    return recovery;
}

} // namespace orvanta::updates::install
