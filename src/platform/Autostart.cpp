/*
 * Switches start at login on and off by writing or removing one desktop entry, and reads that
 * entry back to tell the current state. The file itself is the only state, so changes made by the
 * desktop's own settings are seen on the next call. enableAutostart() passes the program's path
 * through desktopExecArgument() and writes nothing if the path cannot be expressed. Both switching
 * functions need a valid `error` pointer, as they write through it on failure.
 */
#include "platform/Autostart.h"

#include "platform/AppPaths.h"
#include "platform/Relaunch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvanta::platform {
namespace {

// Values of a key in the [Desktop Entry] group; localized keys and other groups are skipped.
QString entryValue(const QByteArray& contents, QLatin1String key) {
    // Lines before the first group header are skipped, and a later duplicate of a key replaces an
    // earlier one.
    bool inEntry = false;
    QString value;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        // Splits at the first '=', so a value may contain more of them: "Exec=a --x=1" gives "a
        // --x=1". The name must match in full, which is what leaves out localized keys such as
        // "Name[de]".
        if (eq > 0 && line.left(eq).trimmed() == QByteArray(key.data(), key.size()))
            value = QString::fromUtf8(line.mid(eq + 1).trimmed());
    }
    return value;
}

} // namespace

QString autostartFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
           QLatin1String(bundleIdentifier) + QStringLiteral(".desktop");
}

bool isAutostartEnabled() {
    QFile file(autostartFilePath());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // Bounded so that an oversized file is not loaded whole; keys beyond the first 64 KiB are not
    // seen.
    const QByteArray contents = file.read(64 * 1024);
    if (entryValue(contents, QLatin1String("Hidden")) == QLatin1String("true"))
        return false;
    if (entryValue(contents, QLatin1String("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return false;
    // An entry without a command starts nothing, so it counts as disabled.
    return !entryValue(contents, QLatin1String("Exec")).isEmpty();
}

QString desktopExecArgument(const QString& argument) {
    // First the Exec quoting: the whole argument in double quotes, with '"', '`', '$' and '\' escaped by a
    // backslash, and '%' doubled (it starts field codes). Then the escapes of string values, which readers
    // undo before the quoting: '\' becomes "\\", so a literal backslash ends up as four.
    QString quoted = QStringLiteral("\"");
    // The path /opt/a$b becomes "/opt/a\$b" in this pass and "/opt/a\\$b" in the next, with the
    // quotes being part of the result.
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');

    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            // An empty result can only mean failure, because even an empty argument yields its two
            // quotes.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return {};
            value += c;
        }
    }
    return value;
}

bool enableAutostart(QString* error) {
    const QString program = startingProgram();
    if (program.isEmpty()) {
        *error = QStringLiteral("the path of the running program is unknown");
        return false;
    }
    const QString exec = desktopExecArgument(program);
    if (exec.isEmpty()) {
        *error = QStringLiteral("the program's path %1 cannot be written in a desktop entry").arg(program);
        return false;
    }

    const QString path = autostartFilePath();
    const QString folder = QFileInfo(path).path();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        *error = QStringLiteral("could not create the folder %1").arg(folder);
        return false;
    }
    // A single arg() call does not scan the inserted text again, so a '%' in the path cannot be
    // taken for a placeholder.
    const QString contents = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Orvanta\n"
                                            "Exec=%1\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(exec);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves an earlier entry untouched.
    QSaveFile file(path);
    const QByteArray bytes = contents.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool disableAutostart(QString* error) {
    const QString path = autostartFilePath();
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so isSymLink() is needed for such a
    // link to be removed too.
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(path);
    if (!file.remove()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace orvanta::platform
