#include "platform/markdown/CmarkGfm.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace orvanta::platform::markdown {

namespace {
// Smart punctuation and the like stay off: the model's text is shown as written.
constexpr int parseOptions = CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8;

void ensureExtensions() {
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

CmarkDocument parseWith(const QByteArray& utf8, bool extensions) {
    ensureExtensions();
    cmark_parser* parser = cmark_parser_new(parseOptions);
    if (extensions)
        for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
            if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
                cmark_parser_attach_syntax_extension(parser, extension);
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* document = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    return CmarkDocument(document);
}

// A table row's parts: the marks and blanks before it (block quotes, list indents), an optional leading pipe, and
// where its closing pipe stands (-1 when it has none).
struct RowShape {
    qsizetype cellsFrom = 0;
    qsizetype closing = -1;
};

bool isEscapedAt(QByteArrayView line, qsizetype i) {
    qsizetype backslashes = 0;
    while (i - backslashes > 0 && line[i - backslashes - 1] == '\\')
        ++backslashes;
    return backslashes % 2 == 1;
}

// `from`: where the line's text starts when what stands before it is not only blanks and block-quote marks (a
// list item's marker on its first line).
RowShape rowShape(QByteArrayView line, qsizetype from = 0) {
    RowShape shape;
    qsizetype i = std::min(from, line.size());
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '>'))
        ++i;
    if (i < line.size() && line[i] == '|')
        ++i;
    shape.cellsFrom = i;
    qsizetype end = line.size();
    while (end > i && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    if (end > i && line[end - 1] == '|' && !isEscapedAt(line, end - 1))
        shape.closing = end - 1;
    return shape;
}

// The places of the pipes that part a row's cells.
std::vector<qsizetype> separators(QByteArrayView line, const RowShape& shape) {
    std::vector<qsizetype> found;
    for (qsizetype i = shape.cellsFrom; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '|' && i != shape.closing)
            found.push_back(i);
    }
    return found;
}

int cellCount(QByteArrayView line, qsizetype from = 0) {
    return int(separators(line, rowShape(line, from)).size()) + 1;
}

// A delimiter row as the parser takes it: every cell, between blanks, an optional colon, dashes and an optional
// colon ("| :-- | --: |").
bool isDelimiterRow(QByteArrayView line) {
    const RowShape shape = rowShape(line);
    const std::vector<qsizetype> parts = separators(line, shape);
    const qsizetype end = shape.closing >= 0 ? shape.closing : line.size();
    qsizetype from = shape.cellsFrom;
    for (size_t p = 0; p <= parts.size(); ++p) {
        QByteArrayView cell = line.sliced(from, (p < parts.size() ? parts[p] : end) - from);
        while (!cell.isEmpty() && QByteArrayView(" \t\v\f").contains(cell.front()))
            cell = cell.sliced(1);
        while (!cell.isEmpty() && QByteArrayView(" \t\v\f").contains(cell.back()))
            cell.chop(1);
        if (cell.startsWith(':'))
            cell = cell.sliced(1);
        if (cell.endsWith(':'))
            cell.chop(1);
        if (cell.isEmpty() || !std::all_of(cell.begin(), cell.end(), [](char c) { return c == '-'; }))
            return false;
        if (p < parts.size())
            from = parts[p] + 1;
    }
    return true;
}

// A line that may be a delimiter row: nothing but pipes (at least `minPipes`), dashes, colons, blanks and
// block-quote marks.
bool mayBeDelimiterRow(QByteArrayView line, qsizetype minPipes) {
    qsizetype pipes = 0;
    bool dash = false;
    for (char c : line) {
        if (c == '|')
            ++pipes;
        else if (c == '-')
            dash = true;
        else if (c != ':' && c != ' ' && c != '\t' && c != '>')
            return false;
    }
    return dash && pipes >= std::max<qsizetype>(minPipes, 1);
}

// Where each line starts, as cmark counts lines (LF, CR LF or CR end one), and one past the end.
std::vector<qsizetype> lineBounds(QByteArrayView text) {
    std::vector<qsizetype> bounds{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (text[i] == '\n' || text[i] == '\r')
            bounds.push_back(i + 1);
    }
    if (bounds.back() != text.size())
        bounds.push_back(text.size());
    return bounds;
}

// Line `index` (0-based) without its line end.
QByteArrayView lineAt(QByteArrayView text, const std::vector<qsizetype>& bounds, size_t index) {
    qsizetype end = bounds[index + 1];
    while (end > bounds[index] && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    return text.sliced(bounds[index], end - bounds[index]);
}

} // namespace

QByteArray narrowWideTables(const QByteArray& utf8) {
    const std::vector<qsizetype> bounds = lineBounds(utf8);
    const size_t lineCount = bounds.size() - 1;
    // A body row wider than its table costs the parser as much as a wide table does: with such a line anywhere,
    // every table is looked at.
    bool wideLine = false;
    for (size_t l = 0; l < lineCount && !wideLine; ++l)
        wideLine = lineAt(utf8, bounds, l).count('|') > maxTableColumns;
    std::vector<size_t> candidates;
    for (size_t l = 1; l < lineCount; ++l)
        if (mayBeDelimiterRow(lineAt(utf8, bounds, l), wideLine ? 1 : maxTableColumns))
            candidates.push_back(l);
    if (candidates.empty())
        return utf8;

    // Which candidates stand under a header line in a paragraph (not in code, not in HTML), and how far that
    // paragraph, which a table would take over, goes.
    enum class Rewrite : char { none, row, delimiter };
    std::vector<Rewrite> rewrite(lineCount, Rewrite::none);
    std::vector<qsizetype> textFrom(lineCount, 0); // where a paragraph's first line starts, past its containers
    const CmarkDocument plain = parseWith(utf8, false);
    cmark_iter* it = cmark_iter_new(plain.get());
    cmark_event_type event;
    size_t next = 0;
    while ((event = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(it);
        if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_PARAGRAPH)
            continue;
        const size_t first = std::min(lineCount, size_t(std::max(1, cmark_node_get_start_line(node)))) - 1;
        const size_t last = std::min(lineCount, size_t(std::max(1, cmark_node_get_end_line(node)))) - 1;
        textFrom[first] = std::max(0, cmark_node_get_start_column(node) - 1);
        while (next < candidates.size() && candidates[next] <= first)
            ++next;
        for (size_t c = next; c < candidates.size() && candidates[c] <= last; ++c) {
            const size_t l = candidates[c];
            const int cells = cellCount(lineAt(utf8, bounds, l));
            if (rewrite[l] != Rewrite::none || cellCount(lineAt(utf8, bounds, l - 1), textFrom[l - 1]) != cells ||
                !isDelimiterRow(lineAt(utf8, bounds, l)))
                continue;
            for (size_t row = l - 1; row <= last; ++row)
                if (rewrite[row] == Rewrite::none)
                    rewrite[row] = Rewrite::row;
            rewrite[l] = Rewrite::delimiter;
        }
    }
    cmark_iter_free(it);

    QByteArray out;
    out.reserve(utf8.size() + utf8.size() / 8);
    for (size_t l = 0; l < lineCount; ++l) {
        const QByteArrayView line = lineAt(utf8, bounds, l);
        const QByteArrayView ending = QByteArrayView(utf8).sliced(bounds[l] + line.size(), bounds[l + 1] - bounds[l] - line.size());
        const RowShape shape = rowShape(line, textFrom[l]);
        const std::vector<qsizetype> parts =
            rewrite[l] == Rewrite::none ? std::vector<qsizetype>() : separators(line, shape);
        if (parts.size() < size_t(maxTableColumns)) {
            out += line;
        } else if (rewrite[l] == Rewrite::delimiter) {
            // Cut after the last column's cell.
            out += line.first(parts[size_t(maxTableColumns) - 1]);
            out += '|';
        } else {
            qsizetype from = 0;
            for (size_t p = size_t(maxTableColumns) - 1; p < parts.size(); ++p) {
                out += line.sliced(from, parts[p] - from);
                out += '\\';
                from = parts[p];
            }
            out += line.sliced(from);
        }
        out += ending;
    }
    return out;
}

CmarkDocument parseMarkdown(const QByteArray& utf8) {
    return parseWith(narrowWideTables(utf8), true);
}

} // namespace orvanta::platform::markdown
