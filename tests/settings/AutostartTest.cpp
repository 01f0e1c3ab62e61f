// Start at login through the XDG autostart entry.
#include "SettingsFiles.h"

#include "platform/Autostart.h"
#include "settings/AppSettings.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using orvanta::settings::AppSettings;
using namespace orvanta::platform;
using namespace orvanta::test;

namespace {

// An unreadable or missing file gives empty bytes, so the content checks that follow report the
// failure.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How a desktop reads an Exec line: first the string escapes, then the quoting, then "%%".
QStringList readExec(const QString& value) {
    // First pass, string escapes only. The character after a backslash is consumed with it, and
    // one with no special meaning stands for itself, so two backslashes become one. A lone
    // backslash at the very end is kept.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            unescaped += n == QLatin1Char('n')   ? QChar(u'\n')
                         : n == QLatin1Char('t') ? QChar(u'\t')
                         : n == QLatin1Char('r') ? QChar(u'\r')
                         : n == QLatin1Char('s') ? QChar(u' ')
                                                 : n;
        } else {
            unescaped += value[i];
        }
    }
    // Second pass, splitting and quoting. For the argument /a"b the file holds two backslashes
    // before the inner quote: the first pass leaves one, and here that one makes the quote literal
    // instead of closing the argument.
    QStringList args;
    QString current;
    bool quoted = false;
    // Kept apart from `current` being empty, so that "" counts as an empty argument while a run of
    // spaces adds none.
    bool inArg = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size())
                current += unescaped[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            quoted = inArg = true;
        } else if (c == QLatin1Char(' ')) {
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    // Non-fatal: the unfinished argument is still appended below, so the caller's comparison also
    // shows what was read.
    EXPECT_FALSE(quoted) << "unterminated quote in " << value.toStdString();
    if (inArg)
        args << current;
    // Runs last, on finished arguments, so /100%%/run %%f comes back as /100%/run %f. A single %
    // is left as it stands.
    for (QString& a : args)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

// Matches at the start of a line, so a key that merely ends in Exec= is passed over; 5 is the
// length of "Exec=". With no such line the result is empty, which readExec() turns into an empty
// list.
QString execLine(const QByteArray& contents) {
    for (const QByteArray& line : contents.split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return {};
}

} // namespace

TEST(Autostart, ExecArgumentsAreQuotedAsDesktopEntriesAsk) {
    struct Case {
        QString argument;
        QString expected;
    };
    // The expected texts are what stands in the file, after both layers of escaping. A quote,
    // backtick or dollar sign gets two backslashes and a backslash becomes four, while a newline
    // or tab needs only its string escape. The last two arguments hold control characters that
    // have no escape, and the expected answer is an empty string.
    const Case cases[] = {
        {QStringLiteral("/usr/bin/orvanta"), QStringLiteral("\"/usr/bin/orvanta\"")},
        {QStringLiteral("/opt/My Apps/orvanta"), QStringLiteral("\"/opt/My Apps/orvanta\"")},
        {QStringLiteral("/a\"b"), QStringLiteral("\"/a\\\\\"b\"")},
        {QStringLiteral("/a`b$c"), QStringLiteral("\"/a\\\\`b\\\\$c\"")},
        {QStringLiteral("/a\\b"), QStringLiteral("\"/a\\\\\\\\b\"")},
        {QStringLiteral("/100%/run %f"), QStringLiteral("\"/100%%/run %%f\"")},
        {QStringLiteral("/a\nb\tc"), QStringLiteral("\"/a\\nb\\tc\"")},
        {QStringLiteral("/x;y|z&w'q"), QStringLiteral("\"/x;y|z&w'q\"")},
        {QStringLiteral("/home/zoë/日本/orvanta"), QStringLiteral("\"/home/zoë/日本/orvanta\"")},
        {QStringLiteral("/a\x01"), QString()},
        {QStringLiteral("/a\x7f"), QString()},
    };
    for (const Case& c : cases) {
        const QString quoted = desktopExecArgument(c.argument);
        EXPECT_EQ(quoted, c.expected) << c.argument.toStdString();
        // A refused argument has nothing to read back: readExec() would give an empty list, not a
        // list holding the argument.
        if (!quoted.isEmpty()) {
            EXPECT_EQ(readExec(quoted), QStringList{c.argument}) << quoted.toStdString();
        }
    }
}

TEST(Autostart, StartAtLoginRoundTrip) {
    const QString path = autostartFilePath();
    EXPECT_EQ(path, QDir::homePath() + QStringLiteral("/.config/autostart/Pellwick.Orvanta.desktop"));
    AppSettings settings;
    EXPECT_FALSE(settings.startAtLogin());

    // Starts after the first read of the setting, so the exact list compared below holds only what
    // registering logs.
    LogCapture log;
    settings.setStartAtLogin(true);
    EXPECT_TRUE(settings.startAtLogin());
    EXPECT_EQ(log.texts(QStringLiteral("Pellwick.Orvanta.AppSettings")),
              QStringList{QStringLiteral("Successfully registered Orvanta as login item")});
    // Kept as the untouched entry, from which the loop below builds each disabled variant.
    const QByteArray contents = readAll(path);
    EXPECT_TRUE(contents.startsWith("[Desktop Entry]\n")) << contents.toStdString();
    EXPECT_TRUE(contents.contains("\nType=Application\n"));
    // The whole list is compared, so the entry must start this very program with no further
    // arguments.
    EXPECT_EQ(readExec(execLine(contents)), QStringList{QCoreApplication::applicationFilePath()});

    // Registering again keeps one entry; the desktop may disable it without removing it.
    settings.setStartAtLogin(true);
    EXPECT_TRUE(settings.startAtLogin());
    // Opening with WriteOnly truncates the file, so each key is tried alone on the original entry.
    // The file stays in place both times, yet the setting must read as off.
    for (const char* disabled : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents + disabled + "\n");
        // Flushes the buffered bytes to disk before the setting is read through another handle.
        file.close();
        EXPECT_FALSE(settings.startAtLogin()) << disabled;
    }

    // Drops the line logged by the second registration, leaving only the two removals to be
    // counted.
    log.clear();
    settings.setStartAtLogin(false);
    EXPECT_FALSE(settings.startAtLogin());
    EXPECT_FALSE(QFileInfo::exists(path));
    settings.setStartAtLogin(false); // already gone
    // Two equal lines: removing an entry that is already gone counts as a success too.
    EXPECT_EQ(log.texts(QStringLiteral("Pellwick.Orvanta.AppSettings")),
              QStringList(2, QStringLiteral("Successfully unregistered Orvanta from login items")));
}

TEST(Autostart, FailuresAreLoggedAndTheRealStateIsRead) {
    const QString folder = QFileInfo(autostartFilePath()).path();
    // With a plain file where the autostart folder belongs, the entry cannot be written. The
    // getter must then answer false even though true was just set.
    putFileInPlaceOf(folder);
    AppSettings settings;
    LogCapture log;
    settings.setStartAtLogin(true);
    EXPECT_FALSE(settings.startAtLogin());
    QStringList lines = log.texts(QStringLiteral("Pellwick.Orvanta.AppSettings"));
    // Fatal, because the next line indexes the list.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Failed to register login item: "))) << lines[0].toStdString();

    // An entry that cannot be removed: a non-empty folder in its place.
    QFile::remove(folder);
    // Works only once the plain file above is gone. It makes the entry's own path a folder with a
    // child, which a plain file removal cannot delete.
    QDir().mkpath(autostartFilePath() + QStringLiteral("/inside"));
    log.clear();
    settings.setStartAtLogin(false);
    lines = log.texts(QStringLiteral("Pellwick.Orvanta.AppSettings"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Failed to unregister login item: "))) << lines[0].toStdString();
    // Something does exist at the entry's path, but a folder there must not read as registered.
    EXPECT_FALSE(settings.startAtLogin());
}
