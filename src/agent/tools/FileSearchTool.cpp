/*
 * Finds files by name for the agent by running locate or find and turning the paths they print
 * into a tool result. execute() checks the arguments, then takes one of three ways: glob
 * alternatives go to find, plain names and simple globs go to locate with find as the fallback,
 * and regular expressions go to find after translation to POSIX syntax. The argument builders only
 * assemble argument vectors, so no shell quoting is involved. runSearch() starts the program,
 * reads its output line by line under a deadline, and returns a Found with the total count, the
 * first paths and whether time ran out. buildResult() turns a Found that holds matches into the
 * answer, while execute() itself words the answer for an empty one.
 */
#include "agent/tools/FileSearchTool.h"

#include "agent/FileCards.h"
#include "agent/tools/ChildProcess.h"
#include "agent/tools/InputValidator.h"
#include "platform/Utf8.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <regex.h>

namespace orvanta::agent::tools {
namespace {

// "*" is missing here because globs use it too; hasRegexWildcard() looks at it together with the
// dot before it.
const QString regexIndicators = QStringLiteral("[](){}+?|\\^$");
// The indicators above without "?" and "|": between alternatives "|" is the separator and "?"
// stays a glob wildcard.
const QString alternationBreakers = QStringLiteral("[](){}+\\^$");

bool containsAny(const QString& text, const QString& characters) {
    return std::any_of(characters.cbegin(), characters.cend(), [&](QChar c) { return text.contains(c); });
}

// A "*" after a dot reads as a regular expression, any other "*" as a glob: "report.*" counts as a
// regex, "*.pdf" does not.
bool hasRegexWildcard(const QString& pattern) {
    return pattern.contains(QLatin1String(".*")) || pattern.contains(QLatin1String(".+")) ||
           pattern.contains(QLatin1String(".?"));
}

bool looksLikeRegex(const QString& pattern) {
    return containsAny(pattern, regexIndicators) || hasRegexWildcard(pattern);
}

// Blanks and tabs, not line breaks.
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // Both loops stop where begin meets end, so text of blanks alone gives an empty string.
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Tries the expression with the C library's extended POSIX syntax, which lacks things
// QRegularExpression accepts. Only whether it compiles matters, hence REG_NOSUB; the compiled form
// is freed only after success, since a failed regcomp() leaves nothing to free.
bool compilesAsFindRegex(const QString& expression) {
    regex_t compiled;
    const QByteArray bytes = expression.toUtf8();
    if (::regcomp(&compiled, bytes.constData(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0)
        return false;
    ::regfree(&compiled);
    return true;
}

// Begins with a full stop because it ends the "No files found matching ..." sentence that
// execute() builds.
const QString tips = QStringLiteral(
    ".\n\nTips for better results:"
    "\n\u2022 Plain keyword: \"report\" matches any file containing 'report'"
    "\n\u2022 Glob pattern: \"*.pdf\" matches all PDFs, \"IMG_*.png\" matches PNG files starting with IMG_"
    "\n\u2022 Glob alternation (OR): \"*CV*|*resume*\" matches files containing CV or resume"
    "\n\u2022 Regex: \".*\\\\.pdf$\" matches PDFs, \"report[0-9]+\" matches report1, report22, etc."
    "\n\u2022 Use \"directory\" to narrow the search scope (e.g. ~/Documents, ~/Desktop)"
    "\n\u2022 Use \"content_type\" to filter by type (e.g. \"pdf\", \"png\", \"docx\", \"swift\")");

const QString partialNote = QStringLiteral("\n\n(The search was stopped at its time limit: more files may match.)");

} // namespace

// Prefers plocate when both are installed. An empty result means neither was found, and execute()
// then goes straight to find.
QString FileSearchOptions::installedLocate() {
    for (const char* name : {"plocate", "locate"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// The body has to read m_options: the parameter has already been moved from by then.
FileSearchTool::FileSearchTool(AgentService* agentService, FileSearchOptions options)
    : ToolBase(QStringLiteral("file_search"), agentService), m_options(std::move(options)) {
    // The description names the mechanism this machine really uses.
    m_texts = fileSearchTexts(!m_options.locateProgram.isEmpty());
}

// True only when each piece between the bars is a non-empty glob without regex characters. "*CV* |
// *resume*" passes, as blanks around a piece are ignored; "(a|b)" fails because of its parentheses
// and "a||b" because of its empty piece.
bool FileSearchTool::isGlobAlternation(const QString& pattern) {
    if (!pattern.contains(QLatin1Char('|')))
        return false;
    for (const QString& piece : pattern.split(QLatin1Char('|'))) {
        const QString p = trimBlanks(piece);
        if (p.isEmpty() || containsAny(p, alternationBreakers))
            return false;
    }
    return true;
}

QString FileSearchTool::findRegex(const QString& pattern) {
    QString out;
    qsizetype i = pattern.startsWith(QLatin1Char('^')) ? 1 : 0;
    bool inBracket = false;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        // An escape is taken as a pair, so an escaped "[" does not open a bracket. A lone
        // backslash at the end is copied as it stands; the expression then fails to compile and
        // findArguments() falls back to a name test.
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            const QChar next = pattern.at(i + 1);
            if (next == QLatin1Char('d'))
                out += inBracket ? QStringLiteral("0-9") : QStringLiteral("[0-9]");
            else if (next == QLatin1Char('D') && !inBracket)
                out += QStringLiteral("[^0-9]");
            else
                out += QString(c) + next;
            i += 2;
            continue;
        }
        out += c;
        ++i;
        if (!inBracket && c == QLatin1Char('[')) {
            inBracket = true;
            // A "]" right after the opening (or after "^") is a member, not the end.
            if (i < pattern.size() && pattern.at(i) == QLatin1Char('^'))
                out += pattern.at(i++);
            if (i < pattern.size() && pattern.at(i) == QLatin1Char(']'))
                out += pattern.at(i++);
        } else if (inBracket && c == QLatin1Char(']')) {
            inBracket = false;
        }
    }
    return out;
}

// Maps common type names to one extension, whatever their letter case: "Excel" gives "xlsx",
// "jpeg" gives "jpg". An unlisted type is taken to be an extension itself and returned unchanged,
// also when empty, which the callers treat as no filter.
QString FileSearchTool::extensionForContentType(const QString& contentType) {
    static const std::pair<const char*, const char*> table[] = {
        {"pdf", "pdf"},    {"docx", "docx"}, {"doc", "docx"},    {"word", "docx"}, {"xlsx", "xlsx"}, {"xls", "xlsx"},
        {"excel", "xlsx"}, {"pptx", "pptx"}, {"ppt", "pptx"},    {"png", "png"},   {"jpg", "jpg"},   {"jpeg", "jpg"},
        {"gif", "gif"},    {"svg", "svg"},   {"txt", "txt"},     {"text", "txt"},  {"mp3", "mp3"},   {"mp4", "mp4"},
        {"mov", "mov"},    {"zip", "zip"},   {"swift", "swift"}, {"py", "py"},     {"python", "py"}, {"json", "json"},
        {"html", "html"},  {"csv", "csv"},
    };
    const QString key = contentType.toLower();
    for (const auto& [type, extension] : table) {
        if (key == QLatin1String(type))
            return QString::fromLatin1(extension);
    }
    return contentType;
}

QString FileSearchTool::searchFolder(const QString& directory) {
    // Absolute, so that find reads it as a path whatever it is called ("-delete", "(", "!"): a relative folder is
    // the one the validator found, below the working folder.
    return QDir::current().absoluteFilePath(FilePathExpander::expand(directory));
}

namespace {

// The folder (the home folder, five levels deep, without one) and regular files only.
QStringList findStart(const std::optional<QString>& directory) {
    QStringList args{directory ? FileSearchTool::searchFolder(*directory) : QDir::homePath()};
    // The depth limit applies only to the default home folder; a folder that was asked for is
    // searched all the way down. It goes ahead of -type because find wants its global options
    // before any test.
    if (!directory)
        args << QStringLiteral("-maxdepth") << QStringLiteral("5");
    args << QStringLiteral("-type") << QStringLiteral("f");
    return args;
}

// A name test: the glob as it is when it has wildcards, else anything containing it.
QStringList nameTest(const QString& glob) {
    const bool wild = glob.contains(QLatin1Char('*')) || glob.contains(QLatin1Char('?'));
    return {QStringLiteral("-iname"), wild ? glob : QString(QLatin1Char('*') + glob + QLatin1Char('*'))};
}

// Empty when there is nothing to filter by, so it can be appended unconditionally; find joins it
// to the tests before it with an implicit "and".
QStringList typeTest(const std::optional<QString>& contentType) {
    if (!contentType)
        return {};
    const QString extension = FileSearchTool::extensionForContentType(*contentType);
    if (extension.isEmpty())
        return {};
    return {QStringLiteral("-iname"), QStringLiteral("*.") + extension};
}

} // namespace

QStringList FileSearchTool::findGlobArguments(const QStringList& globs, const std::optional<QString>& directory,
                                              const std::optional<QString>& contentType) const {
    QStringList args = findStart(directory);
    // The parentheses are needed because "and" binds tighter than -o in find: without them -type f
    // would apply only to the first glob and the extension test only to the last. The list must
    // not be empty, as find rejects empty parentheses; isGlobAlternation() ensures at least two
    // globs.
    args << QStringLiteral("(");
    for (qsizetype i = 0; i < globs.size(); ++i) {
        if (i > 0)
            args << QStringLiteral("-o");
        args << nameTest(globs.at(i));
    }
    args << QStringLiteral(")");
    return args + typeTest(contentType);
}

QStringList FileSearchTool::findArguments(const QString& pattern, const std::optional<QString>& directory,
                                          const std::optional<QString>& contentType) const {
    QStringList args = findStart(directory);
    const QString regex = findRegex(pattern);
    // The pattern must be valid as written and also after translation. Otherwise it is searched as
    // a name, so that find does not end with a syntax error.
    if (looksLikeRegex(pattern) && QRegularExpression(pattern).isValid() && compilesAsFindRegex(regex)) {
        args << QStringLiteral("-regextype") << QStringLiteral("posix-extended") << QStringLiteral("-iregex")
             << QStringLiteral(".*/") + regex +
                    (pattern.endsWith(QLatin1Char('$')) ? QString() : QStringLiteral("[^/]*"));
    } else {
        args << nameTest(pattern);
    }
    return args + typeTest(contentType);
}

// The added stars matter for globs: locate compares a pattern with wildcards to the entire base
// name, so "*.pdf" is passed as "**.pdf*". Folder and type are not expressed here; execute()
// filters the printed paths by them.
QStringList FileSearchTool::locateArguments(const QString& pattern) const {
    // Base names containing the pattern, any letter case, of files that still exist.
    return {QStringLiteral("-i"), QStringLiteral("-e"), QStringLiteral("-b"), QStringLiteral("--"),
            QLatin1Char('*') + pattern + QLatin1Char('*')};
}

// Blocks until the program ends, the deadline passes or a stop is requested. A program that cannot
// start gives an empty Found, which the caller sees as no matches. An empty `accept` lets every
// path through.
FileSearchTool::Found FileSearchTool::runSearch(const QString& program, const QStringList& arguments,
                                                const std::function<bool(const QString&)>& accept,
                                                std::stop_token stop) const {
    Found found;
    QString error;
    std::unique_ptr<ChildProcess> child = ChildProcess::start({program, arguments, QString(), false}, &error);
    if (!child) {
        toolError("Process failed (%s): %s", {program, error});
        return found;
    }
    AgentService* service = m_service.service();
    // Read on the main thread and kept, so that the process is unregistered under the same message
    // it was registered for, even if the current message changes during the search.
    const std::optional<QUuid> messageId =
        service ? onMainThread([&] { return service->currentToolStatusMessageId(); }) : std::nullopt;
    const auto process = std::make_shared<AgentProcess>(child->pid());
    if (service && messageId)
        service->registerProcess(process, *messageId);

    QByteArray partialLine;
    const auto takeLine = [&](QByteArrayView bytes) {
        // A name that is not UTF-8 cannot be handed on as text: it is left out.
        const std::optional<QString> line = platform::decodeUtf8Strict(bytes);
        if (!line)
            return;
        const QString path = line->trimmed();
        if (path.isEmpty() || (accept && !accept(path)))
            return;
        // Counting goes on after the list is full, so that buildResult() can report the real
        // total.
        ++found.count;
        if (found.paths.size() < maxListed)
            found.paths << path;
    };
    ChildProcess::PumpOptions options;
    // Counted from the start of this run: when execute() tries locate and then find, each gets the
    // full time.
    options.deadline = std::chrono::steady_clock::now() + m_options.deadline;
    // Error output (unreadable folders) is read and dropped, so the program never stalls on it.
    options.onData = [&](ChildProcess::Stream stream, QByteArrayView chunk, bool) {
        if (stream != ChildProcess::Stream::out)
            return;
        // A chunk may end in the middle of a path. After "/a/x.t" and then "xt\n/b/y", the line
        // "/a/x.txt" is taken and "/b/y" waits for the next chunk.
        partialLine.append(chunk.data(), chunk.size());
        qsizetype start = 0;
        // The views point into partialLine, so the buffer is left alone until the loop is done;
        // the consumed lines are then removed in one go.
        for (qsizetype newline; (newline = partialLine.indexOf('\n', start)) >= 0; start = newline + 1)
            takeLine(QByteArrayView(partialLine).sliced(start, newline - start));
        partialLine.remove(0, start);
    };
    const ChildProcess::PumpResult result = child->pump(options, stop);
    if (!partialLine.isEmpty())
        takeLine(partialLine);
    found.partial = result.deadlineHit;
    // The order matters: once reap() has collected the process, the system may give its id to
    // another one. The record is therefore marked and withdrawn from the service while the id
    // still names this process.
    process->markExited();
    if (service && messageId)
        service->unregisterProcess(*messageId);
    child->reap();
    return found;
}

ToolResult FileSearchTool::buildResult(const Found& found) const {
    QList<AgentFileItem> items;
    QStringList lines;
    for (const QString& path : found.paths) {
        items << fileItemForPath(path);
        // The item has just been appended, so the list size is its number, starting from 1.
        lines << fileListLine(int(items.size()), items.last());
    }
    QString content = QStringLiteral("Found ") + QString::number(found.count) + QStringLiteral(" files");
    if (found.count > maxListed)
        content += QStringLiteral(" (showing first ") + QString::number(maxListed) + QStringLiteral(" of ") +
                   QString::number(found.count) + QLatin1Char(')');
    content += QStringLiteral(":\n\n") + lines.join(QLatin1Char('\n'));
    // "fileCount" is the total, "shown" the number of listed items; they differ once more than
    // maxListed files match.
    QMap<QString, QString> metadata{{QStringLiteral("fileCount"), QString::number(found.count)},
                                    {QStringLiteral("shown"), QString::number(items.size())}};
    ToolResult result = successResult(content, AgentRichContent::fileList(items), metadata);
    // The insert below relies on the metadata handed over here; the answer for an empty search in
    // execute() passes none and changes only status and text.
    if (found.partial) {
        result.status = ToolResultStatus::partialSuccess;
        result.content += partialNote;
        result.metadata->insert(QStringLiteral("partial"), QStringLiteral("true"));
    }
    return result;
}

ToolResult FileSearchTool::execute(const ToolCallArgs& args, std::stop_token stop) {
    const auto* search = args.get<ToolCallArgs::FileSearch>();
    if (!search)
        return failureResult(
            QStringLiteral(
                R"(Invalid arguments for file_search. Expected format: {"pattern": "filename pattern", "directory": "(optional) directory", "content_type": "(optional) file type"})"),
            QStringLiteral(R"(Required: "pattern". Optional: "directory", "content_type")"), false);
    const InputCheck check = InputValidator::validateFileSearch(search->directory, search->pattern);
    if (!check.isValid)
        return failureResult(QStringLiteral("Invalid file search parameters: ") +
                                 check.text.value_or(QStringLiteral("unknown error")),
                             check.text, false);
    const QString& pattern = search->pattern;
    // Names are matched against the last part of a path, which holds no slash, so such a pattern
    // would find nothing; the message shows how to split it instead.
    if (pattern.contains(QLatin1Char('/')))
        return failureResult(
            QStringLiteral(
                "ERROR: \"pattern\" contains a slash (\"/\"). The \"pattern\" parameter is for filename matching only "
                "\u2014 not file paths. Put the directory part in the \"directory\" parameter instead.\n"
                "Wrong: {\"pattern\": \"/home/me/Documents/*.pdf\"}\n"
                "Right: {\"pattern\": \"*.pdf\", \"directory\": \"/home/me/Documents\"}"),
            QStringLiteral("Pattern should not contain slashes \u2014 use the \"directory\" parameter for paths"),
            true);

    toolInfo("File search: pattern=%s, dir=%s, type=%s",
             {secret(pattern), secret(search->directory.value_or(QStringLiteral("nil"))),
              search->contentType.value_or(QStringLiteral("any"))});

    Found found;
    // Must be asked before looksLikeRegex(): "|" is also a regex indicator, so "*CV*|*resume*"
    // would otherwise be handled as a regular expression.
    if (isGlobAlternation(pattern)) {
        QStringList globs;
        for (const QString& piece : pattern.split(QLatin1Char('|'))) {
            if (const QString p = trimBlanks(piece); !p.isEmpty())
                globs << p;
        }
        found = runSearch(m_options.findProgram, findGlobArguments(globs, search->directory, search->contentType), {},
                          stop);
    } else if (!looksLikeRegex(pattern)) {
        if (!m_options.locateProgram.isEmpty()) {
            const QString folder = search->directory ? searchFolder(*search->directory) : QString();
            // The trailing slash keeps sibling folders out: "/home/me/Doc" must not accept
            // "/home/me/Documents/a.pdf". The root folder already ends in one.
            const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
            const QString extension = search->contentType ? extensionForContentType(*search->contentType) : QString();
            const auto accept = [&](const QString& path) {
                if (!folder.isEmpty() && path != folder && !path.startsWith(prefix))
                    return false;
                // Ignores letter case, as find's -iname does, so both programs filter types alike.
                return extension.isEmpty() || path.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive);
            };
            found = runSearch(m_options.locateProgram, locateArguments(pattern), accept, stop);
        }
        // Also reached when locate is not installed, could not start, or had only paths that
        // `accept` refused; its index may lack recent files too. The new result replaces the old
        // one entirely, including its partial flag.
        if (found.count == 0)
            found = runSearch(m_options.findProgram, findArguments(pattern, search->directory, search->contentType), {},
                              stop);
    } else {
        // Regular expressions go to find alone, since locateArguments() passes its pattern as a
        // name glob.
        found =
            runSearch(m_options.findProgram, findArguments(pattern, search->directory, search->contentType), {}, stop);
    }

    if (found.count > 0)
        return buildResult(found);
    // An empty search still counts as a success and comes with tips for a better pattern.
    QString content = QStringLiteral("No files found matching '") + pattern + QLatin1Char('\'');
    if (search->directory)
        content += QStringLiteral(" in ") + *search->directory;
    content += tips;
    ToolResult result = successResult(content);
    // When time ran out, finding nothing does not prove that nothing matches, so the status and
    // the note say so.
    if (found.partial) {
        result.status = ToolResultStatus::partialSuccess;
        result.content += partialNote;
    }
    return result;
}

} // namespace orvanta::agent::tools
