// Reading the buffer as text.
#include "terminal/emulator/TerminalScreen.h"

namespace orvanta::terminal::emulator {

namespace {
void appendCodePoint(QString& out, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar::highSurrogate(c));
        out.append(QChar::lowSurrogate(c));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

void trimTrailingSpaces(QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    s.truncate(n);
}
} // namespace

void TerminalScreen::appendCellCharacters(QString& out, const Cell& cell) const {
    if (cell.ch & combinedFlag) {
        if (const std::u32string* sequence = m_combined.find(cell.ch & ~combinedFlag)) {
            for (char32_t c : *sequence)
                appendCodePoint(out, c);
        }
        return;
    }
    if (cell.ch != 0)
        appendCodePoint(out, cell.ch);
}

QString TerminalScreen::cellCharacters(const Cell& cell) const {
    QString s;
    appendCellCharacters(s, cell);
    return s;
}

void TerminalScreen::appendCellText(QString& out, const Cell& cell, bool placeholders) const {
    if (cell.attrs & attrWideTail) {
        if (placeholders)
            out.append(QLatin1Char(' '));
    } else if (cell.ch == 0) {
        out.append(QLatin1Char(' '));
    } else {
        appendCellCharacters(out, cell);
    }
}

QString TerminalScreen::cellText(int bufferRow, Buffer buffer) const {
    QString out;
    const TerminalLine* l = line(bufferRow, buffer);
    if (!l)
        return out;
    out.reserve(m_columns);
    for (int col = 0; col < m_columns; ++col) {
        if (size_t(col) < l->cells.size())
            appendCellText(out, l->cells[size_t(col)], true);
        else
            out.append(QLatin1Char(' '));
    }
    return out;
}

QString TerminalScreen::lineText(int bufferRow, Buffer buffer) const {
    QString out;
    const TerminalLine* l = line(bufferRow, buffer);
    if (!l)
        return out;
    const size_t shown = std::min(l->cells.size(), size_t(m_columns));
    for (size_t col = 0; col < shown; ++col)
        appendCellText(out, l->cells[col], false);
    trimTrailingSpaces(out);
    return out;
}

QString TerminalScreen::linesText(int first, int count, Buffer buffer) const {
    QString out;
    for (int r = first; r < first + count; ++r) {
        if (r > first)
            out.append(QLatin1Char('\n'));
        out.append(lineText(r, buffer));
    }
    return out;
}

QString TerminalScreen::screenText(Buffer buffer) const {
    return linesText(scrollBase(buffer), m_rows, buffer);
}

QString TerminalScreen::bufferText(Buffer buffer) const {
    return linesText(0, lineCount(buffer), buffer);
}

QString TerminalScreen::textRange(int startRow, int startColumn, int endRow, int endColumn) const {
    QString out;
    startRow = std::max(startRow, 0);
    endRow = std::min(endRow, lineCount() - 1);
    for (int r = startRow; r <= endRow; ++r) {
        const TerminalLine* l = line(r);
        const int from = r == startRow ? std::max(startColumn, 0) : 0;
        const int to = r == endRow ? endColumn : m_columns - 1;
        QString part;
        for (int col = from; col <= to && size_t(col) < l->cells.size(); ++col)
            appendCellText(part, l->cells[size_t(col)], false);
        const bool joinsNext = l->wrapped && r < endRow;
        if (!joinsNext)
            trimTrailingSpaces(part);
        out.append(part);
        if (r < endRow && !joinsNext)
            out.append(QLatin1Char('\n'));
    }
    return out;
}

} // namespace orvanta::terminal::emulator
