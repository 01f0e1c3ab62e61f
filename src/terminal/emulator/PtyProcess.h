// A program in a pseudo-terminal: forkpty + exec with an argument vector, output read on a thread of
// its own and delivered in batches on the main thread, buffered writes, window size, and an exit
// reported once (through a pidfd, so a reaped pid is never signalled).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace orvanta::terminal::emulator {

class PtyReader;

class PtyProcess : public QObject {
    Q_OBJECT

  public:
    // Replies and input waiting for a program that does not read are kept up to this much; past
    // it new writes are dropped (one write is always taken into an empty queue).
    static constexpr qsizetype maxPendingWrites = 1024 * 1024;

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

    // Queued and written as the terminal takes it; never blocks.
    void write(QByteArrayView bytes);
    void resize(int rows, int columns, int pixelWidth = 0, int pixelHeight = 0);
    // To the child itself / to its process group (the shell and what it runs in the foreground
    // of its session). False when the process has ended.
    bool sendSignal(int signal);
    bool signalProcessGroup(int signal);

    // Ends the session as closing a terminal does: SIGHUP (and SIGCONT) to the terminal's foreground
    // process group and to the child, which as a shell passes the hang-up on to its jobs. A
    // background thread then waits up to `grace` for the child to end; if it has not, `forceKill`
    // gets its pid (still the child's: nothing reaps it before), then the thread reaps it. From
    // here on this object no longer follows the child: finished() is not emitted.
    void hangUp(int graceMs, std::function<void(pid_t)> forceKill);

    qsizetype pendingWriteBytes() const { return m_pendingWrites.size(); }

  signals:
    void dataReceived(const QByteArray& bytes);
    // Once. exitCode is -1 when a signal ended the process (then `signal` names it).
    void finished(int exitCode, int signal);

  private:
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
    QByteArray m_readBuffer;
    bool m_droppedWrites = false; // told once
    std::unique_ptr<PtyReader> m_reader;
    QSocketNotifier* m_writeNotifier = nullptr;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer* m_exitPoll = nullptr; // where pidfds are not available
};

} // namespace orvanta::terminal::emulator
