/*
 * Carries out three tool calls on paths and URLs. The read and write paths pass through
 * preparedPath before the file system sees them. Reading streams the file through readLines into a
 * Selection, which keeps a capped text while still counting the whole range. Writing takes two
 * steps: execute records the target's state and returns a confirmation, targetUnchanged compares
 * that state with the disk, and executeAfterConfirmation replaces the file. Opening a URL either
 * happens at once or goes through the same confirmation step. Both confirmed actions work out
 * their target again from the arguments, so the helpers that resolve it must give both steps the
 * same answer.
 */
#include "agent/tools/FileTools.h"

#include "agent/tools/InputValidator.h"
#include "platform/Text.h"
#include "platform/Utf8.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta::agent::tools {
namespace {

// Quotes and backslashes are removed first because expand looks at the start of the text: "~/My
// Notes" typed with its quotes becomes ~/My Notes and then the folder below home. In the opposite
// order the leading quote would hide the "~".
QString preparedPath(const QString& path) {
    return FilePathExpander::expand(InputValidator::sanitizeFilePath(path));
}

// Adds the two marks and escapes nothing inside. write_file's execute relies on this when it
// passes a text that already holds inner quotes around an arrow.
QString quoted(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// The selected lines joined by line feeds: the first `cap` characters kept, all of them counted.
class Selection {
  public:
    // The cap is counted in graphemes (what a reader sees as one character), not in QChar units.
    explicit Selection(qsizetype cap) : m_cap(cap) {}

    // Pieces may be cut anywhere, even inside a character. If "e" arrives first and a combining
    // accent next, the second text "e" plus accent counts 1, minus the 1 already counted for
    // m_last, so the total stays 1. An empty piece returns early and leaves m_last as it was.
    void feed(QStringView piece) {
        if (piece.isEmpty())
            return;
        // The last character seen goes with the piece, so that one split across pieces counts once.
        const QString text = m_last + piece;
        // Counting goes on after the cap is passed, because the truncation note quotes the full
        // total.
        m_total += platform::graphemeCount(text) - (m_last.isEmpty() ? 0 : 1);
        m_last = platform::graphemeSuffix(text, 1);
        if (m_full)
            return;
        m_kept += piece;
        // The test is "greater than", not "equal": at exactly m_cap characters a following accent
        // may still belong to the last one, and it must be kept with it. Cutting happens once,
        // when a further character proves the text too long.
        if (m_total > m_cap) {
            m_full = true;
            m_kept = platform::graphemePrefix(m_kept, m_cap);
        }
    }
    qsizetype total() const { return m_total; }
    bool isCut() const { return m_full; }
    const QString& kept() const { return m_kept; }

  private:
    qsizetype m_cap;
    qsizetype m_total = 0;
    // Once set, m_kept no longer changes; later pieces only move m_total and m_last.
    bool m_full = false;
    QString m_kept;
    // The last grapheme seen so far, already included in m_total.
    QString m_last;
};

// When error is set, lineCount covers just the part read before the failure, so callers look at
// error first.
struct LinesRead {
    std::optional<QString> error;
    qsizetype lineCount = 1;
};

// Reads a regular file as UTF-8 in blocks, counting its lines and handing lines first..last (1-based) to the
// selection; memory stays bounded whatever the file's size.
LinesRead readLines(const QString& path, qsizetype first, qsizetype last, Selection& selection) {
    LinesRead result;
    const QByteArray encoded = QFile::encodeName(path);
    // Not blocking: a FIFO must not hold the tool before its kind is known.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    struct stat st {};
    // O_NONBLOCK lets the open return for a FIFO or device, and this test then turns it away. st
    // starts zeroed, so when fstat itself fails the S_ISDIR test below is false and the message is
    // "Not a regular file".
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error =
            S_ISDIR(st.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR)) : QStringLiteral("Not a regular file");
        ::close(fd);
        return result;
    }

    // Lives outside the lambda so that the number carries over from block to block. It counts line
    // feeds plus one: an empty file has 1 line and "a\nb\n" has 3, the last one empty.
    qsizetype line = 1;
    // Splits one decoded block at its line feeds. A line that spans two blocks is fed in two
    // pieces, since the block's end returns without advancing the line number.
    const auto process = [&](QStringView text) {
        qsizetype pos = 0;
        for (;;) {
            const qsizetype newline = text.indexOf(QLatin1Char('\n'), pos);
            const bool selected = line >= first && line <= last;
            const QStringView segment = newline < 0 ? text.mid(pos) : text.mid(pos, newline - pos);
            if (selected)
                selection.feed(segment);
            if (newline < 0)
                return;
            // The next line exists; when it is selected too, the line feed joins them.
            if (selected && line < last)
                selection.feed(u"\n");
            ++line;
            pos = newline + 1;
        }
    };

    QByteArray pending;
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), size_t(block.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        // Bytes still pending at the end of the file are a character whose remaining bytes never
        // came.
        if (got == 0) {
            if (!pending.isEmpty())
                result.error = QStringLiteral("The file is not valid UTF-8 text.");
            break;
        }
        // pending holds the unfinished character of the previous block, if there was one, followed
        // by the new bytes.
        pending.append(block.constData(), got);
        // A block can end inside a character. If "é" (C3 A9) is split after C3, the tail is 1: the
        // text before it is decoded now, and C3 waits in pending for A9. Without this a valid file
        // would fail at a block border.
        const qsizetype tail = platform::incompleteUtf8TailLength(pending);
        const std::optional<QString> text = platform::decodeUtf8Strict(QByteArrayView(pending).chopped(tail));
        if (!text) {
            result.error = QStringLiteral("The file is not valid UTF-8 text.");
            break;
        }
        process(*text);
        pending = pending.right(tail);
    }
    ::close(fd);
    result.lineCount = line;
    return result;
}

} // namespace

// MARK: read_file

ReadFileTool::ReadFileTool() : ToolBase(QStringLiteral("read_file"), nullptr) {}

// The file is read to its end even when the range stops early, because the line count is needed to
// check the range and is shown in the result.
ToolResult ReadFileTool::execute(const ToolCallArgs& args, std::stop_token) {
    const auto* read = args.get<ToolCallArgs::ReadFile>();
    if (!read)
        return failureResult(QStringLiteral(R"(Invalid arguments for read_file. Expected: {"path": "..."})"),
                             QStringLiteral(R"(Expected: {"path": "..."})"), false);
    const QString path = preparedPath(read->path);
    const QFileInfo info(path);
    if (!info.exists())
        return failureResult(QStringLiteral("File not found: ") + quoted(path), QStringLiteral("File not found"),
                             false);
    if (!info.isReadable())
        return failureResult(QStringLiteral("No read permission for: ") + quoted(path),
                             QStringLiteral("Permission denied"), false);

    const qsizetype first = read->startLine && *read->startLine >= 2 ? *read->startLine : 1;
    // Without an end line the limit is larger than any line number, so the selection runs to the
    // end of the file.
    const qsizetype lastWanted = read->endLine ? *read->endLine : LLONG_MAX;
    Selection selection(maxCharacters);
    const LinesRead lines = readLines(path, first, lastWanted, selection);
    if (lines.error)
        return failureResult(QStringLiteral("Failed to read file: ") + *lines.error, lines.error, false);

    const qsizetype n = lines.lineCount;
    // An end beyond the file is pulled back to its last line: 5-99 in a file of 10 lines reads
    // 5-10.
    const qsizetype last = read->endLine && *read->endLine < n ? *read->endLine : n;
    // Catches a start past the end of the file as well as a reversed range. Start 12 in a file of
    // 10 lines gives last = 10 and the message "12-10 (file has 10 lines)"; an end of 0 fails here
    // too.
    if (last < first)
        return failureResult(QStringLiteral("Invalid line range: ") + QString::number(first) + QLatin1Char('-') +
                                 QString::number(last) + QStringLiteral(" (file has ") + QString::number(n) +
                                 QStringLiteral(" lines)"),
                             QStringLiteral("Invalid line range"), false);

    QString text = selection.kept();
    // The total in this note counts the selected lines, not the whole file.
    if (selection.isCut())
        text += QStringLiteral("\n... (truncated, ") + QString::number(selection.total()) +
                QStringLiteral(" total characters)");
    const QString note =
        !read->startLine && !read->endLine
            ? QString(QStringLiteral(" (") + QString::number(n) + QStringLiteral(" lines)"))
            : QString(QStringLiteral(" (lines ") + QString::number(first) + QLatin1Char('-') + QString::number(last) +
                      QStringLiteral(" of ") + QString::number(n) + QLatin1Char(')'));
    return successResult(
        QStringLiteral("File: ") + quoted(path) + note + QStringLiteral("\n\n") + text, std::nullopt,
        QMap<QString, QString>{{QStringLiteral("path"), path}, {QStringLiteral("totalLines"), QString::number(n)}});
}

// MARK: write_file

namespace {

const QString writeShape = QStringLiteral(R"({"path": "...", "content": "..."})");

} // namespace

WriteFileTool::WriteFileTool() : ToolBase(QStringLiteral("write_file"), nullptr) {}

// Works on the text alone and touches no file. Empty parts go too, so below /w the path
// "./a//b/../c/" becomes "/w/a/b/../c".
QString WriteFileTool::absolutePath(const QString& path) {
    const QString absolute = QDir::current().absoluteFilePath(path);
    QStringList parts;
    for (const QString& part : absolute.split(QLatin1Char('/'))) {
        if (!part.isEmpty() && part != QLatin1String("."))
            parts << part;
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString WriteFileTool::destination(const QString& path) {
    // A link at the end is followed link by link, up to the same depth as the save does.
    QFileInfo info(path);
    // A chain that uses up the count, such as links in a circle, ends with depth 0, and the path
    // as given is used instead.
    int depth = 128;
    while (--depth && info.isSymLink())
        info.setFile(info.symLinkTarget());
    const QString followed = depth > 0 ? info.filePath() : path;
    // The longest part that exists is resolved by the system; the rest is created as plain folders.
    QString existing = followed;
    QStringList rest;
    // Moves missing parts from the end of existing to the front of rest. With /srv/a present,
    // "/srv/a/new/x.txt" ends as existing "/srv/a" and rest "new", "x.txt". The root ends the
    // walk.
    while (!existing.isEmpty() && existing != QLatin1String("/") && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest.prepend(existing.mid(slash + 1));
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    // canonicalFilePath gives an empty text when the path cannot be resolved.
    if (resolved.isEmpty())
        return followed;
    // cleanPath also removes the double slash that appears when resolved is the root itself.
    return rest.isEmpty() ? resolved : QDir::cleanPath(resolved + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

ToolCallArgs::PathState WriteFileTool::stateOf(const QString& path) {
    // The entry itself (a file swapped for a link is another entry), and what it leads to (a file written in place
    // keeps its entry).
    ToolCallArgs::PathState state;
    // Set before the early return below, so a file that does not exist yet still has a destination
    // for the card to name.
    state.destination = destination(path);
    const QByteArray name = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(name.constData(), &entry) != 0)
        return state;
    state.exists = true;
    state.device = quint64(entry.st_dev);
    state.inode = quint64(entry.st_ino);
    struct stat target {};
    // For a link whose target is missing, stat fails and the link's own entry supplies size, time
    // and kind.
    const struct stat& seen = ::stat(name.constData(), &target) == 0 ? target : entry;
    state.isDirectory = S_ISDIR(seen.st_mode);
    state.size = qint64(seen.st_size);
    state.modifiedNs = qint64(seen.st_mtim.tv_sec) * 1000000000 + seen.st_mtim.tv_nsec;
    // The content is hashed because size and time can stay the same across an edit. If the file
    // cannot be opened or read, digest keeps its default.
    if (S_ISREG(seen.st_mode)) {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
            state.digest = hash.result();
    }
    return state;
}

// Writes nothing: it describes the change and hands the arguments for the later action to the
// confirmation.
ToolResult WriteFileTool::execute(const ToolCallArgs& args, std::stop_token) {
    const auto* write = args.get<ToolCallArgs::WriteFile>();
    // A call without content would empty the file: it is of the wrong shape.
    if (!write || !write->hasContent)
        return failureResult(QStringLiteral("Invalid arguments for write_file. Expected: ") + writeShape,
                             QStringLiteral("Expected: ") + writeShape, false);
    const QString path = absolutePath(preparedPath(write->path));
    // What the card says is fixed with the arguments the action gets: Allow checks it again.
    ToolCallArgs fixed = args;
    fixed.cardTarget.path = stateOf(path);
    // The card names the file that changes, where the path leads when that is elsewhere, and whether it is there.
    const QString& target = fixed.cardTarget.path->destination;
    // quoted adds the outer marks later, so a link shows as "/w/link" → "/w/real".
    const QString named = target == path ? path : path + QStringLiteral("\" \u2192 \"") + target;
    // Looks at the target, not at the path: a link to a missing file says "create".
    const bool exists = QFileInfo::exists(target);
    const QString verb = exists ? QStringLiteral("overwrite") : QStringLiteral("create");
    const QString Verb = exists ? QStringLiteral("Overwrite") : QStringLiteral("Create");
    // Asked again because the target changed after the last card.
    const QString changed = args.cardTarget.path && *args.cardTarget.path != *fixed.cardTarget.path
                                ? QStringLiteral("It changed since you were last asked. ")
                                : QString();
    ToolResult result = confirmationResult(QStringLiteral("Ready to ") + verb + QStringLiteral(" file: ") + quoted(named),
                                           changed + Verb + QStringLiteral(" this file?\n") + quoted(named),
                                           QStringLiteral("write_file ") + quoted(path), write->content, named);
    // The action receives the arguments with the recorded state, which targetUnchanged compares
    // later. The move must stay after the last use of target, which refers into fixed.
    result.actionArgs = std::make_shared<const ToolCallArgs>(std::move(fixed));
    return result;
}

// With other arguments or without a recorded state there is nothing to compare, and the answer is
// true.
bool WriteFileTool::targetUnchanged(const ToolCallArgs& args) const {
    const auto* write = args.get<ToolCallArgs::WriteFile>();
    return !write || !args.cardTarget.path ||
           stateOf(absolutePath(preparedPath(write->path))) == *args.cardTarget.path;
}

QString WriteFileTool::executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) {
    const auto* write = args.get<ToolCallArgs::WriteFile>();
    if (!write || !write->hasContent)
        return QStringLiteral("Invalid arguments");
    // Comes before the folders are created, so a stop that is already requested leaves the disk
    // untouched.
    if (stop.stop_requested())
        return stoppedBeforeActing;
    const QString path = absolutePath(preparedPath(write->path));
    // Written where the card said: the file at the end of the links.
    const QString target = destination(path);
    const QString parent = QFileInfo(target).path();
    // Folders that already exist are no error for create_directories.
    if (write->createDirectories && !parent.isEmpty()) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(parent).toStdString()), error);
        if (error)
            return QStringLiteral("Failed to create directories: ") + QString::fromLocal8Bit(error.message());
    }
    const QByteArray bytes = write->content.toUtf8();
    // QSaveFile collects the bytes in a temporary file and puts it in place at commit. Leaving
    // through one of the error returns before that discards the new content and keeps the old
    // file.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Failed to write file: ") + file.errorString();
    if (file.write(bytes) != bytes.size())
        return QStringLiteral("Failed to write file: ") + file.errorString();
    // The last moment a stop can keep the file as it was.
    if (stop.stop_requested()) {
        file.cancelWriting();
        return stoppedBeforeActing;
    }
    if (!file.commit())
        return QStringLiteral("Failed to write file: ") + file.errorString();
    // Sizes are UTF-8 bytes, and lines are counted as read_file counts them: "a\nb\n" is 4 bytes
    // and 3 lines.
    return QStringLiteral("File written successfully: ") + quoted(path) + QStringLiteral(" (") +
           QString::number(bytes.size()) + QStringLiteral(" bytes, ") +
           QString::number(write->content.count(QLatin1Char('\n')) + 1) + QStringLiteral(" lines)");
}

// MARK: open_url

OpenURLTool::OpenURLTool(std::shared_ptr<UrlOpener> opener)
    : ToolBase(QStringLiteral("open_url"), nullptr), m_opener(std::move(opener)) {}

namespace {

bool isWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString openedText(const QString& url) {
    return QStringLiteral("Opened ") + url + QStringLiteral(" in browser.");
}

// Only an absolute URL reaches the opener: a relative one ("--manual", "-e", "notes") names nothing to open.
std::optional<QUrl> openableURL(const QString& text) {
    // Both steps of open_url use this check, so a text refused before the question is refused
    // after it as well.
    if (!parsesAsURL(text))
        return std::nullopt;
    const QUrl url(text, QUrl::TolerantMode);
    if (!UrlOpener::isOpenable(url))
        return std::nullopt;
    return url;
}

QString notOpenedText(const QString& url) {
    return QStringLiteral("Failed to open ") + url + QStringLiteral(": no application opened it.");
}

} // namespace

ToolResult OpenURLTool::execute(const ToolCallArgs& args, std::stop_token) {
    const auto* open = args.get<ToolCallArgs::OpenURL>();
    if (!open)
        return failureResult(
            QStringLiteral(R"(Invalid arguments for open_url. Expected format: {"url": "URL to open"})"),
            QStringLiteral(R"(Expected: {"url": "URL to open"})"), false);
    const std::optional<QUrl> url = openableURL(open->url);
    if (!url)
        return failureResult(QStringLiteral("Invalid URL: ") + open->url, QStringLiteral("URL parsing failed"), false);
    // Web links open at once; any other scheme can start an application, so the user decides.
    if (!isWebLink(*url))
        return confirmationResult(QStringLiteral("Ready to open ") + open->url, QStringLiteral("Open this link?"),
                                  open->url);
    toolInfo("Opening URL: %s", {secret(open->url)});
    // A missing opener is reported like one that could not open the link.
    if (!m_opener || !m_opener->open(*url))
        return failureResult(notOpenedText(open->url), QStringLiteral("No application opened the URL"), true);
    return successResult(openedText(open->url), std::nullopt,
                         QMap<QString, QString>{{QStringLiteral("url"), open->url}});
}

// Reached after the user agreed to a link that is not http or https. The arguments carry the text,
// so it is parsed and checked again, and a stop is honoured just before the opener is called.
QString OpenURLTool::executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) {
    const auto* open = args.get<ToolCallArgs::OpenURL>();
    if (!open)
        return QStringLiteral("Invalid arguments");
    const std::optional<QUrl> url = openableURL(open->url);
    if (!url)
        return QStringLiteral("Invalid URL: ") + open->url;
    if (stop.stop_requested())
        return stoppedBeforeActing;
    toolInfo("Opening URL: %s", {secret(open->url)});
    if (!m_opener || !m_opener->open(*url))
        return notOpenedText(open->url);
    return openedText(open->url);
}

} // namespace orvanta::agent::tools
