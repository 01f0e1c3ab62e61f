/*
 * Decides whether a model file can be loaded by running the check program on it as a child process
 * and turning the way that child ends into a verdict. A request first takes the file's identity
 * from stat and looks for a remembered verdict; failing that, runChild collects the exit status
 * and output, and verdictOf sorts them into the file's fault, the installation's or system's
 * fault, or a cancel. Two mutex-guarded statics are shared between threads: the verdicts and the
 * default settings. Neither lock is held while a child runs. A rename has to go through
 * renameCheckedModelFile for the verdict to survive it.
 */
#include "model/ModelLoadCheck.h"

#include "platform/Logging.h"
#include "platform/SpawnSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Handed to posix_spawn, so the check program runs with the application's own environment.
extern char** environ;

namespace orvanta::model {
namespace {

using Clock = std::chrono::steady_clock;

// The same file as it was: a file replaced or rewritten since is checked again. The change time moves with every
// write and cannot be set back, so a file rewritten in place with its modification time restored is another file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileIdentity&) const = default;
    // The same file and bytes, its inode changed since (a rename does that).
    bool sameContent(const FileIdentity& other) const {
        // The change time is the one field left out, so this is weaker than ==. It suits a
        // comparison across a rename the application has just made, not the question of whether a
        // remembered verdict still holds.
        return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
    }
};

std::int64_t nanoseconds(const timespec& time) {
    // Widened before the multiplication so that the product is computed in 64 bits: 5 s and 20 ns
    // give 5000000020.
    return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// stat follows symbolic links, so a link and its target share one identity and one verdict.
// Nothing is returned for a path that cannot be examined or that is not a regular file, such as a
// folder.
std::optional<FileIdentity> identify(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

// The verdicts of this run, a handful at most: each file is checked once, whatever the verdict, so a check that
// cannot finish does not hold up every request again. A cancelled check gave none.
struct Verdicts {
    std::mutex mutex;
    std::vector<std::pair<FileIdentity, ModelLoadVerdict>> files;

    std::optional<ModelLoadVerdict> find(const FileIdentity& file) {
        std::lock_guard lock(mutex);
        const auto found = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == file; });
        // Returns a copy, so the caller can go on using the verdict after the lock is released and
        // the vector changes.
        return found == files.end() ? std::nullopt : std::optional(found->second);
    }
    void remember(const FileIdentity& file, const ModelLoadVerdict& verdict) {
        std::lock_guard lock(mutex);
        // An earlier verdict for the same identity is dropped first, so a file has one entry at
        // most and a renewed one moves to the back. The front is therefore the entry stored
        // longest ago, and that one goes when a 33rd would be added.
        std::erase_if(files, [&](const auto& f) { return f.first == file; });
        if (files.size() >= 32)
            files.erase(files.begin());
        files.emplace_back(file, verdict);
    }
};

Verdicts& verdicts() {
    static Verdicts remembered;
    return remembered;
}

struct Setting {
    std::mutex mutex;
    ModelCheckSetting value;
};

Setting& setting() {
    static Setting s;
    return s;
}

// Beside the running executable, like the install helper; looked up once, whichever thread asks first.
QString defaultProgram() {
    static const QString program = [] {
        // applicationDirPath needs an application object; without one the folder is taken from the
        // link to the running executable in /proc.
        const QString folder = QCoreApplication::instance()
                                   ? QCoreApplication::applicationDirPath()
                                   : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
        return QDir(folder).filePath(QLatin1String(modelCheckProgramName));
    }();
    return program;
}

// Owns both ends of a pipe and closes whichever are still open; -1 marks an end that is not held.
struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        for (int fd : {read, write})
            if (fd >= 0)
                ::close(fd);
    }
    bool open() {
        int fds[2];
        // Close-on-exec keeps these ends out of other programs that another thread may start
        // meanwhile; a stray copy of the write end would keep the reader from seeing the end of
        // the pipe. On failure errno is left for the caller.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    // The end is set to -1 so that the destructor does not close the same number again, which by
    // then may belong to another file.
    void closeWrite() { ::close(std::exchange(write, -1)); }
};

// What runChild hands to verdictOf. The status describes the child's own ending only when it
// started and was neither cancelled nor timed out.
struct ChildRun {
    int startError = 0; // the child did not start
    bool cancelled = false;
    bool timedOut = false;
    int status = 0; // waitpid's
    QByteArray out;
    QByteArray err;
};

// Limit in bytes for each stream, so a child that writes without end cannot fill memory. With
// 65000 bytes held, a read of 4096 makes 69096, and the first 3560 are dropped.
constexpr qsizetype kKeptOutput = 64 * 1024;

// Reads what is there; false at the end of the pipe.
bool drain(int fd, QByteArray& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // The end of the error output says why the child stopped: keep the last bytes.
            into.append(buffer, n);
            if (into.size() > kKeptOutput)
                into.remove(0, into.size() - kKeptOutput);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // An empty but open pipe gives EAGAIN and true; a read of 0 bytes (all writers closed) or
        // another error gives false, and the caller stops polling it. The descriptor has to be
        // non-blocking, or the loop would hang here.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Starts the program with the file as its one argument, then alternates between collecting output
// and asking whether the child has ended, until it ends, is cancelled or runs out of time. Once
// started, the child is waited for before returning, so no zombie is left. options.timeout must
// hold a value.
ChildRun runChild(const QString& program, const QString& path, const ModelLoadCheckOptions& options) {
    ChildRun run;
    Pipe out;
    Pipe err;
    if (!out.open() || !err.open()) {
        run.startError = errno;
        return run;
    }
    const QByteArray programName = QFile::encodeName(program);
    const QByteArray file = QFile::encodeName(path);
    char* const argv[] = {const_cast<char*>(programName.constData()), const_cast<char*>(file.constData()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    // File actions run in the order they were added, so this comes after the pipe ends have been
    // duplicated onto 1 and 2. It closes whatever else the application had open without
    // close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    platform::startWithDefaultSignals(attributes);
    pid_t pid = 0;
    // The error is the return value, not errno. argv[0] is used as a path and not searched for in
    // PATH.
    run.startError = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (run.startError != 0)
        return run;
    // The parent's copies of the write ends must go, or the pipes would never report their end,
    // even after the child has exited.
    out.closeWrite();
    err.closeWrite();
    for (int fd : {out.read, err.read})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Readable once the child has ended; without it the wait below only ticks.
    const int exitFd = int(::syscall(SYS_pidfd_open, pid, 0));

    // A steady clock, so setting the system time neither shortens nor extends the limit.
    const Clock::time_point deadline = Clock::now() + *options.timeout;
    bool outOpen = true;
    bool errOpen = true;
    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        // A pipe at its end is left out: poll would report it at once every time and the loop
        // would spin. With nothing left to watch, poll simply sleeps its 50 ms.
        if (outOpen)
            fds[count++] = {out.read, POLLIN, 0};
        if (errOpen)
            fds[count++] = {err.read, POLLIN, 0};
        if (exitFd >= 0)
            fds[count++] = {exitFd, POLLIN, 0};
        ::poll(fds, count, 50); // a cancel is seen within this
        // Output is read while waiting, not just afterwards: a child that fills the pipe blocks in
        // its write and would never end.
        if (outOpen)
            outOpen = drain(out.read, run.out);
        if (errOpen)
            errOpen = drain(err.read, run.err);
        const pid_t ended = ::waitpid(pid, &run.status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            break;
        // Asked after the wait above, so a child that has already ended is judged by its own
        // status. A cancel takes precedence over the time limit, and at most one of the two flags
        // is set.
        run.cancelled = options.cancelled && options.cancelled();
        run.timedOut = !run.cancelled && Clock::now() >= deadline;
        if (run.cancelled || run.timedOut) {
            ::kill(pid, SIGKILL);
            // Waits without WNOHANG, since SIGKILL cannot be ignored, and repeats when a signal
            // interrupts the wait.
            while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
    }
    // What the child wrote just before it ended.
    if (outOpen)
        drain(out.read, run.out);
    if (errOpen)
        drain(err.read, run.err);
    if (exitFd >= 0)
        ::close(exitFd);
    return run;
}

// The message of the abort that ended the child ("GGML_ASSERT(...) failed"), or of the exception that did.
QString abortMessage(const QByteArray& errorOutput) {
    // The first form is "file:line: message", so "a.cpp:12: GGML_ASSERT(x) failed" yields
    // "GGML_ASSERT(x) failed"; the second is the what() line printed for an uncaught exception.
    static const QRegularExpression abortLine(QStringLiteral("^\\S+:\\d+: (.+)$|^\\s*what\\(\\):\\s*(.+)$"),
                                              QRegularExpression::MultilineOption);
    QString message;
    // Each match overwrites the one before, so the message nearest the end of the output wins.
    for (const QRegularExpressionMatch& m : abortLine.globalMatch(QString::fromUtf8(errorOutput)))
        message = m.hasCaptured(1) ? m.captured(1) : m.captured(2);
    return message.trimmed();
}

QString lastLine(const QByteArray& output) {
    const QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast().trimmed();
}

// Signals a program raises on itself when it fails: llama.cpp aborted or crashed on the file. Any other came
// from outside (the system ends the largest process when memory runs out).
bool isCrash(int signal) {
    switch (signal) {
    case SIGABRT:
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
        return true;
    default:
        return false;
    }
}

const QString kFileKept = QStringLiteral("the model file is kept.");

// The order of the tests matters. A child that never started has no status, and one ended for a
// cancel or the time limit died of SIGKILL, which the signal branch below would put down to
// something outside.
ModelLoadVerdict verdictOf(const ChildRun& run, const QString& program, const ModelLoadCheckOptions& options) {
    using Kind = ModelLoadVerdict::Kind;
    if (run.startError != 0)
        return {Kind::cannotCheck, QStringLiteral("its check program %1 cannot start (%2). Reinstall Orvanta to "
                                                  "restore it; %3")
                                       .arg(program, QString::fromLocal8Bit(std::strerror(run.startError)), kFileKept)};
    if (run.cancelled)
        return {Kind::cancelled, QStringLiteral("the check was cancelled")};
    if (run.timedOut)
        return {Kind::cannotCheck,
                QStringLiteral("the check did not finish within %1 s. Close other programs and start Orvanta again, or "
                               "reinstall Orvanta if it keeps happening; %2")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(*options.timeout).count())
                    .arg(kFileKept)};
    if (WIFEXITED(run.status)) {
        const int code = WEXITSTATUS(run.status);
        if (code == 0)
            return {Kind::loads, {}};
        if (code == modelCheckRefusedStatus) {
            const QString reason = QString::fromUtf8(run.out).section(u'\n', 0, 0).trimmed();
            return {Kind::doesNotLoad, reason.isEmpty() ? QStringLiteral("llama.cpp could not read it") : reason};
        }
        // The check program explains status 3 on its standard output; for a status it does not
        // define, the last line of the error output is the best hint. With status 1 and a last
        // line "no memory", the text reads "ended with status 1 (no memory)".
        const QString why = code == modelCheckUnusableStatus ? QString::fromUtf8(run.out).section(u'\n', 0, 0).trimmed()
                                                             : lastLine(run.err);
        return {Kind::cannotCheck, QStringLiteral("its check program %1 ended with status %2%3. Reinstall Orvanta; %4")
                                       .arg(program)
                                       .arg(code)
                                       .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why), kFileKept)};
    }
    const int signal = WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0;
    const QString signalName =
        QStringLiteral("signal %1, %2").arg(signal).arg(QString::fromLocal8Bit(::strsignal(signal)));
    // SIGKILL, for example, lands here and leaves the file unblamed, while SIGSEGV goes on to
    // doesNotLoad.
    if (!isCrash(signal))
        return {Kind::cannotCheck, QStringLiteral("the check was ended from outside (%1), perhaps for lack of memory. "
                                                  "Close other programs and start Orvanta again; %2")
                                       .arg(signalName, kFileKept)};
    const QString message = abortMessage(run.err);
    if (!message.isEmpty())
        return {Kind::doesNotLoad, QStringLiteral("llama.cpp aborted on it: %1").arg(message)};
    return {Kind::doesNotLoad, QStringLiteral("llama.cpp crashed on it (%1)").arg(signalName)};
}

} // namespace

ModelLoadVerdict checkModelLoads(const QString& path, const ModelLoadCheckOptions& options) {
    using Kind = ModelLoadVerdict::Kind;
    // Taken before the child starts, so that the same call afterwards shows whether the file
    // changed during the check.
    const std::optional<FileIdentity> before = identify(path);
    if (!before)
        return {Kind::doesNotLoad, QStringLiteral("there is no model file at %1").arg(path)};
    // A remembered verdict comes before the options: another program or a longer time limit does
    // not bring a new check of an unchanged file.
    if (const std::optional<ModelLoadVerdict> known = verdicts().find(*before)) {
        qCDebug(lcLLM, "The model file %s was checked before", qUtf8Printable(path));
        return *known;
    }
    ModelLoadCheckOptions resolved = options;
    {
        // The caller's own values win over the setting. The lock covers just this copying, so a
        // long check does not hold up setModelCheckSetting, and a later change does not affect a
        // check already under way. From here on the timeout has a value, as runChild and verdictOf
        // require.
        Setting& s = setting();
        std::lock_guard lock(s.mutex);
        if (resolved.program.isEmpty())
            resolved.program = s.value.program.isEmpty() ? defaultProgram() : s.value.program;
        if (!resolved.timeout)
            resolved.timeout = s.value.timeout;
    }
    qCInfo(lcLLM, "Checking in a child process that llama.cpp can load %s", qUtf8Printable(path));
    const ChildRun run = runChild(resolved.program, path, resolved);
    const ModelLoadVerdict verdict = verdictOf(run, resolved.program, resolved);
    switch (verdict.kind) {
    case Kind::loads:
        qCInfo(lcLLM, "llama.cpp can load %s", qUtf8Printable(path));
        break;
    case Kind::doesNotLoad:
        qCWarning(lcLLM, "llama.cpp cannot load %s: %s", qUtf8Printable(path), qUtf8Printable(verdict.reason));
        break;
    case Kind::cannotCheck:
    case Kind::cancelled:
        qCWarning(lcLLM, "Whether llama.cpp can load %s is unknown: %s", qUtf8Printable(path),
                  qUtf8Printable(verdict.reason));
        break;
    }
    if (!verdict.loads() && !run.err.isEmpty())
        qCWarning(lcLLM).noquote() << "The check's output ends with:" << QString::fromUtf8(run.err.right(2048));
    // A check that never ran is cheap to try again, and may succeed once the installation is mended. A file
    // changed while it was read says nothing about the file as it is now.
    if (verdict.kind != Kind::cancelled && run.startError == 0 && identify(path) == before)
        verdicts().remember(*before, verdict);
    return verdict;
}

ModelCheckSetting setModelCheckSetting(const ModelCheckSetting& value) {
    Setting& s = setting();
    std::lock_guard lock(s.mutex);
    // Handing back the old value lets a caller put it back afterwards.
    return std::exchange(s.value, value);
}

int renameCheckedModelFile(const QString& from, const QString& to) {
    const std::optional<FileIdentity> before = identify(from);
    // Looked up before the rename, because the new change time would no longer match the
    // remembered identity. A file without a verdict is renamed all the same.
    const std::optional<ModelLoadVerdict> verdict = before ? verdicts().find(*before) : std::nullopt;
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return errno;
    if (verdict) {
        // The verdict is stored under the new identity only if the file now at the destination is
        // the one that was checked. If another has taken its place, nothing is carried over and
        // the next request runs a check.
        if (const std::optional<FileIdentity> after = identify(to); after && after->sameContent(*before))
            verdicts().remember(*after, *verdict);
    }
    return 0;
}

} // namespace orvanta::model
