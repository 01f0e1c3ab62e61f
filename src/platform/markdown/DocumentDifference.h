#pragma once
// Where two laid-out text documents start to look different: the top of the first line whose text, character
// formats, block format or place differs. Above it they draw the same pixels, so a view need not repaint there.
class QTextDocument;

namespace orvanta::platform::markdown {

// The y (in document coordinates) from which `before` and `after` may differ; the larger height when they
// are alike. Both must be laid out at the same width.
double firstDifferenceY(const QTextDocument& before, const QTextDocument& after);

} // namespace orvanta::platform::markdown
