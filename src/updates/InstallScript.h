#pragma once
// The script that puts a staged update in place once the application has quit. Its text never changes: the
// paths reach it as arguments, so no file name can change what it does.
//
//   /bin/sh update.sh <pid> <staged folder> <installed folder> <work folder> [<seconds to wait>]
//
// It waits (30 s by default) for the process to end; on time-out it changes nothing in the installed folder.
// Then it moves the installed folder aside, the staged one into its place, and the old one back when that
// fails; only once the new folder is in place is the old one deleted (while the new copy starts). It starts
// <installed folder>/bin/orvanta, whichever copy that is, and removes the work folder (and with it itself).
// Exit status: 0 installed; 1 the old copy kept; 2 the process did not end in time; 3 neither copy is in place
// (the old one stays in the staging folder, beside the installed one's place).
#include <QString>
#include <QStringList>

namespace orvanta::updates {

extern const char* const installScriptText;

// Writes the script to `path` with mode 0755. Empty on success, else why not.
QString writeInstallScript(const QString& path);

// The argument vector of /bin/sh that runs the script.
QStringList installScriptArguments(const QString& script, qint64 pid, const QString& staged, const QString& target,
                                   const QString& workFolder);

} // namespace orvanta::updates
