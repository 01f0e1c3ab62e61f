#include "terminal/emulator/PtyProcess.h"

#include "platform/Logging.h"
#include "terminal/emulator/PtyReader.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvanta::terminal::emulator {

namespace {
// Through syscall(): Debian's glibc header declares these without C linkage for C++.
int pidfdOpen(pid_t pid) {
    return int(syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal) {
    return int(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

constexpr qsizetype batchLimit = 256 * 1024; // per delivery, so painting and input keep their turn
// Most time input waits for the program to wait for it, after the unread rest of an interrupted paste was dropped.
constexpr int maxInterruptSettleMs = 1000;

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Child side, between fork and exec: async-signal-safe calls only.
[[noreturn]] void execChild(const char* program, char** argv, char** envp, const char* cwd, int errorPipe) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    termios t{};
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
        t.c_iflag |= IUTF8; // line editing in the kernel erases whole UTF-8 characters
        t.c_cc[VERASE] = 0x7f;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    int error = 0;
    if (cwd && chdir(cwd) != 0)
        error = errno;
    if (!error) {
        if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = 3; fd < 4096; ++fd)
                if (fd != errorPipe)
                    fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        execvpe(program, argv, envp);
        error = errno;
    }
    ssize_t ignored = write(errorPipe, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// Waits up to `ms` for the child to end. While it runs, its last output is read and dropped, so that a
// child writing as it ends is not stopped by a full terminal.
bool exitedWithin(pid_t pid, int pidfd, int& master, int ms) {
    char sink[4096];
    auto drain = [&] {
        while (master >= 0) {
            const ssize_t n = ::read(master, sink, sizeof sink);
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(master);
                master = -1;
            }
            return;
        }
    };
    for (int waited = 0;; waited += 50) {
        if (pidfd >= 0) {
            pollfd p[2] = {{pidfd, POLLIN, 0}, {master, POLLIN, 0}};
            if (poll(p, master >= 0 ? 2 : 1, 50) > 0 && (p[0].revents & POLLIN))
                return true;
        } else {
            siginfo_t info{};
            if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
                return true;
            usleep(50000);
        }
        drain();
        if (waited >= ms)
            return false;
    }
}

void signalChild(pid_t pid, int pidfd, int signal) {
    if (pidfd >= 0)
        pidfdSendSignal(pidfd, signal);
    else
        kill(pid, signal);
}

constexpr int hangUpRepeatMs = 250;

// Reaps a child we no longer watch; kills it if it does not end within `graceMs` of its hang-up. The
// terminal stays open until then: closing it would hang the child up a second time, in the middle of
// passing on the first hang-up to its jobs.
void reapInBackground(pid_t pid, int pidfd, int master, int graceMs, std::function<void(pid_t)> forceKill) {
    std::thread([pid, pidfd, master, graceMs, forceKill = std::move(forceKill)]() mutable {
        // A hang-up that reaches a shell just before it waits for input is only noted by its handler, and
        // the shell sleeps on with its jobs. Hung up again while it is there, it wakes and acts on it.
        bool exited = false;
        for (int waited = 0; !exited && waited < graceMs; waited += hangUpRepeatMs) {
            if (waited > 0)
                signalChild(pid, pidfd, SIGHUP);
            exited = exitedWithin(pid, pidfd, master, std::min(hangUpRepeatMs, graceMs - waited));
        }
        if (!exited) {
            if (forceKill)
                forceKill(pid);
            // Whatever the caller's way of killing did, the child goes.
            if (!exitedWithin(pid, pidfd, master, 2000))
                signalChild(pid, pidfd, SIGKILL);
        }
        if (master >= 0)
            ::close(master);
        if (pidfd >= 0) {
            siginfo_t info{};
            waitid(P_PIDFD, id_t(pidfd), &info, WEXITED);
            ::close(pidfd);
        } else {
            waitpid(pid, nullptr, 0);
        }
    }).detach();
}
} // namespace

PtyProcess::PtyProcess(QObject* parent) : QObject(parent) {}

PtyProcess::~PtyProcess() {
    if (m_running) {
        hangUp(3000, nullptr);
        return;
    }
    closeMaster();
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void PtyProcess::sendHangUp() {
    if (hasExited())
        return;
    // The program in the foreground (when it is not the child itself), then the child's own group.
    const pid_t foreground = m_master >= 0 ? tcgetpgrp(m_master) : -1;
    if (foreground > 0 && foreground != m_pid) {
        ::kill(-foreground, SIGHUP);
        ::kill(-foreground, SIGCONT);
    }
    ::kill(-m_pid, SIGHUP);
    ::kill(-m_pid, SIGCONT);
}

void PtyProcess::hangUp(int graceMs, std::function<void(pid_t)> forceKill) {
    if (!m_running)
        return;
    sendHangUp();
    m_running = false;
    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    if (m_exitPoll)
        m_exitPoll->stop();
    const int master = std::exchange(m_master, -1);
    closeMaster();
    reapInBackground(m_pid, m_pidfd, master, graceMs, std::move(forceKill));
    m_pidfd = -1;
}

bool PtyProcess::start(const QString& program, const QStringList& arguments, const QStringList& environment,
                       const QString& workingDirectory, int rows, int columns) {
    if (m_pid > 0) {
        m_error = QStringLiteral("already started");
        return false;
    }
    std::vector<std::string> argStrings{program.toStdString()};
    for (const QString& a : arguments)
        argStrings.push_back(a.toStdString());
    std::vector<std::string> envStrings;
    if (environment.isEmpty()) {
        for (char** e = environ; *e; ++e)
            envStrings.emplace_back(*e);
    } else {
        for (const QString& e : environment)
            envStrings.push_back(e.toStdString());
    }
    auto argv = pointers(argStrings);
    auto envp = pointers(envStrings);
    const std::string cwd = QDir::toNativeSeparators(workingDirectory).toStdString();
    const std::string path = program.toStdString();

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(std::max(rows, 1));
    ws.ws_col = static_cast<unsigned short>(std::max(columns, 1));
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return false;
    }
    if (pid == 0) {
        ::close(errorPipe[0]);
        execChild(path.c_str(), argv.data(), envp.data(), cwd.empty() ? nullptr : cwd.c_str(), errorPipe[1]);
    }
    ::close(errorPipe[1]);
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(errorPipe[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (n == ssize_t(sizeof childError)) {
        // exec (or chdir) failed in the child, which exits at once.
        m_error = QString::fromLocal8Bit(strerror(childError));
        ::close(master);
        waitpid(pid, nullptr, 0);
        return false;
    }

    m_pid = pid;
    m_master = master;
    m_running = true;
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);

    m_reader = std::make_unique<PtyReader>(m_master, batchLimit, [this] {
        QMetaObject::invokeMethod(this, &PtyProcess::deliver, Qt::QueuedConnection);
    });
    m_releaseInput = new QTimer(this);
    m_releaseInput->setInterval(5);
    connect(m_releaseInput, &QTimer::timeout, this, [this] {
        if (!foregroundIsWaiting() && m_inputHeldSince.elapsed() < maxInterruptSettleMs)
            return;
        m_releaseInput->stop();
        m_inputHeld = false;
        flushWrites();
    });
    m_writeNotifier = new QSocketNotifier(qintptr(m_master), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyProcess::flushWrites);

    m_pidfd = pidfdOpen(pid);
    if (m_pidfd >= 0) {
        fcntl(m_pidfd, F_SETFD, FD_CLOEXEC);
        m_exitNotifier = new QSocketNotifier(qintptr(m_pidfd), QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &PtyProcess::checkExit);
    } else {
        m_exitPoll = new QTimer(this);
        m_exitPoll->setInterval(50);
        connect(m_exitPoll, &QTimer::timeout, this, &PtyProcess::checkExit);
        m_exitPoll->start();
    }
    return true;
}

void PtyProcess::deliver() {
    if (!m_reader)
        return;
    m_reader->take(m_readBuffer);
    if (!m_readBuffer.isEmpty())
        emit dataReceived(m_readBuffer);
}

// What is left once the reader has stopped, read here.
void PtyProcess::readAvailable(qsizetype budget) {
    if (m_master < 0)
        return;
    QByteArray batch(budget, Qt::Uninitialized);
    bool ended = false;
    batch.resize(PtyReader::readWhatWaits(m_master, batch.data(), budget, ended));
    if (!batch.isEmpty())
        emit dataReceived(batch);
}

void PtyProcess::write(QByteArrayView bytes) {
    if (m_master < 0 || bytes.isEmpty())
        return;
    if (!m_pendingWrites.isEmpty() && m_pendingWrites.size() + bytes.size() > maxPendingWrites) {
        // The program does not read its input (it would never read these either).
        if (!std::exchange(m_droppedWrites, true))
            qCWarning(lcNotchTerminal, "The program in the terminal reads no input: dropping what is sent to it");
        return;
    }
    m_pendingWrites.append(bytes);
    flushWrites();
}

void PtyProcess::writeReport(QByteArrayView bytes) {
    if (!isInsideBracketedPaste()) {
        write(bytes);
        return;
    }
    if (m_master >= 0 && m_heldReports.size() + bytes.size() <= maxPendingWrites)
        m_heldReports.append(bytes);
}

bool PtyProcess::isInsideBracketedPaste() const {
    return !m_pastes.empty() && !m_pastes.front().opening.isEmpty() && m_pastes.front().written > 0;
}

void PtyProcess::releaseReports() {
    m_pendingWrites += std::exchange(m_heldReports, QByteArray());
}

PtyProcess::PasteStop PtyProcess::pasteStopIn(QByteArrayView typed) const {
    termios t{};
    // On a pty's master side this reads the program's side: the characters it set.
    const bool known = tcgetattr(m_master, &t) == 0;
    const auto holds = [&](int index, char usual) {
        const char c = known ? char(t.c_cc[index]) : usual;
        return c != char(_POSIX_VDISABLE) && typed.contains(c);
    };
    const bool signalsOn = !known || (t.c_lflag & ISIG);
    if (holds(VINTR, '\x03') || holds(VQUIT, '\x1c') || holds(VSUSP, '\x1a'))
        return signalsOn ? PasteStop::interrupt : PasteStop::key;
    if (holds(VEOF, '\x04') || typed.contains('\x1b'))
        return PasteStop::key;
    return PasteStop::none;
}

void PtyProcess::writeTyped(QByteArrayView bytes) {
    const PasteStop stop = isPasting() ? pasteStopIn(bytes) : PasteStop::none;
    if (stop != PasteStop::none)
        cancelPaste(stop == PasteStop::interrupt);
    write(bytes);
}

qsizetype PtyProcess::Paste::toBoundary() const {
    const qsizetype bodyStart = opening.size();
    const qsizetype bodyEnd = bodyStart + body.size();
    if (written == 0 || written == bodyEnd || written >= size())
        return 0;
    if (written < bodyStart || written > bodyEnd)
        return (written < bodyStart ? bodyStart : size()) - written; // inside a bracket
    qsizetype n = 0; // UTF-8 continuation bytes
    while (written + n < bodyEnd && (uchar(body.at(written - bodyStart + n)) & 0xC0) == 0x80)
        ++n;
    return n;
}

QByteArrayView PtyProcess::Paste::next(qsizetype limit) const {
    qsizetype at = written;
    for (const QByteArray* part : {&opening, &body, &closing}) {
        if (at < part->size())
            return QByteArrayView(*part).sliced(at, std::min(limit, part->size() - at));
        at -= part->size();
    }
    return {};
}

qsizetype PtyProcess::pendingPasteBytes() const {
    qsizetype pending = 0;
    for (const Paste& p : m_pastes)
        pending += p.size() - p.written;
    return pending;
}

bool PtyProcess::paste(QByteArray opening, QByteArray body, QByteArray closing) {
    if (m_master < 0 || body.isEmpty())
        return true;
    Paste p{std::move(opening), std::move(body), std::move(closing)};
    if (pendingPasteBytes() + p.size() > maxPasteBytes) {
        emit pasteRefused();
        return false;
    }
    m_pastes.push_back(std::move(p));
    flushWrites();
    return true;
}

int PtyProcess::openPeer() const {
    const int fd = ioctl(m_master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    char name[64];
    return ptsname_r(m_master, name, sizeof name) == 0 ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
}

bool PtyProcess::peerInputIsEmpty() const {
    const int peer = openPeer();
    int unread = -1;
    if (peer >= 0) {
        if (ioctl(peer, TIOCINQ, &unread) != 0)
            unread = -1;
        ::close(peer);
    }
    return unread == 0;
}

void PtyProcess::dropUnreadInput() {
    termios t{};
    if (tcgetattr(m_master, &t) == 0 && (t.c_lflag & NOFLSH))
        return; // the program keeps its input at an interrupt: so it keeps this too
    const int peer = openPeer();
    if (peer < 0)
        return;
    tcflush(peer, TCIFLUSH);
    ::close(peer);
    // The signal should find the program waiting for input, as it would at a prompt: a shell still busy with what
    // it read takes the signal only at its next wait, and the input after the signal for more of the paste.
    m_inputHeld = true;
    m_inputHeldSince.start();
    m_releaseInput->start();
}

bool PtyProcess::foregroundIsWaiting() const {
    const pid_t group = tcgetpgrp(m_master);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(group));
    if (group <= 0 || !stat.open(QIODevice::ReadOnly))
        return true;
    // "pid (name) state …": the name may hold anything but ends at the last parenthesis.
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || line.mid(end + 2, 1) == "S";
}

bool PtyProcess::cancelPaste(bool interrupting) {
    bool cut = false;
    bool began = false;
    QByteArray finish;
    for (const Paste& p : m_pastes) {
        const qsizetype bodyEnd = p.opening.size() + p.body.size();
        began = began || p.written > 0;
        if (p.written >= bodyEnd) {
            finish += QByteArrayView(p.closing).sliced(p.written - bodyEnd);
            continue;
        }
        cut = true;
        if (p.written == 0)
            continue; // nothing of it went out
        // What the program already took stays a whole paste: the rest of a bracket or character cut between two
        // writes, then the closing bracket.
        finish += p.next(p.toBoundary());
        finish += p.closing;
    }
    m_pastes.clear();
    if (interrupting) {
        // The interrupt ends the program's reading, brackets or not (a closing bracket would have it take the paste
        // in first, and the interrupt then finds it busy); what the program has not read of the paste goes, as the
        // terminal drops unread input at an interrupt.
        if (began && m_onlyPasteUnread)
            dropUnreadInput();
    } else {
        // Behind input that was to go ahead of the paste's rest: it belongs inside the brackets.
        m_pendingWrites += finish;
    }
    releaseReports();
    m_onlyPasteUnread = false;
    flushWrites();
    if (cut)
        emit pasteCancelled();
    return cut;
}

void PtyProcess::flushWrites() {
    // While input is held after an interrupt, a paste made since waits behind it too.
    while (m_master >= 0 && !m_inputHeld && (!m_pendingWrites.isEmpty() || !m_pastes.empty())) {
        // Input first, but never inside a paste's bracket or character: the paste gets there first.
        const qsizetype held = m_pastes.empty() ? 0 : m_pastes.front().toBoundary();
        const bool input = !m_pendingWrites.isEmpty() && held == 0;
        if (!input && m_pastes.front().written == 0 && !m_onlyPasteUnread)
            m_onlyPasteUnread = peerInputIsEmpty(); // a paste begins
        const QByteArrayView chunk = input ? QByteArrayView(m_pendingWrites)
                                           : m_pastes.front().next(m_pendingWrites.isEmpty() ? pasteStep : held);
        const ssize_t n = ::write(m_master, chunk.data(), size_t(chunk.size()));
        if (n > 0) {
            if (input) {
                m_pendingWrites.remove(0, n);
                m_onlyPasteUnread = false;
            } else if ((m_pastes.front().written += n) == m_pastes.front().size()) {
                m_pastes.pop_front();
                releaseReports();
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        // The other side is gone.
        m_pendingWrites.clear();
        m_heldReports.clear();
        m_pastes.clear();
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void PtyProcess::resize(int rows, int columns, int pixelWidth, int pixelHeight) {
    if (m_master < 0)
        return;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 0xffff));
    ws.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 0xffff));
    ws.ws_xpixel = static_cast<unsigned short>(std::clamp(pixelWidth, 0, 0xffff));
    ws.ws_ypixel = static_cast<unsigned short>(std::clamp(pixelHeight, 0, 0xffff));
    ioctl(m_master, TIOCSWINSZ, &ws);
}

bool PtyProcess::hasExited() const {
    if (!m_running)
        return true;
    if (m_pidfd < 0)
        return false;
    pollfd p{m_pidfd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

bool PtyProcess::sendSignal(int signal) {
    if (!m_running)
        return false;
    if (m_pidfd >= 0)
        return pidfdSendSignal(m_pidfd, signal) == 0;
    return ::kill(m_pid, signal) == 0;
}

bool PtyProcess::signalProcessGroup(int signal) {
    // The child leads its own session and group. Until we reap it its pid (and so the group id)
    // cannot be reused; once the pidfd reports the exit we stop signalling.
    if (hasExited())
        return false;
    return ::kill(-m_pid, signal) == 0;
}

void PtyProcess::checkExit() {
    if (!m_running)
        return;
    int exitCode = -1;
    int signal = 0;
    if (m_pidfd >= 0) {
        siginfo_t info{};
        if (waitid(P_PIDFD, id_t(m_pidfd), &info, WEXITED | WNOHANG) == 0) {
            if (info.si_pid == 0)
                return; // not yet
            if (info.si_code == CLD_EXITED)
                exitCode = info.si_status;
            else
                signal = info.si_status;
        }
        // ECHILD: reaped elsewhere; the exit is all we know.
    } else {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == 0)
            return;
        if (r == m_pid && WIFEXITED(status))
            exitCode = WEXITSTATUS(status);
        else if (r == m_pid && WIFSIGNALED(status))
            signal = WTERMSIG(status);
    }
    m_running = false;
    // What the program wrote just before it ended is still in the terminal: show it first, in order.
    if (m_reader) {
        m_reader->stop();
        deliver();
        m_reader.reset();
    }
    readAvailable(4 * batchLimit);
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    if (m_exitPoll)
        m_exitPoll->stop();
    closeMaster();
    emit finished(exitCode, signal);
}

void PtyProcess::closeMaster() {
    m_reader.reset(); // joined before the descriptor closes or passes to the reaper
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    m_pendingWrites.clear();
    m_heldReports.clear();
    m_pastes.clear();
}

} // namespace orvanta::terminal::emulator
