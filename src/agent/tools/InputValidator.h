#pragma once
// Checks of the arguments the model writes, before a tool acts on them, and the preparation of file paths:
// shell quoting removed, then the home-folder shorthand and a few spoken folder names expanded.
#include <QString>

#include <optional>

namespace orvanta::agent::tools {

struct InputCheck {
    bool isValid = true;
    // The reason for a refusal, or the warnings of an accepted shell command; absent when there is nothing.
    std::optional<QString> text;
    bool operator==(const InputCheck&) const = default;
};

struct InputValidator {
    // Warnings for "rm -rf" and sudo; refuses a fork bomb and unbalanced quotes.
    static InputCheck validateShellCommand(const QString& command);
    static InputCheck validateURL(const QString& url);
    static InputCheck validateWebSearch(const QString& query);
    // The folder is expanded (not sanitised) and must be a readable folder.
    static InputCheck validateFileSearch(const std::optional<QString>& directory, const QString& pattern);
    // Removes shell-style quoting and backslash escapes; single quotes quote only inside double quotes.
    static QString sanitizeFilePath(const QString& path);
};

// Whether the text parses as a URL, absolute or relative.
bool parsesAsURL(const QString& text);

struct FilePathExpander {
    // "~" alone or followed by "/" becomes the home folder; "desktop", "documents", "my documents",
    // "downloads", "home" and "my folders" (any letter case, whole text) become those folders.
    static QString expand(const QString& path);
};

} // namespace orvanta::agent::tools
