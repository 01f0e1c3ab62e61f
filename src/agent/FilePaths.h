#pragma once
// Paths as the model writes them, made usable: shell quoting removed, "~" and folder aliases expanded.
#include <QString>

namespace orvanta::agent {

struct InputValidator {
    // Removes shell quoting as the file tools do (see tools::InputValidator).
    static QString sanitizeFilePath(const QString& path);
};

struct FilePathExpander {
    // Expands "~" and the folder words as the file tools do (see tools::FilePathExpander).
    static QString expand(const QString& path);
};

} // namespace orvanta::agent
