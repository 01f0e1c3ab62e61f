#include "updates/install/Installer.h"

#include "updates/install/Manifest.h"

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

extern char** environ;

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
    const Manifest manifest = Manifest::read(target);
    if (manifest.state != Manifest::State::valid)
        return target + " has no valid manifest";
    if (const std::vector<std::string> unlisted = unlistedEntries(target, manifest); !unlisted.empty())
        return target + " holds " + unlisted.front() + ", which its manifest does not list";
    return {};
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
    const std::string readySetting = std::string(readyVariable) + '=' + ready;
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, readySetting.c_str(), std::strlen(readyVariable) + 1) != 0)
            environment.push_back(*variable);
    if (!ready.empty())
        environment.push_back(const_cast<char*>(readySetting.c_str()));
    environment.push_back(nullptr);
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

// Removes a staging folder that holds nothing to keep, with its work folder; `lock` is this process's on it.
// The work folder goes first (the staging folder records where it is), the journal after everything it speaks
// of, so that a stop on the way leaves what tells the next try what to do; the lock is given up last (a file
// still open cannot go from every filesystem).
bool removeStaging(const StagingFolder& staging, FileLock& lock) {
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

// Brings the copy the journal keeps to the installed folder's name and removes the staging folder with the
// other copy. False when the copy to keep cannot be put in place: everything is left for a later try.
bool settle(const StagingFolder& staging, const Journal& journal, FileLock& lock) {
    const FolderId keep = journal.keepNew ? journal.fresh : journal.old;
    const FolderId drop = journal.keepNew ? journal.old : journal.fresh;
    if (folderId(staging.staged()) == keep) {
        int error = 0;
        if (folderId(staging.target) != drop) {
            log("cannot put back the copy to keep: " + staging.target + " holds neither copy");
            return false;
        }
        if (exchangeFolders(staging.staged(), staging.target, &error) != Exchange::done) {
            log("cannot put back the copy to keep: " + std::string(std::strerror(error)));
            return false;
        }
        syncFolder(parentOf(staging.target));
        checkpoint("restored");
    }
    return removeStaging(staging, lock);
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
        found->workFolder() != request.work) {
        log("not a staged update of " + request.target + ": " + request.staged);
        return kept;
    }
    const StagingFolder& staging = *found;

    // Held until this process ends: no start of the application finishes this update while it runs. Taken
    // while the application still holds its own, so that there is no moment with neither.
    FileLock lock(staging.lockFile(), FileLock::Mode::shared, false);
    const std::optional<FolderId> old = folderId(target);
    const std::optional<FolderId> fresh = folderId(staged);
    if (!lock.held() || !old || !fresh) {
        log("nothing to install from " + staging.path);
        return kept;
    }
    Journal journal{*old, *fresh, false, std::nullopt};
    // The journal also tells the application that the install has taken over (it quits then).
    if (!journal.write(staging)) {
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
        startCopy(target, {});
        return settled ? status : unfinished;
    };
    if (const std::string why = refusal(target, journal.old); !why.empty()) {
        log(why);
        return keepOld(kept);
    }
    // The new copy's files reach the disk before its name does: a power loss must not leave half-written files
    // under the installed name.
    syncFilesystem(staging.path);
    int error = 0;
    if (folderId(staged) != journal.fresh || exchangeFolders(staged, target, &error) != Exchange::done) {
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

Recovery finishInterruptedUpdates(const std::string& installedFolder, pid_t self) {
    Recovery recovery;
    const std::optional<FolderId> own = folderId(installedFolder);
    for (const StagingFolder& staging : StagingFolder::of(installedFolder)) {
        FileLock lock(staging.lockFile(), FileLock::Mode::exclusive, false);
        if (!lock.held())
            continue; // the application or an install helper works on it
        bool damaged = false;
        std::optional<Journal> journal = Journal::read(staging, &damaged);
        if (damaged) {
            log("cannot read the journal of " + staging.path);
            continue;
        }
        if (!journal) {
            // Never handed to an install helper, so nothing of it was ever installed.
            recovery.settled = removeStaging(staging, lock) || recovery.settled;
            continue;
        }
        const bool wasKeepingNew = journal->keepNew;
        if (!decide(staging, *journal, self))
            continue;
        // The decision is on record before the other copy is removed.
        if (journal->keepNew != wasKeepingNew && !journal->write(staging))
            continue;
        const FolderId dropped = journal->keepNew ? journal->old : journal->fresh;
        log(journal->keepNew ? "finishing the interrupted update in " + staging.path
                             : "undoing the interrupted update in " + staging.path);
        if (settle(staging, *journal, lock)) {
            recovery.settled = true;
            recovery.removedOwnCopy = recovery.removedOwnCopy || own == dropped;
        }
    }
    return recovery;
}

} // namespace orvanta::updates::install
