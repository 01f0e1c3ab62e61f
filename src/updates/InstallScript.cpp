#include "updates/InstallScript.h"

#include <QFile>
#include <QSaveFile>

namespace orvanta::updates {

const char* const installScriptText = R"script(#!/bin/sh
# Puts a staged Orvanta folder in place of the installed one once the running copy has quit and starts it. The
# old copy is deleted only once the new one reports that it started; otherwise the old one goes back in place and
# starts. A copy is never moved while it holds anything its manifest does not list, and is deleted file by file
# from its manifest. Arguments: process id, staged folder, installed folder, work folder and, optionally, how
# many seconds to wait for the process to end (30) and for the new copy to report (60).
pid=$1
staged=$2
target=$3
work=$4
quit_limit=${5:-30}
start_limit=${6:-60}
staging=${staged%/*}
aside=$staging/aside
ready=$work/ready
header='orvanta install manifest 1'

# Whether process $1 runs; one that has ended but is not yet reaped still answers kill.
running() {
    kill -0 "$1" 2>/dev/null || return 1
    stat=
    read -r stat 2>/dev/null < "/proc/$1/stat" || return 0
    state=${stat##*) }
    state=${state%% *}
    [ "$state" != Z ] && [ "$state" != X ]
}

# Waits up to $2 tenths of a second for process $1 to end; false when it still runs.
ended() {
    n=0
    while running "$1"; do
        [ "$n" -ge "$2" ] && return 1
        sleep 0.1
        n=$((n + 1))
    done
}

# Prints what copy $1 holds beyond its manifest: files and links it does not list and folders with nothing in
# them; "MANIFEST" when it has no manifest an install writes, "?" when it cannot be read through.
unlisted() {
    [ "$(head -n 1 -- "$1/MANIFEST" 2>/dev/null)" = "$header" ] || { echo MANIFEST; return; }
    { echo MANIFEST; sed 1d -- "$1/MANIFEST"; } | LC_ALL=C sort > "$work/listed"
    if ! find "$1" -mindepth 1 \( -type d -empty -printf '%P/\0' \) -o \( ! -type d -printf '%P\0' \) \
        > "$work/found"; then
        echo '?'
        return
    fi
    # Names are NUL-ended: one with a line feed in it cannot pass for a listed one.
    tr '\n\0' '\001\n' < "$work/found" | LC_ALL=C sort | LC_ALL=C comm -23 - "$work/listed"
}

# Deletes copy $1 file by file from its manifest, then the folders left empty; anything else stays.
remove_copy() {
    if [ "$(head -n 1 -- "$1/MANIFEST" 2>/dev/null)" = "$header" ]; then
        (
            cd -- "$1" || exit
            sed 1d MANIFEST | while IFS= read -r entry; do
                case /$entry/ in
                //* | */../* | */./*) ;;
                *) printf '%s\0' "$entry" ;;
                esac
            done | xargs -0 rm -f --
            rm -f MANIFEST
        )
    fi
    [ ! -d "$1" ] || find "$1" -depth -type d -empty -delete
}

# Exchanges folders $1 and $2 in one step, or, where the filesystem cannot, in three renames through a spare
# name. 1: nothing changed; 3: stopped half-way.
swap() {
    "$staging/exchange" "$1" "$2" 2>/dev/null
    case $? in
    0) return 0 ;;
    2) ;;
    *) return 1 ;;
    esac
    mv -T -- "$2" "$aside" || return 1
    if ! mv -T -- "$1" "$2"; then
        mv -T -- "$aside" "$2" || return 3
        return 1
    fi
    mv -T -- "$aside" "$1" || return 3
}

launch() {
    "$target/bin/orvanta" </dev/null >/dev/null 2>&1 &
}

# The update is not installed: its copy goes, and the staging folder with it.
drop_staged() {
    remove_copy "$staged"
    rm -f -- "$staging/exchange"
    rmdir -- "$staging" 2>/dev/null
}

finish() {
    rm -rf -- "$work"
    exit "$1"
}

if ! ended "$pid" $((quit_limit * 10)); then
    drop_staged
    finish 2
fi

if [ -n "$(unlisted "$target")" ]; then
    drop_staged
    launch
    finish 1
fi
swap "$staged" "$target"
case $? in
0) ;;
1)
    drop_staged
    launch
    finish 1
    ;;
*) finish 3 ;;
esac

# The new copy is in place, the old one where the new one was. The new one reports by creating $ready.
rm -f -- "$ready"
ORVANTA_UPDATE_READY=$ready "$target/bin/orvanta" </dev/null >/dev/null 2>&1 &
child=$!
ticks=0
while [ ! -e "$ready" ] && running "$child" && [ "$ticks" -lt $((start_limit * 10)) ]; do
    sleep 0.1
    ticks=$((ticks + 1))
done
if [ -e "$ready" ]; then
    drop_staged
    finish 0
fi

# It did not start: it is ended (a second instance would refuse to run), and the old copy goes back and starts.
kill "$child" 2>/dev/null
if ! ended "$child" 50; then
    kill -9 "$child" 2>/dev/null
    ended "$child" 50
fi
swap "$staged" "$target" || finish 3
drop_staged
launch
finish 4
)script";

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
