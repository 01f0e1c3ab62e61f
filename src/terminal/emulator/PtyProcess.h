// A program in a pseudo-terminal: forkpty + exec with an argument vector, output read on a thread of
// its own and delivered in batches on the main thread, buffered writes, window size, and an exit
// reported once (through a pidfd, so a reaped pid is never signalled).
//
// Input goes three ways. What is typed and what the terminal answers is written first, as soon as the
// terminal takes it. A paste is written behind it in steps, as the terminal takes them, so that a long
// paste never holds the keyboard up: keys reach the program ahead of what is left of it, and a key that
// would change what reads the rest (a signal or end-of-file character, or ESC, which could join the
// pasted text into the end of the paste brackets) cancels that rest first. What went out of a bracketed
// paste always ends with its closing bracket, before the key. A signal character makes the terminal drop
// the input the program has not read yet, a closing bracket with it: what the program has not read is
// dropped at once, a closing bracket takes its place, and the key waits until the program has read it and
// waits for input again; what is typed after the key waits until the program has taken the signal.
// Without brackets the unread rest of the paste is dropped in the same way. Focus and mouse reports go as
// answers do, except inside a bracketed paste: the program would keep them as pasted text, so they wait
// for its closing bracket.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace orvanta::terminal::emulator {

class ForegroundGroup;
class PtyReader;

class PtyProcess : public QObject {
    Q_OBJECT

  public:
    // Replies and input waiting for a program that does not read are kept up to this much; past
    // it new writes are dropped (one write is always taken into an empty queue).
    static constexpr qsizetype maxPendingWrites = 1024 * 1024;
    // Pasted bytes waiting at once, at most; a paste that would pass it is refused whole.
    static constexpr qsizetype maxPasteBytes = 16 * 1024 * 1024;
    // Most pasted bytes handed to the terminal in one write.
    static constexpr qsizetype pasteStep = 16 * 1024;
    // A bracketed paste's first write, at most: its opening bracket and the start of its text. The terminal passes
    // what is written to the program's queue a moment later, in pieces; one write this small reaches it in one.
    static constexpr qsizetype pasteFirstWrite = 1024;
    // What the terminal's input queue holds at most (Linux's line discipline keeps 4 KiB, one byte of it unused).
    static constexpr qsizetype terminalQueueBytes = 4095;

    explicit PtyProcess(QObject* parent = nullptr);
    // A running child is hung up (see hangUp) and reaped in the background, killed if it is still
    // there a few seconds later.
    ~PtyProcess() override;

    // Starts `program` (a path, or a name looked up in PATH) with argv = program + arguments.
    // An empty environment means the application's own. An empty working directory keeps ours.
    bool start(const QString& program, const QStringList& arguments, const QStringList& environment,
               const QString& workingDirectory, int rows, int columns);
    QString errorString() const { return m_error; }

    bool isRunning() const { return m_running; }
    pid_t pid() const { return m_pid; }

    // Queued and written as the terminal takes it, ahead of what remains of a paste; never blocks.
    void write(QByteArrayView bytes);
    // A report no query of the program asked for (focus, mouse): as write(), but once a bracketed paste has begun
    // it waits until the paste's closing bracket has gone out (or the paste was cancelled). Kept up to
    // maxPendingWrites; past it new reports are dropped.
    void writeReport(QByteArrayView bytes);
    // Input the user typed: like write(), but a signal, suspend or end-of-file character of the
    // terminal's current settings, or an ESC, cancels what remains of the pastes first. A signal
    // character with the program's signals on interrupts the paste (see cancelPaste); it waits while the
    // program reads what went out of a bracketed paste, and what is typed after it waits until the program
    // has taken the signal (each wait ends when the program has not moved for a second).
    void writeTyped(QByteArrayView bytes);
    // Writes `opening` + `body` + `closing` (the paste brackets, empty when the program did not ask for
    // them) after earlier pastes, a step at a time. Refused (pasteRefused(), false) when the pastes
    // waiting would hold more than maxPasteBytes.
    bool paste(QByteArray opening, QByteArray body, QByteArray closing);
    // The same in two steps, for a body made elsewhere meanwhile: the paste takes its place among the pastes
    // and the keys now, and goes out once its body is there. completePaste() with no body refuses it; a
    // paste cancelled in between is not completed (false).
    quint64 beginPaste(QByteArray opening, QByteArray closing);
    bool completePaste(quint64 id, std::optional<QByteArray> body);
    // Drops what has not been written of the pastes. One already begun still gets the rest of a bracket
    // or character cut between two writes and its closing bracket, behind what was written ahead of its
    // rest. pasteCancelled() and true when pasted text was left out. `interrupting`: a signal character
    // follows, and the program's terminal drops unread input at an interrupt: what the program has not
    // read is dropped now (without brackets only when nothing else is among it; input then waits until
    // the program waits for input), and a bracketed paste ends with what the program then needs to leave
    // it (see dropUnreadPasteInput).
    bool cancelPaste(bool interrupting = false);
    // A paste is going out, or waits behind typed input.
    bool isPasting() const;
    // Bytes of the pastes not written yet, brackets included.
    qsizetype pendingPasteBytes() const;
    void resize(int rows, int columns, int pixelWidth = 0, int pixelHeight = 0);
    // To the child itself / to its process group (the shell and what it runs in the foreground
    // of its session). False when the process has ended.
    bool sendSignal(int signal);
    bool signalProcessGroup(int signal);

    // Ends the session as closing a terminal does: SIGHUP (and SIGCONT) to the terminal's foreground
    // process group and to the child, which as a shell passes the hang-up on to its jobs. A
    // background thread then waits up to `grace` for the child to end, hanging it up again every
    // quarter second (a shell can let one pass); if it has not ended, `forceKill`
    // gets its pid (still the child's: nothing reaps it before), then the thread reaps it. From
    // here on this object no longer follows the child: finished() is not emitted.
    void hangUp(int graceMs, std::function<void(pid_t)> forceKill);

    qsizetype pendingWriteBytes() const { return m_pendingWrites.size(); }

  signals:
    void dataReceived(const QByteArray& bytes);
    void pasteCancelled();
    void pasteRefused();
    // Once. exitCode is -1 when a signal ended the process (then `signal` names it).
    void finished(int exitCode, int signal);

  private:
    struct Paste {
        QByteArray opening;
        QByteArray body;
        QByteArray closing;
        qsizetype written = 0; // of opening + body + closing
        quint64 id = 0;
        bool ready = true; // its body is there
        qsizetype size() const { return opening.size() + body.size() + closing.size(); }
        // The next bytes to write: up to `limit` of one of the three parts.
        QByteArrayView next(qsizetype limit) const;
        // Bytes to write before other input may come between: the rest of a bracket or of a UTF-8 character.
        qsizetype toBoundary() const;
        // Its first bytes for one write of at most `limit`: the opening bracket, its text up to a character's end, and
        // the closing bracket when the text fits whole.
        QByteArray start(qsizetype limit) const;
    };

    enum class PasteStop { none, key, interrupt };
    struct Stop {
        PasteStop kind = PasteStop::none;
        int signal = 0; // of an interrupt
    };
    Stop pasteStopIn(QByteArrayView typed) const;
    // What typed input, and reports made after it, wait for before they go.
    enum class Hold {
        none,
        settled,     // the unread rest of a paste was dropped: the program waits for input again
        pasteRead,   // the program has read every byte written, a bracketed paste's closing bracket with it
        signalTaken, // the signal of the key written last is no longer pending and the program waits again
    };
    // Typed input, a report, or a paste made while input waits: in the order they came.
    struct HeldInput {
        QByteArray bytes;
        Stop stop;
        std::optional<Paste> paste = {};
    };
    void hold(Hold kind);
    void releaseHeldInput();
    bool holdIsOver();
    // cancelPaste() for the pastes going out; those held behind typed input stay.
    bool cutPastes(bool interrupting);
    // Writes a typed key that interrupts; it waits first when a bracketed paste may still be unread.
    void writeInterrupt(QByteArrayView bytes, int signal);
    // A bracketed paste went out that the program may not have read whole.
    bool pasteMayBeUnread();
    bool dropsUnreadAtInterrupt() const;
    // Drops what the program has not read (and what was not written yet), as the terminal does at an interrupt, and
    // returns what the program then needs to leave the bracketed paste it may be inside.
    QByteArray dropUnreadPasteInput();
    // The same, once `unread` was taken out of the terminal of a program that no longer reads (so that it tells
    // where the program stopped): the rest of a bracket, or of a character and the closing bracket; nothing when the
    // program had not begun the paste.
    QByteArray pasteEndAfterTaking(const QByteArray& unread);
    // Queues `end`, noting where a closing bracket in it comes.
    void appendPasteEnd(const QByteArray& end);
    // A bracketed paste begins with one write of its start, as far as the terminal's queue has room; nothing else goes
    // out until the program is seen inside it. Into an empty queue its start arrives whole or not at all, the only
    // input there: so what the terminal counts tells exactly whether the program began the paste.
    void beginBracketedPasteAllowance();
    void endPasteAllowance();
    // The program has read some of the paste's start, as the terminal tells.
    bool programIsInsidePaste();
    // The terminal's program side, opened for a moment (kept open, it would keep the terminal alive).
    int openPeer() const;
    // The program has read everything written to it (the terminal has passed it all on and holds none).
    bool inputIsRead() const;
    // Takes what the program has not read out of the terminal.
    QByteArray takeUnreadInput() const;
    // The program in the terminal's foreground: every process and thread of its group.
    ForegroundGroup foreground() const;
    // What the terminal's queue holds for the program to read (`peer`: the program's side), as the kernel counts it:
    // what has reached the queue (not a write still on its way there, nor what waits behind a full queue). Exact
    // when it is 0, and when what was written since the queue was last seen empty is one write of a paste's start.
    static std::optional<qint64> unreadInput(int peer);
    // What tells that the program moves: what waits for it, its processor time.
    QByteArray progressMark() const;
    bool signalIsPending(int signal) const;
    // The paste being written has its opening bracket out and not yet its closing one.
    bool isInsideBracketedPaste() const;
    // Reports held by the paste that has ended go behind what is waiting.
    void releaseReports();
    void dropUnreadInput();
    // Every thread of the terminal's foreground program sleeps (waits for input, as a reading shell does).
    bool foregroundIsWaiting() const;
    // The same, and one of them in a call that waits for input: done with what it read.
    bool foregroundWaitsForInput() const;
    void deliver();
    void readAvailable(qsizetype budget);
    void flushWrites();
    void checkExit();
    bool hasExited() const;
    void closeMaster();
    void sendHangUp();

    pid_t m_pid = -1;
    int m_master = -1;
    int m_pidfd = -1;
    bool m_running = false;
    QString m_error;
    QByteArray m_pendingWrites;
    QByteArray m_heldReports; // until the bracketed paste being written is over
    std::deque<Paste> m_pastes;
    bool m_onlyPasteUnread = false; // what the program has not read yet can only be paste
    Hold m_hold = Hold::none;
    std::deque<HeldInput> m_heldInput;
    int m_heldSignal = 0;       // of the key a signalTaken hold follows
    QByteArray m_progress;      // progressMark() when it last changed
    QElapsedTimer m_stillSince; // the program has not moved since
    QElapsedTimer m_heldSince;
    QTimer* m_releaseInput = nullptr;
    qsizetype m_pasteAllowance = -1; // bytes of the paste going out that may still go before it is seen begun; -1: any
    QTimer* m_pasteStart = nullptr;  // looks whether it has begun
    bool m_pasteStartUnseen = false; // a bracketed paste's start went out, and the program is not yet seen inside it
    qint64 m_unreadBeforePaste = 0;  // what the program had not read when it went
    qint64 m_unreadSeen = 0;         // what the terminal held for the program when it last looked
    quint64 m_startingPaste = 0;     // the bracketed paste due to begin, and the input made before it (that goes first)
    qsizetype m_inputAheadOfPaste = 0;
    // The last bracketed paste that went out, counted from its opening bracket: bytes written since (anything
    // written) and whether any was not ASCII, where its closing bracket starts (-1 until it is placed), and its
    // brackets.
    bool m_bracketedPasteSent = false;
    bool m_sentNonAscii = false;
    qsizetype m_sinceOpening = 0;
    qsizetype m_closingAt = -1;
    QByteArray m_sentOpening;
    QByteArray m_sentClosing;
    quint64 m_lastPasteId = 0;
    QByteArray m_readBuffer;
    bool m_droppedWrites = false; // told once
    std::unique_ptr<PtyReader> m_reader;
    QSocketNotifier* m_writeNotifier = nullptr;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer* m_exitPoll = nullptr; // where pidfds are not available
};

} // namespace orvanta::terminal::emulator
