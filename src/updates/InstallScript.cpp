#include "updates/InstallScript.h"

#include <QFile>
#include <QSaveFile>

namespace orvanta::updates {

const char* const installScriptText = R"(#!/bin/sh
# Puts a staged Orvanta folder in place of the installed one once the running copy has quit, then starts
# whichever copy is in place. Arguments: process id, staged folder, installed folder, work folder and, optionally,
# how many seconds to wait for the process (30).
pid=$1
staged=$2
target=$3
work=$4
limit=${5:-30}
staging=${staged%/*}
aside=$staging/previous

running() {
    kill -0 "$pid" 2>/dev/null || return 1
    # A process that has ended but is not yet reaped still answers kill.
    stat=
    read -r stat 2>/dev/null < "/proc/$pid/stat" || return 0
    state=${stat##*) }
    state=${state%% *}
    [ "$state" != Z ] && [ "$state" != X ]
}

launch() {
    "$target/bin/orvanta" </dev/null >/dev/null 2>&1 &
}

finish() {
    rm -rf -- "$work"
    exit "$1"
}

drop_staged() {
    rm -rf -- "$staged"
    rmdir -- "$staging" 2>/dev/null
}

ticks=0
while running; do
    if [ "$ticks" -ge $((limit * 10)) ]; then
        drop_staged
        finish 2
    fi
    sleep 0.1
    ticks=$((ticks + 1))
done

if ! mv -T -- "$target" "$aside"; then
    drop_staged
    launch
    finish 1
fi
if ! mv -T -- "$staged" "$target"; then
    if mv -T -- "$aside" "$target"; then
        drop_staged
        launch
        finish 1
    fi
    finish 3
fi
# The new copy starts at once; the old one is deleted while it does.
launch
rm -rf -- "$aside"
rmdir -- "$staging" 2>/dev/null
finish 0
)";

QString writeInstallScript(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(installScriptText) < 0 || !file.commit())
        return file.errorString();
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        return QStringLiteral("could not make the install script executable");
    return {};
}

QStringList installScriptArguments(const QString& script, qint64 pid, const QString& staged, const QString& target,
                                   const QString& workFolder) {
    return {script, QString::number(pid), staged, target, workFolder};
}

} // namespace orvanta::updates
