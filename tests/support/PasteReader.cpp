/*
 * Builds the command line that starts a small Python terminal reader in one of several process
 * layouts. The script goes along as an argument to python3 -c, followed by the log path and a mode
 * word: "main", "thread" or "writes". The wrapper and other-user kinds reuse "main" and change
 * only what surrounds the interpreter.
 */
#include "support/PasteReader.h"

#include <unistd.h>

namespace orvanta::test {

namespace {
// Turning off ICANON and ECHO delivers bytes at once and unechoed, while ISIG stays on, so Ctrl+C
// still raises SIGINT. The log is unbuffered, so a test sees each byte as it is read. The last 16
// bytes are kept because the 6-byte closing bracket may be split between two reads. In "writes"
// mode 262144 bytes exceed what a pipe holds by default, so os.write blocks until the taker starts
// reading.
const char* const script = R"(
import os, select, signal, subprocess, sys, termios, threading, time
attrs = termios.tcgetattr(0)
attrs[3] &= ~(termios.ICANON | termios.ECHO)
termios.tcsetattr(0, termios.TCSANOW, attrs)
log = open(sys.argv[1], 'wb', buffering=0)
def interrupt(*_):
    log.write(b'<INT>')
signal.signal(signal.SIGINT, interrupt)
def write_out():
    # What it read goes to a pipe that is taken in only half a second later.
    taker = subprocess.Popen(['sh', '-c', 'sleep 0.5; exec cat > /dev/null'], stdin=subprocess.PIPE)
    out = memoryview(b'x' * 262144)
    while out:
        out = out[os.write(taker.stdin.fileno(), out):]
    log.write(b'<done>')
def read():
    if sys.argv[2] == 'thread':
        signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGINT])
    tail = b''
    while True:
        data = os.read(0, 256)
        log.write(data)
        tail = (tail + data)[-16:]
        if sys.argv[2] == 'writes' and b'\x1b[201~' in tail:
            tail = b''
            write_out()
        time.sleep(0.002)
print('ready', flush=True)
if sys.argv[2] == 'thread':
    threading.Thread(target=read, daemon=True).start()
    while True:
        time.sleep(3600)
if sys.argv[2] == 'writes':
    idle, _ = os.pipe()
    threading.Thread(target=lambda: select.select([idle], [], []), daemon=True).start()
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
    case PasteReaderKind::writesOut:
        return {python, {"-c", code, log, "writes"}};
    case PasteReaderKind::behindWrapper:
        // After -c the shell takes "sh" as $0, the script as $1 and the log as $2, so the script
        // needs no quoting. exec replaces the shell with timeout, which leaves python3 as its
        // direct child.
        return {"/bin/sh", {"-c", "exec timeout 600 /usr/bin/python3 -c \"$1\" \"$2\" main", "sh", code, log}};
    case PasteReaderKind::otherUser:
        // Changing the user and clearing the groups needs superuser rights, so ask
        // canRunAsOtherUser() first.
        return {"/usr/bin/setpriv",
                {"--reuid=65534", "--regid=65534", "--clear-groups", python, "-c", code, log, "main"}};
    }
    return {};
}

bool canRunAsOtherUser() {
    return geteuid() == 0;
}

} // namespace orvanta::test
