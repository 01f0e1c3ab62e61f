#pragma once
// A program that reads bracketed pastes with its signals on, as a line editor does, a little at a time, and writes
// what it reads to a file, with "<INT>" where an interrupt reached it. It prints "ready" once it reads. What reads the
// terminal may be its main thread, a thread of its own (the main thread sleeps and takes the signals), a child it
// waits for behind a wrapper (`timeout`), or the program of another user (nobody's; only where we may start one).
#include <QString>
#include <QStringList>

#include <utility>

namespace orvanta::test {

enum class PasteReaderKind { mainThread, ownThread, behindWrapper, otherUser };

// The program and arguments that run it, writing to `log`, whose folder the reader must be able to write to.
std::pair<QString, QStringList> pasteReaderCommand(PasteReaderKind kind, const QString& log);
// A program of another user can be started here (we are the superuser).
bool canRunAsOtherUser();

} // namespace orvanta::test
