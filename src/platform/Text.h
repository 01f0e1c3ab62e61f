#pragma once
// Text measured the way people see it: user-perceived characters (grapheme clusters) and every Unicode
// line break, not UTF-16 code units and '\n' alone.
#include <QString>
#include <QStringList>
#include <QStringView>

namespace orvanta::platform {

// Number of grapheme clusters: "é" written as e + U+0301, a flag and a family emoji count one each,
// and so does CR LF.
qsizetype graphemeCount(QStringView text);

// The first `count` grapheme clusters (the whole text when it has fewer; empty for count <= 0).
QString graphemePrefix(const QString& text, qsizetype count);

// The last `count` grapheme clusters (the whole text when it has fewer; empty for count <= 0).
QString graphemeSuffix(const QString& text, qsizetype count);

// LF, VT, FF, CR, NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
constexpr bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Lines between line breaks, empty ones left out ("a\r\n\nb" gives "a", "b").
QStringList splitLines(QStringView text);

// Lines between line breaks, empty ones kept. Every line-break character separates on its own, so
// CR LF leaves an empty line between its two halves ("a\r\nb" gives "a", "", "b"), and a text that
// ends with a line break ends with an empty line. The empty text gives one empty line.
QStringList splitLinesKeepingEmpty(QStringView text);

} // namespace orvanta::platform
