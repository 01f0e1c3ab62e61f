#pragma once
// Start-up's part in installing updates: an install that was stopped half-way (killed, power loss, logout) is
// finished or undone by the next start of the application, before anything else runs (install/Installer.h).

namespace orvanta::updates {

// Finishes or undoes the interrupted updates of the application folder this process runs from, after waiting
// for an install under way. When the copy it runs from was the one removed (a new copy that never reported that
// it runs), it runs the installed copy in its place with the same arguments, so that start-up goes on in the old
// copy, which then says "Update Failed". Returns only when this process may go on: false when that start failed,
// or an install was still under way at the end of the wait.
bool finishInterruptedUpdates(char** argv);

// Once this copy has reported that it runs: finishes its own update if the install helper was stopped before it
// could (in the background).
void finishOwnUpdateLater();

} // namespace orvanta::updates
