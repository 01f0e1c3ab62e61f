#pragma once
// Starting this application anew once the running instance has ended.
#include <QString>

namespace orvanta::platform {

// Starts the application anew once this instance has ended: a shell waits one second, then runs `program`.
// The path travels as an argument of the shell, never as part of its command text.
bool startRelaunch(const QString& program, double delaySeconds = 1.0);
// Relaunches this executable and quits.
void restartApp();

} // namespace orvanta::platform
