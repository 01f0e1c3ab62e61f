#pragma once
// Starting this application anew once the running instance has ended.
#include <QString>

namespace orvanta::platform {

// The program that starts this application: the one set, else this executable. The login entry and the restart
// start it.
QString startingProgram();
// Sets the program that starts this application (an installed copy's launcher); empty: this executable.
void setStartingProgram(const QString& program);

// Starts the application anew once this instance has ended: a shell waits one second, then runs `program`.
// The path travels as an argument of the shell, never as part of its command text.
bool startRelaunch(const QString& program, double delaySeconds = 1.0);
// Relaunches the starting program and quits.
void restartApp();

} // namespace orvanta::platform
