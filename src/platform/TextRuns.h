#pragma once
// Where Qt's text layout cuts a line into runs that it shapes and lays out one by one: wherever the script changes
// (characters common to scripts, and marks, go on the run they stand in) and wherever the bidirectional level
// does. Each run costs about what a few characters of plain text cost, and a stretch that cannot break is read
// again for each line it wraps into, so a text of as many runs as characters costs far more than its length.
#include <QStringView>

#include <vector>

class QTextDocument;

namespace orvanta::platform {

// How the characters of a line take their bidirectional levels (ICU's): by the rules, in a paragraph that runs
// left to right or right to left, or all one level, as in a line kept in the order of its characters.
enum class TextLevels { leftToRight, rightToLeft, one };

// The starts of the runs of `text` after its first, in order, at most `most` of them.
std::vector<qsizetype> runStarts(QStringView text, TextLevels levels, qsizetype most);

// Whether a stretch of `text` between two places where a line may break (Qt's line breaking, as its layout uses
// it) holds more than `runs` runs: laid out word by word, each line it wraps into reads the rest of it again.
bool holdsLongStretchOfRuns(QStringView text, TextLevels levels, qsizetype runs);

// Runs in a stretch that cannot break past which a document wraps its lines anywhere.
inline constexpr qsizetype longStretchRuns = 64;

// A document with a paragraph that holds a stretch of more than longStretchRuns runs wraps its lines anywhere, and
// its paragraphs keep their shaped runs for painting: each line then costs its own runs, not the rest of the
// stretch again, and what is painted is not shaped again. Words beside such a stretch may break anywhere too.
// `from`: where the document changed; what stands before it was looked at before.
void wrapLongStretchesAnywhere(QTextDocument& document, int from = 0);

} // namespace orvanta::platform
