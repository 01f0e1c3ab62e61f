#pragma once
// How a Markdown view draws: the base text, the code blocks and the elements the caller may leave at their
// defaults, and the hook that styles the text of each code block.
#include "platform/StyledText.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

namespace orvanta::platform::markdown {

// Styled text for one code block; `language` is absent when the fence names none (an empty info string counts as
// none). Without a hook, code shows in the text colour. A block that grows is styled again only from its last
// line: from its last line break that lies in a run without a colour of its own (what a hook gives for the text
// after such a line break must not depend on the text before it), or, when that line break lies inside a token
// that spans lines (a comment or a string not closed yet), from there with the token's opener before it (below).
using CodeBlockHook = std::function<StyledText(const QString& code, const std::optional<QString>& language)>;

// For a coloured run that holds a line break, whose text starts where its token starts: the text that opens the
// token ("/*" for a comment), such that styling the opener and then the text from any line start inside the token
// gives, past the opener, what the whole block gives there. Empty when styling cannot go on inside the token.
using CodeTokenOpener = std::function<QString(QStringView tokenText)>;

struct MarkdownStyle {
    QFont font;                              // base text
    double fontPixels = 13;                  // its size, which headings scale
    QColor textColor = QColor(255, 255, 255, 230);
    double lineSpacing = 4;                  // extra points between the lines of a paragraph
    double paragraphSpacing = 8;             // between blocks
    QFont codeFont;                          // code blocks and inline code
    double codePadding = 10;                 // around a code block's text
    double codeCornerRadius = 6;
    QColor codeBackground = QColor::fromRgbF(0, 0, 0, 0.3f);
    QColor inlineCodeBackground = QColor::fromRgbF(1, 1, 1, 0.1f);
    QColor linkColor = QColor(10, 132, 255);
    QColor quoteBarColor = QColor::fromRgbF(1, 1, 1, 0.25f);
    QColor ruleColor = QColor::fromRgbF(1, 1, 1, 0.2f);
    QColor tableBorderColor = QColor::fromRgbF(1, 1, 1, 0.2f);
    QColor selectionColor = QColor::fromRgbF(1, 1, 1, 0.2f);
    CodeBlockHook codeHook;
    CodeTokenOpener codeTokenOpener; // the hook's, when its tokens span lines

    // The defaults on a font of `pixelSize` (code one step smaller, in the monospaced family).
    static MarkdownStyle standard(double pixelSize);
};

} // namespace orvanta::platform::markdown
