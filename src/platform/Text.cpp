#include "platform/Text.h"

#include <QTextBoundaryFinder>

namespace orvanta::platform {
namespace {

// In ASCII only CR LF joins two code units into one cluster, so plain text needs no boundary analysis.
bool isAscii(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool isCrLfAt(QStringView text, qsizetype i) {
    return text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
}

// Code-unit offset after the first `count` clusters of `text`, or -1 when it has fewer.
qsizetype prefixEnd(QStringView text, qsizetype count) {
    if (isAscii(text)) {
        qsizetype i = 0;
        for (qsizetype n = 0; n < count; ++n) {
            if (i >= text.size())
                return -1;
            i += isCrLfAt(text, i) ? 2 : 1;
        }
        return i;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype n = 0; n < count; ++n) {
        position = finder.toNextBoundary();
        if (position < 0)
            return -1;
    }
    return position;
}

} // namespace

qsizetype graphemeCount(QStringView text) {
    if (isAscii(text)) {
        qsizetype pairs = 0;
        for (qsizetype i = 0; i + 1 < text.size(); ++i)
            pairs += isCrLfAt(text, i) ? 1 : 0;
        return text.size() - pairs;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString graphemePrefix(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    if (count >= text.size())
        return text;
    // The whole text is analysed, as for the count and the suffix: Qt's boundaries near the start can depend on
    // text far after them (Indic and Thai runs change how the controls before them break).
    const qsizetype end = prefixEnd(text, count);
    return end < 0 ? text : text.left(end);
}

QString graphemeSuffix(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    if (count >= text.size())
        return text;
    if (isAscii(text)) {
        qsizetype i = text.size();
        for (qsizetype n = 0; n < count && i > 0; ++n)
            i -= (i >= 2 && isCrLfAt(text, i - 2)) ? 2 : 1;
        return text.mid(i);
    }
    // Boundaries near the end can depend on text far before them (runs of regional indicators), so the
    // whole text is analysed.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype n = 0; n < count; ++n) {
        position = finder.toPreviousBoundary();
        if (position <= 0)
            return text;
    }
    return text.mid(position);
}

namespace {
QStringList split(QStringView text, bool keepEmpty) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isNewline(text[i].unicode())) {
            if (keepEmpty || i > start)
                lines.append(text.sliced(start, i - start).toString());
            start = i + 1;
        }
    }
    return lines;
}
} // namespace

QStringList splitLines(QStringView text) {
    return split(text, false);
}

QStringList splitLinesKeepingEmpty(QStringView text) {
    return split(text, true);
}

} // namespace orvanta::platform
