#pragma once
// The script that puts a staged update in place once the application has quit. Its text never changes: the
// paths reach it as arguments, so no file name can change what it does.
//
//   /bin/sh update.sh <pid> <staged folder> <installed folder> <work folder> [<quit wait> [<start wait>]]
//
// It hands them to the install helper in the staging folder (install/Installer.h), whose exit status it ends
// with: it waits for the process to end, swaps the two copies in one step, starts the new one and keeps the old
// one until the new one reports that it runs.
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
