#include "terminal/emulator/PtyProcess.h"

#include "platform/Logging.h"
#include "terminal/emulator/PtyReader.h"

#include <QDir>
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
        if (holdIsOver())
            releaseHeldInput();
    });
    m_pasteStart = new QTimer(this);
    m_pasteStart->setInterval(5);
    connect(m_pasteStart, &QTimer::timeout, this, [this] {
        // Not begun yet: the queue is looked at again. Begun: input goes on once the program is inside the paste.
        if (m_pasteStartUnseen && !programIsInsidePaste())
            return;
        endPasteAllowance();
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

void PtyProcess::flushWrites() {
    // While typed input waits behind a key, a paste made since waits behind it too; a paste waits for its body.
    while (m_master >= 0) {
        if (m_pasteStartUnseen) {
            // Nothing goes behind a bracketed paste's start until the program is seen inside it: only then does the
            // terminal's count tell whether the program began the paste.
            m_pasteStart->start();
            break;
        }
        const bool pasteGoes = !m_pastes.empty() && m_hold == Hold::none && m_pastes.front().ready;
        if (m_pendingWrites.isEmpty() && !pasteGoes)
            break;
        // Input first, but never inside a paste's bracket or character: the paste gets there first. Input made once a
        // bracketed paste is due waits behind its start.
        const qsizetype held = pasteGoes ? m_pastes.front().toBoundary() : 0;
        const Paste* bracketed = pasteGoes && !m_pastes.front().opening.isEmpty() ? &m_pastes.front() : nullptr;
        if (bracketed && bracketed->written == 0 && m_startingPaste != bracketed->id) {
            m_startingPaste = bracketed->id;
            m_inputAheadOfPaste = m_pendingWrites.size();
        }
        const bool ahead = bracketed && bracketed->written == 0;
        const bool inputWaits = ahead && m_inputAheadOfPaste == 0;
        const bool input = !m_pendingWrites.isEmpty() && held == 0 && !inputWaits;
        if (!input && m_pastes.front().written == 0) {
            if (!m_onlyPasteUnread)
                m_onlyPasteUnread = inputIsRead();
            if (!m_pastes.front().opening.isEmpty())
                beginBracketedPasteAllowance();
        }
        qsizetype limit = m_pendingWrites.isEmpty() || inputWaits ? pasteStep : held;
        if (!input && held == 0 && m_pasteAllowance >= 0) {
            limit = std::min(limit, m_pasteAllowance);
            if (limit == 0) {
                // Until the program has read what was written before.
                m_pasteStart->start();
                break;
            }
        }
        QByteArray start; // of a bracketed paste: in one write
        if (!input && m_pasteAllowance >= 0 && m_pastes.front().written == 0)
            start = m_pastes.front().start(limit);
        const QByteArrayView chunk =
            input ? QByteArrayView(m_pendingWrites)
                        .first(ahead ? std::min(m_inputAheadOfPaste, m_pendingWrites.size()) : m_pendingWrites.size())
            : !start.isEmpty() ? QByteArrayView(start)
                               : m_pastes.front().next(limit);
        const ssize_t n = ::write(m_master, chunk.data(), size_t(chunk.size()));
        if (n > 0) {
            if (!input) {
                if (!start.isEmpty()) {
                    m_pasteAllowance = -1;
                    m_pasteStartUnseen = true;
                    m_unreadSeen = m_unreadBeforePaste > 0 ? m_unreadBeforePaste : n;
                }
                const Paste& p = m_pastes.front();
                if (p.written == 0 && !p.opening.isEmpty()) {
                    m_bracketedPasteSent = true;
                    m_sinceOpening = 0;
                    m_closingAt = -1;
                    m_sentNonAscii = false;
                    m_sentOpening = p.opening;
                    m_sentClosing = p.closing;
                }
                const qsizetype closingStart = p.opening.size() + p.body.size();
                if (!p.opening.isEmpty() && p.written <= closingStart && closingStart < p.written + n)
                    m_closingAt = m_sinceOpening + closingStart - p.written;
            }
            if (m_bracketedPasteSent) {
                m_sinceOpening += n;
                if (!m_sentNonAscii)
                    m_sentNonAscii =
                        std::any_of(chunk.data(), chunk.data() + n, [](char c) { return uchar(c) >= 0x80; });
            }
            if (input) {
                if (ahead)
                    m_inputAheadOfPaste = std::max<qsizetype>(0, m_inputAheadOfPaste - n);
                m_pendingWrites.remove(0, n);
                m_onlyPasteUnread = false;
            } else if ((m_pastes.front().written += n) == m_pastes.front().size()) {
                m_pastes.pop_front();
                if (!m_pasteStartUnseen) // all of it went in its start: what follows waits all the same
                    endPasteAllowance();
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
        endPasteAllowance();
        m_heldInput.clear();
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
    endPasteAllowance();
    m_heldInput.clear();
    m_hold = Hold::none;
}

} // namespace orvanta::terminal::emulator
