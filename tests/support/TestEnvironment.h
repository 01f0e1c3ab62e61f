#pragma once
// Per-process isolation for tests, and paths into the source tree.
#include "terminal/ShellLaunch.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace orvanta::test {

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object; what was there before
// (the test program's own folders, for one test that needs a home of its own) comes back at its end.
class IsolatedEnvironment {
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    QString home() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QList<std::pair<const char*, std::optional<QByteArray>>> m_previous;
    QString m_previousHome;
    std::function<terminal::UserAccount()> m_previousAccounts;
};

// The temporary HOME of this test process.
QString testHome();

// Absolute path of a file under tests/fixtures/.
QString fixturePath(const QString& relative);

// Absolute path of the source tree.
QString sourceDirectory();

// The bytes of a file; empty when it cannot be read.
QByteArray readFile(const QString& path);

} // namespace orvanta::test
