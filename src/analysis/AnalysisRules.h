#pragma once
// The fixed rules that read terminal output: which lines are errors and warnings, the blocks of context around
// an error, the command a shell could not find and its likely correction, and the summary with its quick
// actions. Pure functions of their arguments, safe on any thread.
//
// Spaces are the Unicode space separators and the tab; newline characters are those of platform::isNewline;
// lengths count user-perceived characters; lower-casing is locale-independent.
#include "analysis/AnalysisResult.h"

#include <QStringList>
#include <QStringView>

#include <optional>

namespace orvanta::analysis {

// The last `maxLines` lines of `text` (a negative limit counts as 0), split at every newline character (CR LF
// leaves an empty line between its halves), joined with line feeds; `lineCount` receives how many were kept.
QString lastLines(QStringView text, int maxLines, int* lineCount = nullptr);

// The text holds nothing but spaces, tabs and newline characters.
bool isBlank(QStringView text);

// Terminal text fit to show and copy: every line break a line feed, and every other character that acts instead of
// showing (controls but the tab, format characters such as the bidirectional ones that would reorder a label or
// the zero-width ones, unassigned code points) shown as U+FFFD, which neither hides that something was there nor
// joins what stood around it. Letters, marks, digits, punctuation, symbols and spaces of any script stay.
QString shownText(QStringView text);

// The package manager a missing command is offered from: the system's own, else Homebrew where it is installed.
enum class PackageManager { none, apt, dnf, pacman, zypper, brew };
// The first of apt, dnf, pacman, zypper and brew whose program is on the PATH; none when there is none of them.
PackageManager detectPackageManager();
// The command that installs `package` with `manager`, for the user to run (nothing for none).
std::optional<QString> installCommand(PackageManager manager, const QString& package);

// The summary and actions for the kept lines joined by line feeds, and the command that printed them; a missing
// command is offered from `manager`.
AnalysisResult generateAnalysis(const QString& text, const std::optional<QString>& command, PackageManager manager);

// Error blocks (a keyword line with up to three lines before and two after), in the order of their keyword lines;
// their lines trimmed. The copy action of a block copies it as shown, each logical line with its indent.
QStringList detectErrors(const QStringList& lines);
// Lines that warn without speaking of an error, trimmed.
QStringList detectWarnings(const QStringList& lines);
// Soft-wrapped lines of a block joined back into logical lines, separated by line feeds; each keeps the indent of
// the line it starts with.
QString unwrapWordWrappedLines(const QStringList& block);
// The command a shell, the distribution's command-not-found handler or Homebrew reports as missing: one command word
// (see isCommandWord), or nothing. The first rule that finds something decides: a find that is not a word is nothing.
std::optional<QString> extractMissingCommand(const QString& text);
// One command or package name as output may name it: 1 to 50 ASCII letters, digits and ". _ + - @", not starting with
// "-" (it would be read as an option). Output is untrusted: nothing else from it becomes part of a command to try.
bool isCommandWord(QStringView text);
// A command a quick action may type: one line, without control or format characters (line and paragraph separators,
// C0 and C1 controls, DEL, bidirectional and zero-width marks), so that typing it shows all of it and never runs it.
bool isPlainCommandLine(QStringView text);
// A likely correction for a missing command: a known typo, else what the command-not-found handler suggests,
// else a Homebrew search (Homebrew's own errors) or an install with `manager`.
std::optional<QString> suggestCorrection(const QString& command, const QString& errorText, PackageManager manager);
// The word bun wants run through "bun run".
std::optional<QString> extractBunSubcommand(const QString& text);

} // namespace orvanta::analysis
