#pragma once
// Opening a folder, or showing a file, in the desktop's file manager: org.freedesktop.FileManager1.ShowFolders on the session
// bus, and when no file manager answers there, the desktop's handler of the folder's file URL (xdg-open).
// Main thread only.
#include <QString>

namespace orvanta::platform {

// Opens `path` when it names an existing folder, by its canonical path (links resolved); anything else
// opens nothing. Returns whether a folder was sent to be opened; the file manager's own answer arrives later
// and is not reported.
bool openFolder(const QString& path);

// Shows the existing file `path` selected in its folder (org.freedesktop.FileManager1.ShowItems); when no
// file manager answers, opens the folder that holds it. The file itself is never opened. Returns whether
// anything was sent.
bool revealFile(const QString& path);

} // namespace orvanta::platform
