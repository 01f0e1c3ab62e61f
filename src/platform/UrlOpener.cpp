/*
 * Runs xdg-open as a child process and turns its outcome into a yes or no. A child that ends
 * within ten seconds answers through its exit status; one still running counts as success and is
 * left to a detached thread. Either way the child is waited for, so that it does not remain a
 * zombie.
 */
#include "platform/UrlOpener.h"

#include <QFile>
#include <QStandardPaths>

#include <thread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanta::platform {

namespace {

// xdg-open in a session of its own with no standard streams, so that the browser it may become neither
// writes into nor depends on the application's terminal.
pid_t spawnDetachable(const QByteArray& program, const QByteArray& argument) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The actions run in the order they were added, so descriptor 1 is already /dev/null when 2
    // becomes its copy.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Keeps the application's other open files and sockets out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The signal mask and the default set below take effect only with their flags. A blocked or
    // ignored signal would otherwise stay so across exec.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // argv takes non-const pointers, hence the local copies.
    QByteArray path = program;
    QByteArray arg = argument;
    char* argv[] = {path.data(), arg.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
}

// Whether the process ended within the time, without collecting it.
bool endsWithin(pid_t pid, int milliseconds) {
    // A pidfd becomes readable when its process ends, which gives a wait with a time limit;
    // waitpid has none, and it would collect the status that open() still needs.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return false;
    pollfd watch{pidfd, POLLIN, 0};
    int rc = 0;
    do {
        rc = ::poll(&watch, 1, milliseconds);
    } while (rc < 0 && errno == EINTR);
    ::close(pidfd);
    // Zero means the time ran out.
    return rc > 0;
}

} // namespace

bool UrlOpener::isOpenable(const QUrl& url) {
    return url.isValid() && !url.isRelative();
}

bool DesktopUrlOpener::open(const QUrl& url) {
    if (!isOpenable(url))
        return false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return false;
    const pid_t pid = spawnDetachable(QFile::encodeName(program), url.toEncoded());
    if (pid < 0)
        return false;
    if (!endsWithin(pid, 10000)) {
        // Still running: it is showing the URL. Collected whenever it ends.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return true;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status and counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace orvanta::platform
