/*
 * Scans terminal output line by line for errors and warnings and turns them into a Markdown
 * summary and a list of suggested actions. generateAnalysis drops blank lines, lowercases the rest
 * once and hands both lists to errorsOf and warningsOf, which read them by the same index. The
 * first two error blocks then go through appendActionsOf, which extracts a missing command or a
 * bun script name and asks suggestCorrection for something to try. Commands that are not one plain
 * line are dropped last, then duplicates. What outlives a call is constant: keyword tables and
 * regular expressions built on first use.
 */
#include "analysis/AnalysisRules.h"

#include "analysis/AnalysisMarkdown.h"
#include "platform/Text.h"

#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <array>

namespace orvanta::analysis {

using QuickAction = AnalysisResult::QuickAction;
using ActionType = QuickAction::ActionType;

// The word becomes part of the key in withoutDuplicates, so two kinds must not share one.
QString QuickAction::kindWord(ActionType type) {
    switch (type) {
    case ActionType::searchGoogle:
        return QStringLiteral("search");
    case ActionType::tryCommand:
        return QStringLiteral("try");
    case ActionType::copyText:
        return QStringLiteral("copy");
    case ActionType::openURL:
        return QStringLiteral("url");
    case ActionType::openApp:
        break;
    }
    return QStringLiteral("app");
}

namespace {

// Searched for inside lowercased lines, so an entry with a capital letter would not match.
// "warning:" is listed here too: "warning: unused variable x" starts an error block and is also
// reported as a warning.
constexpr std::array<QLatin1StringView, 19> errorKeywords{
    QLatin1StringView("error:"),
    QLatin1StringView("error "),
    QLatin1StringView("failed:"),
    QLatin1StringView("failed "),
    QLatin1StringView("fatal:"),
    QLatin1StringView("exception:"),
    QLatin1StringView("traceback"),
    QLatin1StringView("warning:"),
    QLatin1StringView("[error]"),
    QLatin1StringView(),                      // "❌", tested apart (not Latin-1)
    QLatin1StringView("cannot connect to the docker daemon"),
    QLatin1StringView("is the docker daemon running"),
    QLatin1StringView("cannot connect to"),
    QLatin1StringView("permission denied"),
    QLatin1StringView("command not found"),
    QLatin1StringView("no such file or directory"),
    QLatin1StringView("connection refused"),
    QLatin1StringView("is a subcommand reserved for future use"),
    QLatin1StringView("use bun run"),
};
constexpr char16_t crossMark = u'\u274C';

// Linux outputs the keywords above miss: git's merge conflicts.
constexpr std::array<QLatin1StringView, 2> linuxErrorKeywords{
    QLatin1StringView("merge conflict"),
    QLatin1StringView("automatic merge failed"),
};

// How the shells and the distributions' command-not-found handler report a missing command, besides zsh's
// "command not found: X" (which the error markers read): bash "…: X: command not found", dash "sh: 1: X: not
// found", the handler "Command 'X' not found, …". Each captures X.
const QRegularExpression& bashMissing() {
    static const QRegularExpression re(QStringLiteral("([^\\s:]+): command not found"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}
const QRegularExpression& dashMissing() {
    // Multiline mode lets both anchors hold at each line of a block, so "sh: 1: foo: not found" is
    // recognised among other lines. The end anchor keeps out sentences that merely go on after
    // "not found".
    static const QRegularExpression re(QStringLiteral("^[^\\s:]+: \\d+: ([^\\s:]+): not found$"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return re;
}
const QRegularExpression& handlerMissing() {
    static const QRegularExpression re(QStringLiteral("command '([^']+)' not found"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A line (or block) in which dash or the command-not-found handler reports a missing command.
bool reportsMissingCommand(const QString& text) {
    // bashMissing is not asked here, because its wording contains "command not found", which each
    // caller tests for itself.
    return dashMissing().match(text).hasMatch() || handlerMissing().match(text).hasMatch();
}

// Lowercase for the same reason as the error keywords, and likewise matched anywhere in the line.
constexpr std::array<QLatin1StringView, 4> warningKeywords{
    QLatin1StringView("warning:"),
    QLatin1StringView("warn:"),
    QLatin1StringView("deprecated"),
    QLatin1StringView("caution"),
};
// The sign followed by the variation selector that asks for its emoji form; the sign without the
// selector does not match.
constexpr char16_t warningSignUnits[] = u"\u26A0\uFE0F";

// Newlines do not count as space here, so trimming a line and splitting it into words never cross
// a line break. A no-break space does count, as it belongs to the same Unicode category as the
// blank.
bool isSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The result points into the caller's text and must not outlive it. withoutTrailingBlanks depends
// on this: it subtracts the two data pointers to learn how much was cut off in front.
QStringView trimmedView(QStringView text, bool newlinesToo) {
    const auto strip = [newlinesToo](QChar c) { return isSpace(c) || (newlinesToo && platform::isNewline(c.unicode())); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// Spaces and tabs removed at both ends.
QString trimmed(QStringView text) {
    return trimmedView(text, false).toString();
}

// Spaces and tabs removed after the text: a line as shown, its indent kept.
QString withoutTrailingBlanks(QStringView text) {
    // For "  ab  " the inner view starts at offset 2 and has size 2, so the first 4 characters are
    // kept: the indent and "ab".
    const QStringView inner = trimmedView(text, false);
    return text.first(inner.data() - text.data() + inner.size()).toString();
}

// Spaces, tabs and newline characters removed at both ends.
QString trimmedAll(QStringView text) {
    return trimmedView(text, true).toString();
}

// The limits on lines, blocks and titles are measured with this and not with size(), which counts
// UTF-16 units.
qsizetype length(QStringView text) {
    return platform::graphemeCount(text);
}

// Pieces between runs of spaces and tabs, empty ones left out.
QStringList splitAtSpaces(QStringView text) {
    QStringList pieces;
    qsizetype start = -1;
    // The loop runs one step past the last character and treats that step as a separator, so a
    // piece that touches the end is still closed and added.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || isSpace(text[i]);
        if (separator && start >= 0) {
            pieces.append(text.sliced(start, i - start).toString());
            start = -1;
        } else if (!separator && start < 0) {
            start = i;
        }
    }
    return pieces;
}

// Expects lowercased text. The line is trimmed for the last test because the dash pattern is
// anchored at both ends and would miss an indented line.
bool containsErrorKeyword(const QString& lower) {
    for (QLatin1StringView keyword : errorKeywords) {
        if (keyword.isEmpty() ? lower.contains(QChar(crossMark)) : lower.contains(keyword))
            return true;
    }
    for (QLatin1StringView keyword : linuxErrorKeywords) {
        if (lower.contains(keyword))
            return true;
    }
    return reportsMissingCommand(trimmedView(lower, false).toString());
}

bool containsWarningKeyword(const QString& lower) {
    for (QLatin1StringView keyword : warningKeywords) {
        if (lower.contains(keyword))
            return true;
    }
    return lower.contains(QStringView(warningSignUnits));
}

// Expects trimmed text and looks at its first character only, so "# note" and "> quoted" count as
// prompts too.
bool isPromptLike(QStringView t) {
    if (t.isEmpty())
        return false;
    const QChar first = t.front();
    return first == u'$' || first == u'#' || first == u'\u279C' || first == u'\u276F' || first == u'%' ||
           first == u'>';
}

// Meant for prompts that name a directory and a branch, as in "app on main via node" or "app on
// main [!]". Other text with " on " and a bracket is taken for a prompt as well, and ends a
// block's context.
bool isStatusPrompt(QStringView t) {
    return t.contains(u" on ") && (t.contains(u"via") || t.contains(u'['));
}

// Signs of a directory listing. Callers pass trimmed text, so only a tab between words counts, not
// one used as indent.
bool isListingLike(QStringView t) {
    return t.startsWith(u"drwx") || t.startsWith(u"-rw") || t.startsWith(u"total ") || t.contains(u'\t');
}

// An error block: its lines trimmed, which the rules read, and as the terminal shows them, which is copied.
struct ErrorBlock {
    QString text;
    QString shown;
};

// Each line with the blanks before it removed.
QString withoutIndent(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = trimmed(line);
    return lines.join(QLatin1Char('\n'));
}

// Builds one block around each line with an error marker: context above, the line itself, then up
// to two lines below. `lowered` must match `lines` index for index. A line taken into a block is
// recorded in `used` and cannot start another one, so three error lines in a row, each of ordinary
// length, come out as a single block and not as three overlapping ones.
QList<ErrorBlock> errorsOf(const QStringList& lines, const QStringList& lowered) {
    QList<ErrorBlock> errors;
    QSet<qsizetype> used;
    const qsizetype count = lines.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (used.contains(i) || !containsErrorKeyword(lowered.at(i)))
            continue;
        QStringList block;
        // Up to three lines of context above, not past a prompt; lines already used by an earlier block may be
        // taken again.
        for (qsizetype j = i - 1; j >= std::max<qsizetype>(0, i - 3); --j) {
            const QString t = trimmed(lines.at(j));
            if (isPromptLike(t) || isStatusPrompt(t))
                break;
            if (t.isEmpty() || isListingLike(t))
                continue;
            const qsizetype n = length(t);
            // Lines of up to 10 characters, such as a lone brace, and lines of 300 or more are
            // passed over without ending the search. They still use up one of the three places.
            if (n < 11 || n > 299)
                continue;
            // The walk goes upwards, so each line is put in front to keep the printed order.
            block.prepend(withoutTrailingBlanks(lines.at(j)));
            used.insert(j);
        }
        const QString own = trimmed(lines.at(i));
        // The error line has no lower limit, so a short "error: x" counts. At 300 characters or
        // more it is left out, though its neighbours may still form a block.
        if (!own.isEmpty() && length(own) < 300) {
            block.append(withoutTrailingBlanks(lines.at(i)));
            used.insert(i);
        }
        // Below the error an empty line ends the search, whereas above it is skipped. Lines that
        // look like a listing are accepted here.
        for (qsizetype j = i + 1; j <= std::min(count - 1, i + 2); ++j) {
            const QString t = trimmed(lines.at(j));
            if (t.isEmpty() || isPromptLike(t) || isStatusPrompt(t))
                break;
            const qsizetype n = length(t);
            if (n < 11 || n > 299)
                continue;
            block.append(withoutTrailingBlanks(lines.at(j)));
            used.insert(j);
        }
        // Happens when the error line is too long and no neighbour qualified.
        if (block.isEmpty())
            continue;
        QString shown = unwrapWordWrappedLines(block);
        QString text = withoutIndent(shown);
        // A block that is still over 499 characters after unwrapping falls back to its first three
        // lines, not joined. This limits the lines and not the length: three lines of 299
        // characters remain longer than 499.
        if (length(text) > 499) {
            shown = block.mid(0, 3).join(QLatin1Char('\n'));
            text = withoutIndent(shown);
        }
        errors.append({text, shown});
    }
    return errors;
}

// A warning is one line without context, and repeated lines are kept. A line that also mentions
// "error" is left out, so "warning: treated as error" is not listed here.
QStringList warningsOf(const QStringList& lines, const QStringList& lowered) {
    QStringList warnings;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!containsWarningKeyword(lowered.at(i)))
            continue;
        const QString t = trimmed(lines.at(i));
        if (!t.isEmpty() && length(t) < 300 && !t.toLower().contains(QLatin1StringView("error")))
            warnings.append(t);
    }
    return warnings;
}

// Gives one entry for each line, empty ones included; leaving any out would shift the index that
// errorsOf and warningsOf use for both lists.
QStringList lowerCased(const QStringList& lines) {
    QStringList lowered;
    lowered.reserve(lines.size());
    for (const QString& line : lines)
        lowered.append(line.toLower());
    return lowered;
}

QuickAction action(QString title, ActionType type, QString argument, const char* icon) {
    return {std::move(title), type, std::move(argument), QString::fromLatin1(icon)};
}

// The first line of an error, at most 60 characters, for the copy action's title.
QString copyTitleOf(const QString& error) {
    qsizetype end = 0;
    while (end < error.size() && !platform::isNewline(error.at(end).unicode()))
        ++end;
    const QString first = error.left(end);
    // A line of exactly 60 characters stays whole; one of 61 becomes its first 60 followed by
    // three dots.
    if (length(first) <= 60)
        return first;
    return platform::graphemePrefix(first, 60) + QStringLiteral("...");
}

// Adds the actions for one error block in the order they are offered. The rules do not exclude
// each other, so one block can yield several kinds, and the copy action comes last for each block.
// The rules read `error`, whose lines are trimmed, while the copy action carries `shown`, which
// keeps the indents.
void appendActionsOf(const QString& error, const QString& shown, PackageManager manager, QList<QuickAction>& actions) {
    const QString lower = error.toLower();
    const auto mentions = [&lower](std::initializer_list<const char*> texts) {
        for (const char* text : texts) {
            if (lower.contains(QLatin1StringView(text)))
                return true;
        }
        return false;
    };
    if (mentions({"command not found", "no available formula", "no formulae or casks found"}) ||
        reportsMissingCommand(lower)) {
        // A word found here has passed isCommandWord, so it holds no blanks or quotes and fits
        // unquoted into the commands built from it. When none is found, neither the search nor the
        // correction is offered.
        if (const std::optional<QString> missing = extractMissingCommand(error)) {
            actions.append(action(QStringLiteral("Search '") + *missing + QStringLiteral("' on Google"),
                                  ActionType::searchGoogle, *missing, "magnifyingglass.circle.fill"));
            if (const std::optional<QString> correction = suggestCorrection(*missing, error, manager))
                actions.append(action(QStringLiteral("Try: ") + *correction, ActionType::tryCommand, *correction,
                                      "terminal.fill"));
        }
    }
    // "permission denied" is handled apart because it concerns access to the socket, which
    // starting the service would not change. $USER is left for the shell to fill in.
    if (mentions({"docker daemon", "cannot connect to the docker daemon", "failed to connect to the docker"})) {
        // On Linux the daemon is a system service, and its socket belongs to the docker group.
        if (lower.contains(QLatin1StringView("permission denied")))
            actions.append(action(QStringLiteral("Add user to docker group"), ActionType::tryCommand,
                                  QStringLiteral("sudo usermod -aG docker $USER"), "terminal.fill"));
        else
            actions.append(action(QStringLiteral("Start Docker"), ActionType::tryCommand,
                                  QStringLiteral("systemctl start docker"), "terminal.fill"));
        actions.append(action(QStringLiteral("Search Docker daemon issue"), ActionType::searchGoogle,
                              QStringLiteral("Cannot connect to the Docker daemon linux"),
                              "magnifyingglass.circle.fill"));
    }
    if (mentions({"use bun run", "is a subcommand reserved for future use"})) {
        if (const std::optional<QString> word = extractBunSubcommand(error))
            actions.append(action(QStringLiteral("Try: bun run ") + *word, ActionType::tryCommand,
                                  QStringLiteral("bun run ") + *word, "terminal.fill"));
    }
    actions.append(action(QStringLiteral("Copy error: ") + copyTitleOf(error), ActionType::copyText, shown,
                          "doc.on.doc"));
}

// The first of several equal actions stays, so the order of the suggestions is kept. All four
// fields form the key: two blocks about the Docker daemon give one "Start Docker", but copy
// actions with the same title and different text both remain.
QList<QuickAction> withoutDuplicates(const QList<QuickAction>& actions) {
    QList<QuickAction> unique;
    QSet<QString> seen;
    for (const QuickAction& a : actions) {
        const QString key = QuickAction::kindWord(a.type) + u'|' + a.title + u'|' + a.icon + u'|' + a.argument;
        if (!seen.contains(key)) {
            seen.insert(key);
            unique.append(a);
        }
    }
    return unique;
}

} // namespace

// A closing line break counts as opening one more, empty line: "a\nb\n" with maxLines 2 gives
// "b\n" and a count of 2. Empty text counts as one line, and a maxLines of zero or less gives
// empty text and a count of 0. When the text has fewer lines than wanted, the loop runs out with
// start still 0 and all of it is kept. lineCount may be null.
QString lastLines(QStringView text, int maxLines, int* lineCount) {
    const int wanted = std::max(0, maxLines);
    // From the end: the kept part starts after the wanted-th line break, so a large output costs only the
    // lines that are kept.
    qsizetype start = text.size();
    int kept = 0;
    if (wanted > 0) {
        kept = 1;
        start = 0;
        for (qsizetype i = text.size() - 1; i >= 0; --i) {
            if (!platform::isNewline(text[i].unicode()))
                continue;
            if (kept == wanted) {
                start = i + 1;
                break;
            }
            ++kept;
        }
    }
    if (lineCount)
        *lineCount = kept;
    QString joined = text.sliced(start).toString();
    // Each newline character is replaced by exactly one '\n', so the kept text does not change its
    // length.
    for (QChar& c : joined) {
        if (c != u'\n' && platform::isNewline(c.unicode()))
            c = QLatin1Char('\n');
    }
    return joined;
}

// True for empty text as well as for text made up of blanks and newline characters.
bool isBlank(QStringView text) {
    return trimmedView(text, true).isEmpty();
}

namespace {
// Controls, format characters (zero-width, bidirectional, tags) and unassigned code points: each acts on the text
// around it, or draws as nothing, instead of showing as itself.
bool actsInsteadOfShowing(char32_t c) {
    // Tabs and line breaks are control characters too, so a caller that wants to keep them must
    // test for them first, as shownText does.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
    case QChar::Other_Surrogate:
        return true;
    default:
        return false;
    }
}
} // namespace

// Tabs stay, newline characters become '\n', and each other code point that would act on the text
// becomes U+FFFD, so it leaves a visible trace. An escape character is replaced in this way, while
// the "[31m" after it stays as ordinary text.
QString shownText(QStringView text) {
    QString shown;
    shown.reserve(text.size());
    // By code point: tags and other format characters past the first plane come as surrogate pairs.
    for (const char32_t c : text.toUcs4()) {
        if (platform::isNewline(c))
            shown += QLatin1Char('\n');
        else if (c != U'\t' && actsInsteadOfShowing(c))
            shown += QChar::ReplacementCharacter;
        else
            shown += QStringView(QChar::fromUcs4(c));
    }
    return shown;
}

// Blank lines are not removed here as they are in generateAnalysis, so a blank line in the input
// ends the lines taken below an error.
QStringList detectErrors(const QStringList& lines) {
    QStringList texts;
    for (const ErrorBlock& error : errorsOf(lines, lowerCased(lines)))
        texts.append(error.text);
    return texts;
}

QStringList detectWarnings(const QStringList& lines) {
    return warningsOf(lines, lowerCased(lines));
}

// The summary shows at most two errors and two warnings, and only the errors shown yield actions,
// but the flags come from the full lists. With five errors the summary has two blocks and "... and
// 3 more errors"; further warnings are not counted in it.
AnalysisResult generateAnalysis(const QString& text, const std::optional<QString>& command, PackageManager manager) {
    QStringList lines;
    // Dropping blank lines first means the three lines above an error and the two below are
    // counted among lines that have text.
    for (const QString& line : platform::splitLines(text)) {
        if (!trimmedView(line, false).isEmpty())
            lines.append(line);
    }
    const QStringList lowered = lowerCased(lines);
    const QList<ErrorBlock> errors = errorsOf(lines, lowered);
    const QStringList warnings = warningsOf(lines, lowered);

    QStringList parts;
    QList<QuickAction> actions;
    if (!errors.isEmpty()) {
        parts.append(QStringLiteral("**Errors Found**"));
        for (const ErrorBlock& error : errors.mid(0, 2)) {
            // Terminal text is shown as printed, not read as Markdown.
            parts.append(escapeMarkdown(error.text));
            appendActionsOf(error.text, error.shown, manager, actions);
        }
        if (errors.size() >= 3)
            parts.append(QStringLiteral("• ... and ") + QString::number(errors.size() - 2) +
                         QStringLiteral(" more errors"));
    }
    if (!warnings.isEmpty()) {
        parts.append(QStringLiteral("**Warnings**"));
        for (const QString& warning : warnings.mid(0, 2))
            parts.append(escapeMarkdown(warning));
    }
    if (command && !command->isEmpty()) {
        parts.append(QStringLiteral("**Command**"));
        parts.append(codeSpan(*command));
    }
    // With this line the summary is never empty: either a heading for errors or warnings is
    // present, or this one is.
    if (errors.isEmpty() && warnings.isEmpty())
        parts.append(QStringLiteral("**All Good!**"));

    // Whichever rule made it, a command to try is one plain line.
    actions.removeIf(
        [](const QuickAction& a) { return a.type == ActionType::tryCommand && !isPlainCommandLine(a.argument); });

    AnalysisResult result;
    result.summary = parts.join(QStringLiteral("\n\n"));
    result.quickActions = withoutDuplicates(actions);
    result.hasErrors = !errors.isEmpty();
    result.hasWarnings = !warnings.isEmpty();
    return result;
}

// Undoes word wrapping by joining a line to the one before it with a single blank, unless the new
// line opens like a message, a stack frame or a bullet, or the previous one ends in punctuation.
// "cannot open the file" and "in this folder" become one line, while "build failed:" and "in this
// folder" stay two.
QString unwrapWordWrappedLines(const QStringList& block) {
    if (block.isEmpty())
        return {};
    QStringList emitted;
    // A line that starts a logical line keeps its indent; one joined to the line before comes without it.
    QString current = withoutTrailingBlanks(block.first());
    for (qsizetype i = 1; i < block.size(); ++i) {
        const QString t = trimmed(block.at(i));
        const QString lower = t.toLower();
        // current.isEmpty() has to be tested before current.back(), which needs at least one
        // character.
        const bool startsAnew = lower.startsWith(u"error") || lower.startsWith(u"warning") ||
                                lower.startsWith(u"at ") || t.startsWith(u'\u2022') || t.startsWith(u'-') ||
                                t.startsWith(u'*') || current.isEmpty() ||
                                QStringView(u".,;:!?").contains(current.back());
        if (startsAnew) {
            emitted.append(current);
            current = withoutTrailingBlanks(block.at(i));
        } else {
            current += u' ' + t;
        }
    }
    if (!current.isEmpty())
        emitted.append(current);
    return emitted.join(QLatin1Char('\n'));
}

// "g++" and "python3.11" pass; "./run" fails because of its slash. A leading hyphen is refused
// because the command the word is put into would read it as an option. The allowed characters are
// all ASCII, so size() is the true count of characters here.
bool isCommandWord(QStringView text) {
    const auto allowed = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               QStringView(u"._+-@").contains(c);
    };
    return !text.isEmpty() && text.size() <= 50 && text.front() != u'-' &&
           std::all_of(text.begin(), text.end(), allowed);
}

// Blanks and quotes pass, but a tab does not, being a control character. Empty text passes.
bool isPlainCommandLine(QStringView text) {
    const QList<uint> points = text.toUcs4();
    return std::none_of(points.begin(), points.end(), [](uint c) {
        return platform::isNewline(char32_t(c)) || actsInsteadOfShowing(char32_t(c));
    });
}

// Reads the text in a fixed order: a stretch in double quotes, the word after a zsh or brew
// marker, the wordings of the handler, bash and dash, and last what stands between the first two
// colons. "zsh: command not found: foo" is settled by the marker, "bash: foo: command not found"
// by the bash form.
std::optional<QString> extractMissingCommand(const QString& text) {
    // The first rule that finds something decides; what it found counts only as one command word (the text may be the
    // output of anything, and the later rules would misread what an earlier one found).
    const auto word = [](QStringView found) -> std::optional<QString> {
        return isCommandWord(found) ? std::optional<QString>(found.toString()) : std::nullopt;
    };
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]+\""),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // The first pair of quotes decides for the whole text. If it holds something other than a
    // command word, such as two words, the result is empty and no later rule is tried.
    if (const QRegularExpressionMatch match = quoted.match(text); match.hasMatch()) {
        const QString stretch = match.captured();
        return word(QStringView(stretch).sliced(1, stretch.size() - 2));
    }
    for (const char* marker :
         {"command not found:", "no available formula with the name", "no formulae or casks found for"}) {
        const QLatin1StringView m(marker);
        const qsizetype at = text.indexOf(m, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        // Only the first word after the marker is used, with quotes and punctuation taken off both
        // ends: "command not found: 'foo'." gives foo. A marker with nothing after it passes the
        // turn to the next one.
        const QStringList pieces = splitAtSpaces(trimmedView(QStringView(text).sliced(at + m.size()), true));
        if (pieces.isEmpty() || pieces.first().isEmpty())
            continue;
        QStringView piece = pieces.first();
        const auto strip = [](QChar c) { return QStringView(u".,:;!?\"'").contains(c); };
        while (!piece.isEmpty() && strip(piece.front()))
            piece = piece.sliced(1);
        while (!piece.isEmpty() && strip(piece.back()))
            piece.chop(1);
        return word(piece);
    }
    for (const QRegularExpression* form : {&handlerMissing(), &bashMissing(), &dashMissing()}) {
        if (const QRegularExpressionMatch match = form->match(text); match.hasMatch())
            return word(match.capturedView(1));
    }
    // Catches spacings that the forms above miss: "sh: foo : command not found" has a blank before
    // the colon, and its second piece, trimmed, is foo.
    if (text.toLower().contains(QLatin1StringView("command not found"))) {
        const QStringList pieces = text.split(QLatin1Char(':'));
        if (pieces.size() >= 2) {
            const QString second = trimmedAll(pieces.at(1));
            if (!second.toLower().contains(QLatin1StringView("command not found")) && !second.isEmpty() &&
                length(second) < 50)
                return word(second);
        }
    }
    return std::nullopt;
}

// The order of the table is the priority: where both apt and brew are installed, apt is chosen.
// Nothing is remembered, so each call searches the PATH again until the first hit.
PackageManager detectPackageManager() {
    static const std::array<std::pair<const char*, PackageManager>, 5> programs{{
        {"apt", PackageManager::apt},
        {"dnf", PackageManager::dnf},
        {"pacman", PackageManager::pacman},
        {"zypper", PackageManager::zypper},
        {"brew", PackageManager::brew},
    }};
    for (const auto& [program, manager] : programs) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return manager;
    }
    return PackageManager::none;
}

// The name is appended without quoting, so it must already be a single command word. `none` gives
// no command, and then no install is offered.
std::optional<QString> installCommand(PackageManager manager, const QString& package) {
    switch (manager) {
    case PackageManager::apt:
        return QStringLiteral("sudo apt install ") + package;
    case PackageManager::dnf:
        return QStringLiteral("sudo dnf install ") + package;
    case PackageManager::pacman:
        return QStringLiteral("sudo pacman -S ") + package;
    case PackageManager::zypper:
        return QStringLiteral("sudo zypper install ") + package;
    case PackageManager::brew:
        return QStringLiteral("brew install ") + package;
    case PackageManager::none:
        break;
    }
    return std::nullopt;
}

// The first rule that applies wins: a known typo, the handler's own offer, a brew search, then an
// install. "gti" therefore gives "git" whatever the error text or the package manager.
std::optional<QString> suggestCorrection(const QString& command, const QString& errorText, PackageManager manager) {
    static const std::array<std::pair<const char*, const char*>, 6> typos{{
        {"gti", "git"},
        {"npn", "npm"},
        {"pytho", "python"},
        {"pyhton", "python"},
        {"docekr", "docker"},
        {"tset", "test"},
    }};
    const QString typed = command.toLower();
    for (const auto& [wrong, right] : typos) {
        if (typed == QLatin1StringView(wrong))
            return QString::fromLatin1(right);
    }
    // What the command-not-found handler offers: the first command it thinks was meant, or its install line; either
    // only when what it names is one command word.
    static const QRegularExpression meant(QStringLiteral("command '([^']+)' from "),
                                          QRegularExpression::CaseInsensitiveOption);
    // The outer group is the whole command, sudo included, and is what gets returned; the inner
    // one is the package, which is checked. A line naming two packages does not match.
    static const QRegularExpression installLine(QStringLiteral("^\\s*((?:sudo )?(?:apt|snap) install (\\S+))\\s*$"),
                                                QRegularExpression::MultilineOption);
    // Offers are read only when the handler itself reported the command, so a similar line in
    // other output is not picked up. "command 'fob' from deb fob" gives fob.
    if (handlerMissing().match(errorText).hasMatch()) {
        if (const QRegularExpressionMatch match = meant.match(errorText);
            match.hasMatch() && isCommandWord(match.captured(1)))
            return match.captured(1);
        if (const QRegularExpressionMatch match = installLine.match(errorText);
            match.hasMatch() && isCommandWord(match.captured(2)))
            return match.captured(1);
    }
    // This comes before the install rule, so a text about an unknown formula leads to a search for
    // the name and not to an install of it.
    const QString lower = errorText.toLower();
    if (lower.contains(QLatin1StringView("brew")) || lower.contains(QLatin1StringView("formula")))
        return QStringLiteral("brew search ") + command;
    if (lower.contains(QLatin1StringView("command not found")) || reportsMissingCommand(errorText))
        return installCommand(manager, command);
    return std::nullopt;
}

std::optional<QString> extractBunSubcommand(const QString& text) {
    static const QRegularExpression useBunRun(QStringLiteral("use bun run\\s+(\\w+)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression bunWord(QStringLiteral("bun\\s+(\\w+)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    // "use bun run <word>" is read first: the looser form would find "bun run" in it and offer "bun run run".
    if (const QRegularExpressionMatch match = useBunRun.match(text); match.hasMatch()) {
        // The match splits into "use", "bun", "run" and the word, which makes the word the fourth
        // piece.
        const QStringList pieces = splitAtSpaces(match.captured());
        if (pieces.size() >= 4)
            return pieces.at(3);
    }
    if (const QRegularExpressionMatch match = bunWord.match(text); match.hasMatch()) {
        // Here the word is the second piece: "bun dev" gives dev, which appendActionsOf offers as
        // "bun run dev".
        const QStringList pieces = splitAtSpaces(match.captured());
        if (pieces.size() >= 2)
            return pieces.at(1);
    }
    return std::nullopt;
}

} // namespace orvanta::analysis
