#pragma once
// Starting a program that outlives this process: in a session of its own (no controlling terminal, out of our
// process group), with standard input and output on /dev/null and none of our other file descriptors.
#include <QString>
#include <QStringList>

namespace orvanta::platform {

// Starts `program` with `arguments` (an argument vector: nothing is read by a shell). False when it could not
// be started.
bool startDetachedSession(const QString& program, const QStringList& arguments);

} // namespace orvanta::platform
