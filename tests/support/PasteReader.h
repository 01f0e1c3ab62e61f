#pragma once
// A program that reads bracketed pastes with its signals on, as a line editor does, a little at a time, and writes
// what it reads to a file, with "<INT>" where an interrupt reached it. It prints "ready" once it reads. What reads the
// terminal may be its main thread, a thread of its own (the main thread sleeps and takes the signals), a child it
// waits for behind a wrapper (`timeout`), or the program of another user (nobody's; only where we may start one). Or
// its main thread, which writes out what it read once it has read a closing bracket (to a pipe taken in only half a
// second later) and then writes "<done>", while a thread of its own waits on a pipe of its own.
#include <QString>
#include <QStringList>

#include <utility>

namespace orvanta::test {

enum class PasteReaderKind { mainThread, ownThread, behindWrapper, otherUser, writesOut };

// The program and arguments that run it, writing to `log`, whose folder the reader must be able to write to.
std::pair<QString, QStringList> pasteReaderCommand(PasteReaderKind kind, const QString& log);
// A program of another user can be started here (we are the superuser).
bool canRunAsOtherUser();

} // namespace orvanta::test
