/*
 * Writes the shell script that passes a staged update to its install helper, and builds the
 * arguments for running it.
 */
#include "updates/InstallScript.h"

#include <QFile>
#include <QSaveFile>

namespace orvanta::updates {

const char* const installScriptText = R"script(#!/bin/sh
# Puts a staged Orvanta update in place once the application has quit. Arguments: process id, staged folder,
# installed folder, work folder and, optionally, how many seconds to wait for the process to end (30) and for
# the new copy to report that it runs (20). The install helper the update was staged with does the work.
exec "${2%/*}/exchange" install "$@"
)script";

QString writeInstallScript(const QString& path) {
    QSaveFile file(path);
    // QSaveFile puts the text at the path only in commit(), so a failed write leaves no partial
    // script there.
    if (!file.open(QIODevice::WriteOnly) || file.write(installScriptText) < 0 || !file.commit())
        return file.errorString();
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        return QStringLiteral("could not make the install script executable");
    return {};
}

QStringList installScriptArguments(const QString& script, qint64 pid, const QString& staged, const QString& target,
                                   const QString& workFolder) {
    // The script comes first as the file sh runs; the other four become its $1 to $4 in this
    // order.
    return {script, QString::number(pid), staged, target, workFolder};
}

} // namespace orvanta::updates
