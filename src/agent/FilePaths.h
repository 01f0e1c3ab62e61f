#pragma once
// Paths as the model writes them, made usable: shell quoting removed, "~" and folder aliases expanded.
#include <QString>

namespace orvanta::agent {

struct InputValidator {
    // Removes shell quoting: quote characters and backslash escapes.
    static QString sanitizeFilePath(const QString& path);
};

struct FilePathExpander {
    // Expands "~" and a leading folder alias (documents, my documents, desktop, downloads, home, my folder).
    static QString expand(const QString& path);
};

} // namespace orvanta::agent
