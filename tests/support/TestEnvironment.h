#pragma once
// Per-process isolation for tests, and paths into the source tree.
#include <QString>
#include <QTemporaryDir>

namespace orvanta::test {

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object.
class IsolatedEnvironment {
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    QString home() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// The temporary HOME of this test process.
QString testHome();

// Absolute path of a file under tests/fixtures/.
QString fixturePath(const QString& relative);

// Absolute path of the source tree.
QString sourceDirectory();

} // namespace orvanta::test
