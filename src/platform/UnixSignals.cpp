/*
 * Carries a signal from its handler into the Qt event loop: the handler writes the signal's number
 * to a socket pair, and a notifier on the other end reads it and emits quitRequested. The pair is
 * global because a handler receives no context, and later objects reuse it.
 */
#include "platform/UnixSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanta::platform {
namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    // The writing end is non-blocking, so a full buffer cannot stall the handler.
    const unsigned char byte = static_cast<unsigned char>(number);
    // Only async-signal-safe calls here: the byte wakes the notifier on the main thread.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

UnixSignals::UnixSignals(QObject* parent) : QObject(parent) {
    // Without a socket pair no handlers are installed, and the signals keep their current action.
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1)
            emit quitRequested(byte);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Lets interrupted system calls that can restart do so instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

UnixSignals::~UnixSignals() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}

} // namespace orvanta::platform
