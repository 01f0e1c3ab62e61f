#pragma once
// The script that puts a staged update in place once the application has quit. Its text never changes: the
// paths reach it as arguments, so no file name can change what it does.
//
//   /bin/sh update.sh <pid> <staged folder> <installed folder> <work folder> [<quit wait> [<start wait>]]
//
// It waits (30 s by default) for the process to end; on time-out it changes nothing in the installed folder.
// It refuses to move an installed folder that holds anything its manifest does not list. Otherwise it swaps
// the two folders in one step with the folder-exchange helper the staging step put into the staging folder
// (three renames where the filesystem cannot), starts the new copy with ORVANTA_UPDATE_READY naming a file to
// create once it runs, and waits (60 s by default) for that file. Only then is the old copy deleted, file by file
// from its manifest; a copy that ends or stays silent is stopped, swapped back out and the old one started. The
// work folder (and with it the script) goes at the end.
// Exit status: 0 installed and started; 1 the old copy kept and started; 2 the process did not end in time;
// 3 a swap failed half-way (both copies are kept where they are); 4 the new copy did not start: the old one is
// back in place and started.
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
