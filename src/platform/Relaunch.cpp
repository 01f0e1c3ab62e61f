/*
 * Remembers which program starts the application and launches it through a detached shell, which
 * sleeps first and then becomes that program by exec.
 */
#include "platform/Relaunch.h"

#include <QCoreApplication>
#include <QProcess>

namespace orvanta::platform {
namespace {

QString& programSet() {
    static QString program;
    return program;
}

} // namespace

QString startingProgram() {
    return programSet().isEmpty() ? QCoreApplication::applicationFilePath() : programSet();
}

void setStartingProgram(const QString& program) {
    programSet() = program;
}

bool startRelaunch(const QString& program, double delaySeconds) {
    // "$0" is the program, handed to the shell as its own argument.
    const QString command = QStringLiteral("sleep %1; exec \"$0\"").arg(delaySeconds);
    return QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command, program});
}

void restartApp() {
    // Started before quitting: the detached shell outlives this process, and its delay gives the
    // event loop time to end.
    startRelaunch(startingProgram());
    QCoreApplication::quit();
}

} // namespace orvanta::platform
