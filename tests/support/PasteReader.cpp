#include "support/PasteReader.h"

#include <unistd.h>

namespace orvanta::test {

namespace {
const char* const script = R"(
import os, signal, sys, termios, threading, time
attrs = termios.tcgetattr(0)
attrs[3] &= ~(termios.ICANON | termios.ECHO)
termios.tcsetattr(0, termios.TCSANOW, attrs)
log = open(sys.argv[1], 'wb', buffering=0)
def interrupt(*_):
    log.write(b'<INT>')
signal.signal(signal.SIGINT, interrupt)
def read():
    if sys.argv[2] == 'thread':
        signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGINT])
    while True:
        log.write(os.read(0, 256))
        time.sleep(0.002)
print('ready', flush=True)
if sys.argv[2] == 'thread':
    threading.Thread(target=read, daemon=True).start()
    while True:
        time.sleep(3600)
read()
)";
} // namespace

std::pair<QString, QStringList> pasteReaderCommand(PasteReaderKind kind, const QString& log) {
    const QString python = QStringLiteral("/usr/bin/python3");
    const QString code = QString::fromLatin1(script);
    switch (kind) {
    case PasteReaderKind::mainThread:
        return {python, {"-c", code, log, "main"}};
    case PasteReaderKind::ownThread:
        return {python, {"-c", code, log, "thread"}};
    case PasteReaderKind::behindWrapper:
        return {"/bin/sh", {"-c", "exec timeout 600 /usr/bin/python3 -c \"$1\" \"$2\" main", "sh", code, log}};
    case PasteReaderKind::otherUser:
        return {"/usr/bin/setpriv",
                {"--reuid=65534", "--regid=65534", "--clear-groups", python, "-c", code, log, "main"}};
    }
    return {};
}

bool canRunAsOtherUser() {
    return geteuid() == 0;
}

} // namespace orvanta::test
