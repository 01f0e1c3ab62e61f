/*
 * Redirects the home and XDG folders, and the account the terminal code sees, into a temporary
 * folder, and undoes this on destruction. The current home is one process-wide string that each
 * object saves and replaces, so nested objects must end in reverse order.
 */
#include "support/TestEnvironment.h"

#include "terminal/ShellLaunch.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace orvanta::test {
namespace {
// Empty until the first environment is created.
QString& currentHome() {
    static QString home;
    return home;
}
} // namespace

IsolatedEnvironment::IsolatedEnvironment() : m_dir(QDir::tempPath() + QStringLiteral("/orvanta-test-XXXXXX")) {
    const QString root = m_dir.path();
    const auto set = [&](const char* name, const QString& sub) {
        // An unset variable is remembered as nullopt, apart from one set to an empty value, so
        // each comes back as it was. Only the pointer to the name is kept, which is why names are
        // string literals.
        m_previous.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        const QString path = sub.isEmpty() ? root : root + QLatin1Char('/') + sub;
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    };
    set("HOME", {});
    set("XDG_CONFIG_HOME", QStringLiteral(".config"));
    set("XDG_DATA_HOME", QStringLiteral(".local/share"));
    set("XDG_CACHE_HOME", QStringLiteral(".cache"));
    set("XDG_STATE_HOME", QStringLiteral(".local/state"));
    set("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    ::chmod(QFile::encodeName(root + QStringLiteral("/runtime")).constData(), 0700);
    m_previousHome = std::exchange(currentHome(), root);
    // Shells started by the code under test live in this HOME too, not in the account's real one.
    m_previousAccounts = terminal::setUserAccountProvider([root] {
        // The account is looked up afresh on each call and only its home folder is replaced, so
        // the other fields stay real.
        terminal::UserAccount account = terminal::systemUserAccount();
        account.homeDirectory = root;
        return account;
    });
}

IsolatedEnvironment::~IsolatedEnvironment() {
    // All of this runs before m_dir is destroyed, so the process no longer points into the
    // temporary folder when it is removed.
    terminal::setUserAccountProvider(m_previousAccounts);
    currentHome() = m_previousHome;
    for (const auto& [name, value] : std::as_const(m_previous)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

QString testHome() {
    return currentHome();
}

QString sourceDirectory() {
    return QStringLiteral(ORVANTA_SOURCE_DIR);
}

QString fixturePath(const QString& relative) {
    return sourceDirectory() + QStringLiteral("/tests/fixtures/") + relative;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace orvanta::test
