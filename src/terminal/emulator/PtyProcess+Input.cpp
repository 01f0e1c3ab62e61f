// Input to the program: typed keys, reports, pastes, and what a key that stops a paste does to it.
#include "terminal/emulator/PtyProcess.h"

#include "terminal/emulator/ForegroundGroup.h"

#include <QTimer>

#include <algorithm>
#include <iterator>
#include <tuple>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace orvanta::terminal::emulator {

namespace {
// Most time typed input waits behind a key for a program that does not move, and in all while a program takes in a
// paste (a key must still reach one that never ends).
constexpr int maxInterruptSettleMs = 1000;
constexpr int maxPasteReadMs = 10000;

} // namespace

void PtyProcess::writeReport(QByteArrayView bytes) {
    if (isInsideBracketedPaste()) {
        if (m_master >= 0 && m_heldReports.size() + bytes.size() <= maxPendingWrites)
            m_heldReports.append(bytes);
    } else if (m_hold != Hold::none) {
        // Made after a key that waits: it goes after it.
        m_heldInput.push_back({bytes.toByteArray(), {}});
    } else {
        write(bytes);
    }
}

bool PtyProcess::isInsideBracketedPaste() const {
    // Or about to begin it, with input made since waiting behind its start.
    return !m_pastes.empty() && !m_pastes.front().opening.isEmpty() &&
           (m_pastes.front().written > 0 || (m_startingPaste == m_pastes.front().id && m_pastes.front().ready));
}

void PtyProcess::releaseReports() {
    m_pendingWrites += std::exchange(m_heldReports, QByteArray());
}

PtyProcess::Stop PtyProcess::pasteStopIn(QByteArrayView typed) const {
    termios t{};
    // On a pty's master side this reads the program's side: the characters it set.
    const bool known = tcgetattr(m_master, &t) == 0;
    const auto holds = [&](int index, char usual) {
        const char c = known ? char(t.c_cc[index]) : usual;
        return c != char(_POSIX_VDISABLE) && typed.contains(c);
    };
    const bool signalsOn = !known || (t.c_lflag & ISIG);
    for (const auto& [index, usual, signal] :
         {std::tuple{VINTR, '\x03', SIGINT}, std::tuple{VQUIT, '\x1c', SIGQUIT}, std::tuple{VSUSP, '\x1a', SIGTSTP}}) {
        if (holds(index, usual))
            return signalsOn ? Stop{PasteStop::interrupt, signal} : Stop{PasteStop::key};
    }
    if (holds(VEOF, '\x04') || typed.contains('\x1b'))
        return {PasteStop::key};
    return {};
}

void PtyProcess::writeTyped(QByteArrayView bytes) {
    if (m_master < 0 || bytes.isEmpty())
        return;
    const Stop stop = pasteStopIn(bytes);
    if (m_hold != Hold::none) {
        // Behind the key that waits; a key that stops a paste made since stops it now (the paste waits too).
        if (stop.kind != PasteStop::none && isPasting())
            cancelPaste(stop.kind == PasteStop::interrupt);
        m_heldInput.push_back({bytes.toByteArray(), stop});
        return;
    }
    if (stop.kind == PasteStop::interrupt) {
        writeInterrupt(bytes, stop.signal);
        return;
    }
    if (stop.kind == PasteStop::key && !m_pastes.empty())
        cancelPaste();
    write(bytes);
}

bool PtyProcess::isPasting() const {
    return !m_pastes.empty() ||
           std::any_of(m_heldInput.begin(), m_heldInput.end(), [](const HeldInput& h) { return h.paste.has_value(); });
}

void PtyProcess::writeInterrupt(QByteArrayView bytes, int signal) {
    // Pastes still held come after this key: they stay.
    const bool cut = !m_pastes.empty() && cutPastes(true);
    if (m_hold != Hold::none) {
        // The unread rest of a paste without brackets was dropped: the key waits for the program to wait for input.
        m_heldInput.push_back({bytes.toByteArray(), {PasteStop::interrupt, signal}});
        return;
    }
    if (pasteMayBeUnread()) {
        // The signal would reach the program before the paste's closing bracket, and the terminal would drop the
        // bracket with what else the program has not read: the program reads it first. What the terminal would drop
        // goes at once (the cut did it for a paste still going out), with what the program needs to leave the paste
        // in its place.
        if (!cut && dropsUnreadAtInterrupt() && !inputIsRead())
            appendPasteEnd(dropUnreadPasteInput());
        m_heldInput.push_front({bytes.toByteArray(), {PasteStop::interrupt, signal}});
        hold(Hold::pasteRead);
        flushWrites();
        return;
    }
    write(bytes);
    // A program woken by the signal could read what follows first and lose it to its interrupt: it waits.
    m_heldSignal = signal;
    hold(Hold::signalTaken);
}

bool PtyProcess::dropsUnreadAtInterrupt() const {
    termios t{};
    return tcgetattr(m_master, &t) != 0 || !(t.c_lflag & NOFLSH);
}

void PtyProcess::appendPasteEnd(const QByteArray& end) {
    if (!m_sentClosing.isEmpty() && end.endsWith(m_sentClosing))
        m_closingAt = m_sinceOpening + m_pendingWrites.size() + end.size() - m_sentClosing.size();
    m_pendingWrites += end;
}

bool PtyProcess::pasteMayBeUnread() {
    if (!m_bracketedPasteSent)
        return false;
    // Read and done with: the program waits again (having read the bracket is not yet having taken it).
    if (!m_pastes.empty() || !m_pendingWrites.isEmpty() || !inputIsRead() || !foregroundWaitsForInput())
        return true;
    m_bracketedPasteSent = false;
    return false;
}

void PtyProcess::hold(Hold kind) {
    m_hold = kind;
    m_progress = progressMark();
    m_stillSince.start();
    m_heldSince.start();
    m_releaseInput->start();
}

bool PtyProcess::holdIsOver() {
    if (m_master < 0)
        return true;
    switch (m_hold) {
    case Hold::none:
        return true;
    case Hold::settled:
        return foregroundIsWaiting() || m_stillSince.elapsed() >= maxInterruptSettleMs;
    case Hold::signalTaken:
        return (m_pendingWrites.isEmpty() && inputIsRead() && !signalIsPending(m_heldSignal) &&
                foregroundWaitsForInput()) ||
               m_stillSince.elapsed() >= maxInterruptSettleMs;
    case Hold::pasteRead:
        break;
    }
    if (m_pendingWrites.isEmpty() && inputIsRead() && foregroundWaitsForInput())
        return true;
    // As long as the program reads on or works on what it read; one that has stopped gets the key all the same.
    QByteArray mark = progressMark();
    if (mark != m_progress) {
        m_progress = std::move(mark);
        m_stillSince.restart();
    }
    return m_stillSince.elapsed() >= maxInterruptSettleMs || m_heldSince.elapsed() >= maxPasteReadMs;
}

void PtyProcess::releaseHeldInput() {
    const Hold ended = std::exchange(m_hold, Hold::none);
    m_releaseInput->stop();
    if (ended == Hold::pasteRead && !m_heldInput.empty() && m_master >= 0) {
        HeldInput key = std::move(m_heldInput.front());
        m_heldInput.pop_front();
        if (dropsUnreadAtInterrupt() && !inputIsRead()) {
            // The program stopped reading before the end of the paste. What it has not read goes as at the key (taken
            // out, which tells where it stopped); what it needs to leave the paste follows the key.
            key.bytes += pasteEndAfterTaking(takeUnreadInput());
        }
        m_pendingWrites += key.bytes;
        m_bracketedPasteSent = false;
        m_heldSignal = key.stop.signal;
        hold(Hold::signalTaken);
    }
    while (m_hold == Hold::none && !m_heldInput.empty()) {
        HeldInput next = std::move(m_heldInput.front());
        m_heldInput.pop_front();
        if (next.paste) {
            // What came before it goes first, then as much of it as the terminal takes, as when it was made.
            flushWrites();
            m_pastes.push_back(std::move(*next.paste));
            flushWrites();
        } else if (next.stop.kind == PasteStop::interrupt) {
            writeInterrupt(next.bytes, next.stop.signal);
        } else {
            if (next.stop.kind == PasteStop::key && !m_pastes.empty())
                cutPastes(false);
            m_pendingWrites += next.bytes;
        }
    }
    flushWrites();
}

qsizetype PtyProcess::Paste::toBoundary() const {
    const qsizetype bodyStart = opening.size();
    const qsizetype bodyEnd = bodyStart + body.size();
    if (written == 0 || written == bodyEnd || written >= size())
        return 0;
    if (written < bodyStart || written > bodyEnd)
        return (written < bodyStart ? bodyStart : size()) - written; // inside a bracket
    qsizetype n = 0;                                                 // UTF-8 continuation bytes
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
    for (const HeldInput& h : m_heldInput)
        pending += h.paste ? h.paste->size() : 0;
    return pending;
}

bool PtyProcess::paste(QByteArray opening, QByteArray body, QByteArray closing) {
    if (m_master < 0 || body.isEmpty())
        return true;
    return completePaste(beginPaste(std::move(opening), std::move(closing)), std::move(body));
}

quint64 PtyProcess::beginPaste(QByteArray opening, QByteArray closing) {
    Paste p{std::move(opening), {}, std::move(closing)};
    p.id = ++m_lastPasteId;
    p.ready = false;
    if (m_hold != Hold::none) // behind what was typed before it, which waits
        m_heldInput.push_back({{}, {}, std::move(p)});
    else
        m_pastes.push_back(std::move(p));
    return m_lastPasteId;
}

bool PtyProcess::completePaste(quint64 id, std::optional<QByteArray> body) {
    Paste* paste = nullptr;
    for (Paste& p : m_pastes)
        paste = p.id == id ? &p : paste;
    for (HeldInput& h : m_heldInput)
        paste = h.paste && h.paste->id == id ? &*h.paste : paste;
    if (!paste)
        return false; // cancelled
    const bool refused =
        !body || pendingPasteBytes() - paste->size() + paste->opening.size() + body->size() + paste->closing.size() >
                     maxPasteBytes;
    if (refused || body->isEmpty()) {
        const bool first = !m_pastes.empty() && m_pastes.front().id == id;
        std::erase_if(m_pastes, [&](const Paste& p) { return p.id == id; });
        std::erase_if(m_heldInput, [&](const HeldInput& h) { return h.paste && h.paste->id == id; });
        if (refused)
            emit pasteRefused();
        if (first)
            flushWrites(); // the pastes behind it go now
        return !refused;
    }
    paste->body = std::move(*body);
    paste->ready = true;
    flushWrites();
    return true;
}

QByteArray PtyProcess::Paste::start(qsizetype limit) const {
    qsizetype text = std::clamp<qsizetype>(limit - opening.size(), 0, body.size());
    while (text > 0 && text < body.size() && (uchar(body.at(text)) & 0xC0) == 0x80)
        --text; // not inside a character
    QByteArray bytes = opening + body.left(text);
    if (text == body.size() && bytes.size() + closing.size() <= limit)
        bytes += closing;
    return bytes;
}

void PtyProcess::beginBracketedPasteAllowance() {
    const int peer = openPeer();
    std::optional<qint64> unread;
    if (peer >= 0) {
        unread = unreadInput(peer);
        ::close(peer);
    }
    if (!unread) {
        m_pasteAllowance = -1; // nothing to tell by
        return;
    }
    // Seen empty, the queue holds nothing back and nothing the program has not read: the start is then the only
    // input in it. Input not read yet hides whether the start has reached the queue; the start then goes as far as
    // the queue has room, and only a fall of the count shows the program reading.
    m_unreadBeforePaste = *unread;
    const qsizetype room = std::min(pasteFirstWrite, terminalQueueBytes - qsizetype(*unread));
    m_pasteAllowance = room > m_pastes.front().opening.size() ? room : 0;
}

void PtyProcess::endPasteAllowance() {
    m_pasteAllowance = -1;
    m_pasteStartUnseen = false;
    if (m_pasteStart)
        m_pasteStart->stop();
}

bool PtyProcess::programIsInsidePaste() {
    const int peer = openPeer();
    if (peer < 0)
        return true;
    const std::optional<qint64> unread = unreadInput(peer);
    ::close(peer);
    if (!unread)
        return true;
    // Into an empty queue, the start went alone, in one write: the queue holds all of it until the program reads (the
    // poll passes it on when the queue holds nothing yet). Behind unread input the count goes up as the start arrives
    // and down only as the program reads.
    const bool read = *unread == 0 || *unread < m_unreadSeen;
    m_unreadSeen = *unread;
    return read;
}

int PtyProcess::openPeer() const {
    const int fd = ioctl(m_master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    char name[64];
    return ptsname_r(m_master, name, sizeof name) == 0 ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
}

bool PtyProcess::inputIsRead() const {
    const int peer = openPeer();
    if (peer < 0)
        return true;
    const std::optional<qint64> unread = unreadInput(peer);
    ::close(peer);
    return unread.value_or(0) == 0;
}

QByteArray PtyProcess::takeUnreadInput() const {
    QByteArray taken;
    const int peer = openPeer();
    if (peer < 0)
        return taken;
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
    char chunk[4096];
    for (;;) {
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
            break;
        const ssize_t n = ::read(peer, chunk, sizeof chunk);
        if (n <= 0)
            break;
        taken.append(chunk, n);
    }
    tcflush(peer, TCIFLUSH); // a line not ended yet, in canonical mode
    ::close(peer);
    return taken;
}

ForegroundGroup PtyProcess::foreground() const {
    return ForegroundGroup(m_pid, m_master >= 0 ? tcgetpgrp(m_master) : -1);
}

std::optional<qint64> PtyProcess::unreadInput(int peer) {
    // Polling the program's side makes the terminal pass on what it still holds when its queue is empty.
    pollfd p{peer, POLLIN, 0};
    poll(&p, 1, 0);
    int unread = 0;
    return ioctl(peer, TIOCINQ, &unread) == 0 ? std::optional<qint64>(unread) : std::nullopt;
}

QByteArray PtyProcess::progressMark() const {
    const int peer = openPeer();
    std::optional<qint64> unread;
    if (peer >= 0) {
        unread = unreadInput(peer);
        ::close(peer);
    }
    return QByteArray::number(unread.value_or(-1)) + ':' + QByteArray::number(m_pendingWrites.size()) + ':' +
           QByteArray::number(foreground().processorTime());
}

bool PtyProcess::signalIsPending(int signal) const {
    return foreground().hasPendingSignal(signal);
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
    hold(Hold::settled);
}

bool PtyProcess::foregroundIsWaiting() const {
    return foreground().isAsleep();
}

bool PtyProcess::foregroundWaitsForInput() const {
    return foreground().waitsForInput();
}

bool PtyProcess::cancelPaste(bool interrupting) {
    // Pastes that wait behind typed input too: nothing of them went out.
    const bool held = std::erase_if(m_heldInput, [](const HeldInput& h) { return h.paste.has_value(); }) > 0;
    const bool cut = cutPastes(interrupting); // told there
    if (held && !cut)
        emit pasteCancelled();
    return cut || held;
}

bool PtyProcess::cutPastes(bool interrupting) {
    bool cut = false;
    bool began = false;
    bool bracketed = false;
    QByteArray finish;
    qsizetype closingAt = -1; // in `finish`
    for (const Paste& p : m_pastes) {
        if (!p.ready) {
            cut = true; // nothing of it went out
            continue;
        }
        const qsizetype bodyEnd = p.opening.size() + p.body.size();
        if (p.written > 0) {
            began = true;
            bracketed = !p.opening.isEmpty();
        }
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
        closingAt = finish.size();
        finish += p.closing;
    }
    m_pastes.clear();
    endPasteAllowance();
    if (interrupting && !bracketed) {
        // Nothing holds the program inside a paste: what it has not read of it goes, as the terminal drops unread
        // input at an interrupt.
        if (began && m_onlyPasteUnread)
            dropUnreadInput();
    } else if (interrupting && dropsUnreadAtInterrupt() && !inputIsRead()) {
        // The terminal would drop what the program has not read at the interrupt: it goes now, and what the program
        // then needs to leave the paste takes its place (reports made inside the paste follow).
        appendPasteEnd(dropUnreadPasteInput());
    } else {
        // Behind input that was to go ahead of the paste's rest: it belongs inside the brackets.
        if (closingAt >= 0 && m_bracketedPasteSent)
            m_closingAt = m_sinceOpening + m_pendingWrites.size() + closingAt;
        m_pendingWrites += finish;
    }
    releaseReports();
    m_onlyPasteUnread = false;
    flushWrites();
    if (cut)
        emit pasteCancelled();
    return cut;
}

QByteArray PtyProcess::dropUnreadPasteInput() {
    m_pendingWrites.clear();
    if (m_closingAt >= m_sinceOpening)
        m_closingAt = -1; // placed in what was not written
    endPasteAllowance(); // what goes next goes behind what is dropped
    std::optional<qint64> unread;
    const int peer = openPeer();
    if (peer >= 0) {
        unread = unreadInput(peer);
        // In one step: what the program took before stays all it has, in order (reading the rest out could
        // interleave with its own reads, and what it took would no longer be the paste's beginning).
        tcflush(peer, TCIFLUSH);
        ::close(peer);
    }
    // How far it got, whichever of its threads or processes reads: what was written since the paste began less what
    // the terminal still held. Exact while the program is not yet seen inside a paste whose start went out, in one
    // write, into an empty queue (nothing else went out since). Otherwise the terminal may not count a write of ours still on its way to
    // the queue or waiting behind a full one: the program may then have read less than that, never more. Nothing: it
    // is not inside the paste. Part of the opening bracket: it waits inside a key sequence, which the rest of the
    // bracket ends. Past the closing bracket, when the terminal held nothing at all: nothing more.
    if (unread) {
        const qint64 read = m_sinceOpening - *unread;
        if (read <= 0)
            return {};
        if (read < m_sentOpening.size())
            return m_sentOpening.mid(read) + m_sentClosing;
        if (*unread == 0 && m_closingAt >= 0 && read >= m_closingAt)
            return m_sentClosing.mid(qsizetype(std::min<qint64>(read - m_closingAt, m_sentClosing.size())));
    }
    // Inside the paste (or, where that cannot be told, maybe not: a closing bracket outside one is only a key sequence
    // of no use, which the interrupt drops with the line). Three continuation bytes before it end any character
    // begun, and a program that began none drops each as a broken one.
    return (m_sentNonAscii ? QByteArray("\x80\x80\x80") : QByteArray()) + m_sentClosing;
}

QByteArray PtyProcess::pasteEndAfterTaking(const QByteArray& unread) {
    // What was not written yet goes too, a closing bracket placed in it with it.
    const QByteArray rest = unread + std::exchange(m_pendingWrites, QByteArray());
    if (m_closingAt >= m_sinceOpening)
        m_closingAt = -1;
    const qsizetype read = m_sinceOpening - unread.size(); // of the paste, and what went between its parts
    if (read <= 0)
        return {}; // not even its opening bracket
    if (m_closingAt >= 0 && read >= m_closingAt)
        return m_sentClosing.mid(std::min(read - m_closingAt, m_sentClosing.size()));
    if (read < m_sentOpening.size())
        return m_sentOpening.mid(read) + m_sentClosing;
    qsizetype continuation = 0; // of a character cut where the program stopped
    while (continuation < rest.size() && (uchar(rest.at(continuation)) & 0xC0) == 0x80)
        ++continuation;
    return rest.left(continuation) + m_sentClosing;
}

} // namespace orvanta::terminal::emulator
