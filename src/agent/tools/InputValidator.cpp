/*
 * Checks tool input before use and turns typed paths into usable ones. The validate functions
 * change nothing and return a verdict with an optional message; for a shell command a message can
 * come with a positive verdict, as a warning. Path clean-up is split in two: sanitizeFilePath
 * removes quoting, and FilePathExpander replaces home and folder words. Callers that need both run
 * them in that order, since expand compares the text from its first character.
 */
#include "agent/tools/InputValidator.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace orvanta::agent::tools {
namespace {

// Recognises the finding by its opening word. The two quote messages in validateShellCommand must
// keep starting with "Unmatched", or such commands would pass as valid.
bool isUnmatchedQuote(const QString& finding) {
    return finding.startsWith(QLatin1String("Unmatched"));
}

} // namespace

// Collects warnings and quote errors, then decides. A command with just "sudo" is valid with a
// warning, while one that also leaves a double quote open is invalid, with both messages joined by
// "; ".
InputCheck InputValidator::validateShellCommand(const QString& command) {
    QStringList findings;
    if (command.contains(QLatin1String("rm -rf")))
        findings << QStringLiteral("Warning: Command contains 'rm -rf' (recursive delete)");
    if (command.contains(QLatin1String("sudo")) && !command.contains(QLatin1String("--help")))
        findings << QStringLiteral("Warning: Command uses sudo");
    if (command.contains(QLatin1String(":(){:|")))
        return {false, QStringLiteral("Malicious fork bomb detected")};

    // Follows shell quoting over the whole command; the state left at the end tells which quote is
    // still open. In echo "it's" the single quote stands inside double quotes and opens nothing.
    enum class Quote { none, single, double_ } state = Quote::none;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command.at(i);
        switch (state) {
        case Quote::none:
            // An escaped character is skipped, so \" outside quotes opens nothing. A backslash at
            // the very end moves i past the size and ends the loop.
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('\''))
                state = Quote::single;
            else if (c == QLatin1Char('"'))
                state = Quote::double_;
            break;
        case Quote::single:
            // Inside single quotes a backslash is an ordinary character, as in the shell, so 'a\'
            // is closed.
            if (c == QLatin1Char('\''))
                state = Quote::none;
            break;
        case Quote::double_:
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                state = Quote::none;
            break;
        }
    }
    if (state == Quote::double_)
        findings << QStringLiteral("Unmatched double quotes");
    else if (state == Quote::single)
        findings << QStringLiteral("Unmatched single quotes");

    if (findings.isEmpty())
        return {true, std::nullopt};
    // Warnings alone leave the command valid; an open quote does not.
    const bool unmatched = std::any_of(findings.cbegin(), findings.cend(), isUnmatchedQuote);
    return {!unmatched, findings.join(QStringLiteral("; "))};
}

// Tolerant parsing accepts relative texts such as "notes" too, so callers that need an absolute
// URL must check further.
bool parsesAsURL(const QString& text) {
    return !text.isEmpty() && QUrl(text, QUrl::TolerantMode).isValid();
}

InputCheck InputValidator::validateURL(const QString& url) {
    if (!parsesAsURL(url))
        return {false, QStringLiteral("Invalid URL format")};
    // Looks at the raw text, because tolerant parsing accepts a space and encodes it.
    if (url.contains(QLatin1Char(' ')))
        return {false, QStringLiteral("URL contains spaces")};
    return {true, std::nullopt};
}

InputCheck InputValidator::validateWebSearch(const QString& query) {
    if (query.trimmed().isEmpty())
        return {false, QStringLiteral("Query cannot be empty")};
    return {true, std::nullopt};
}

// No directory is valid. The checks go from general to specific, so a missing folder is reported
// as missing and not as "not a directory". Messages show the directory as it was given, before
// expansion.
InputCheck InputValidator::validateFileSearch(const std::optional<QString>& directory, const QString& pattern) {
    if (pattern.trimmed().isEmpty())
        return {false, QStringLiteral("Pattern cannot be empty")};
    if (!directory)
        return {true, std::nullopt};
    const QFileInfo info(FilePathExpander::expand(*directory));
    if (!info.exists())
        return {false, QStringLiteral("Directory does not exist: ") + *directory};
    if (!info.isDir())
        return {false, QStringLiteral("Path is not a directory: ") + *directory};
    if (!info.isReadable())
        return {false, QStringLiteral("No read permission for directory: ") + *directory};
    return {true, std::nullopt};
}

QString InputValidator::sanitizeFilePath(const QString& path) {
    enum class State { plain, doubleQuoted, innerSingle } state = State::plain;
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        switch (state) {
        case State::plain:
        case State::doubleQuoted:
            if (c == QLatin1Char('\\')) {
                if (i + 1 < path.size())
                    out += path.at(++i);
            } else if (c == QLatin1Char('"')) {
                // Double quotes are removed wherever they stand, not just around the whole path. A
                // single quote outside them is kept, so it's.txt stays unchanged.
                state = state == State::plain ? State::doubleQuoted : State::plain;
            } else if (c == QLatin1Char('\'') && state == State::doubleQuoted) {
                state = State::innerSingle;
            } else {
                out += c;
            }
            break;
        case State::innerSingle:
            if (c == QLatin1Char('\''))
                state = State::doubleQuoted;
            else
                out += c;
            break;
        }
    }
    return out;
}

QString FilePathExpander::expand(const QString& path) {
    const QString home = QDir::homePath();
    // Only the home shorthand: "~user" and a "~" later in the path are names, not the home folder.
    if (path == QLatin1String("~"))
        return home;
    // mid(1) drops the "~" and keeps the slash, so "~/a" becomes home + "/a".
    if (path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);

    // The whole path has to be the word, in any case: "Downloads" is the user's folder, while
    // "Downloads/x" and "./downloads" stay ordinary paths.
    const QString word = path.toLower();
    // Asks the system for the folder instead of adding an English name to home, since these
    // folders can be renamed or moved.
    const auto folder = [](QStandardPaths::StandardLocation location) {
        return QStandardPaths::writableLocation(location);
    };
    if (word == QLatin1String("documents") || word == QLatin1String("my documents"))
        return folder(QStandardPaths::DocumentsLocation);
    if (word == QLatin1String("desktop"))
        return folder(QStandardPaths::DesktopLocation);
    if (word == QLatin1String("downloads"))
        return folder(QStandardPaths::DownloadLocation);
    if (word == QLatin1String("home") || word == QLatin1String("my folders"))
        return home;
    // Other paths come back unchanged, relative ones included; making them absolute is left to the
    // caller.
    return path;
}

} // namespace orvanta::agent::tools
