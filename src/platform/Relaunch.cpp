#include "platform/Relaunch.h"

#include <QCoreApplication>
#include <QProcess>

namespace orvanta::platform {

bool startRelaunch(const QString& program, double delaySeconds) {
    // "$0" is the program, handed to the shell as its own argument.
    const QString command = QStringLiteral("sleep %1; exec \"$0\"").arg(delaySeconds);
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command, program});
}

void restartApp() {
    startRelaunch(QCoreApplication::applicationFilePath());
    QCoreApplication::quit();
}

} // namespace orvanta::platform
