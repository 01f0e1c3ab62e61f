#pragma once
// Where the application keeps its files (the Linux stand-ins for Application Support and user defaults).
#include <QString>
#include <memory>

class QSettings;

namespace orvanta::platform {

inline constexpr const char* bundleIdentifier = "Pellwick.Orvanta";

// The per-application data folder, e.g. ~/.local/share/Pellwick.Orvanta/ (ends with '/').
// Created with mode 0700 when missing; an empty string when it cannot be created.
QString applicationSupportDirectory();

// The same folder's path (ends with '/') without creating it, for callers that report their own failures.
QString applicationSupportPath();

// The user-defaults store: a QSettings file under the XDG config folder.
std::unique_ptr<QSettings> userDefaults();

// Creates a folder (and its parents) for the application's own use with mode 0700.
bool makePrivateDirectory(const QString& path);

} // namespace orvanta::platform
