/*
 * Finds where a text splits into layout runs and, when a stretch without a break holds too many of
 * them, makes the whole document wrap anywhere. runStarts merges two kinds of boundary: script
 * changes, found character by character, and level changes, taken from ICU. holdsLongStretchOfRuns
 * counts these over the whole text first and cuts it at line-break places only if the total is
 * high enough. wrapLongStretchesAnywhere asks that question block by block.
 */
#include "platform/TextRuns.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <unicode/ubidi.h>

#include <algorithm>
#include <memory>

namespace orvanta::platform {

namespace {

// The script a character starts a run of; Common for one that goes on the run it stands in.
QChar::Script scriptOf(char32_t c) {
    if (c < 0x80)
        return QChar::isLetter(c) ? QChar::Script_Latin : QChar::Script_Common;
    // Inherited belongs to combining marks; treating it as Common keeps a mark in the run of its
    // base letter.
    const QChar::Script script = QChar::script(c);
    return script == QChar::Script_Inherited ? QChar::Script_Common : script;
}

// A character that takes a level of its own by the rules: right to left, an Arabic digit, an embedding, an
// override or an isolate.
bool movesLevel(char32_t c) {
    // The right-to-left blocks begin at U+0590, and no character before them has one of the
    // directions below.
    if (c < 0x0590)
        return false;
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLI:
    case QChar::DirLRI:
    case QChar::DirFSI:
        return true;
    default:
        return false;
    }
}

// Where ICU's levels of `text` change, in order; none when they cannot.
std::vector<qsizetype> levelStarts(QStringView text, TextLevels levels) {
    std::vector<qsizetype> starts;
    if (levels == TextLevels::one || text.size() < 2)
        return starts;
    // A left-to-right paragraph with none of these characters has a single level throughout, so
    // ICU's pass can be skipped.
    if (levels == TextLevels::leftToRight) {
        bool moves = false;
        for (qsizetype i = 0; i < text.size() && !moves; ++i)
            moves = text[i].unicode() >= 0x0590 && movesLevel(text[i].isHighSurrogate() && i + 1 < text.size()
                                                                  ? QChar::surrogateToUcs4(text[i], text[i + 1])
                                                                  : char32_t(text[i].unicode()));
        if (!moves)
            return starts;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The deleter closes the ICU object on each return below.
    const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(int32_t(text.size()), 0, &status), ubidi_close);
    if (U_FAILURE(status))
        return starts;
    // ICU keeps a pointer to the text instead of a copy, so `text` must stay alive as long as
    // `bidi` is used.
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                  levels == TextLevels::rightToLeft ? UBIDI_RTL : UBIDI_LTR, nullptr, &status);
    if (U_FAILURE(status))
        return starts;
    const UBiDiLevel* each = ubidi_getLevels(bidi.get(), &status);
    if (U_FAILURE(status) || !each)
        return starts;
    // There is one level per UTF-16 unit: levels 0 0 1 1 0 give the starts 2 and 4.
    for (qsizetype i = 1; i < text.size(); ++i)
        if (each[i] != each[i - 1])
            starts.push_back(i);
    return starts;
}

} // namespace

// The ASCII shortcut leaves out right-to-left paragraphs, where Latin letters take a higher level
// than the punctuation at the end. Otherwise `script` remembers the last script that was not
// Common: in a Latin letter, a space and a Cyrillic letter, the space changes nothing and the one
// start is 2.
std::vector<qsizetype> runStarts(QStringView text, TextLevels levels, qsizetype most) {
    std::vector<qsizetype> starts;
    // ASCII is Latin letters among common characters, all of one level.
    if (levels != TextLevels::rightToLeft &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return starts;
    const std::vector<qsizetype> levelChanges = levelStarts(text, levels);
    auto level = levelChanges.begin();
    QChar::Script script = QChar::Script_Common;
    for (qsizetype i = 0; i < text.size() && qsizetype(starts.size()) < most;) {
        // A surrogate without its partner counts as one unit, so the walk always moves on.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QChar::Script own = scriptOf(n == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode());
        // Both sequences ascend, so one cursor is enough. A place where level and script change
        // together is added once.
        while (level != levelChanges.end() && *level < i)
            ++level;
        const bool newLevel = level != levelChanges.end() && *level == i;
        const bool newScript = own != QChar::Script_Common && script != QChar::Script_Common && own != script;
        if (i > 0 && (newLevel || newScript))
            starts.push_back(i);
        if (own != QChar::Script_Common)
            script = own;
        i += n;
    }
    return starts;
}

// runStarts leaves out the first run, so `runs` starts mean at least `runs` + 1 runs: with 64, the
// answer is true from 65 runs on.
bool holdsLongStretchOfRuns(QStringView text, TextLevels levels, qsizetype runs) {
    // Few runs in all, few in any stretch.
    if (qsizetype(runStarts(text, levels, runs).size()) < runs)
        return false;
    const QString whole = text.toString();
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, whole);
    qsizetype from = 0;
    while (from < whole.size()) {
        qsizetype to = breaks.toNextBoundary();
        if (to < 0)
            to = whole.size();
        // A stretch has at most one run per code unit, so a stretch of `runs` units or fewer needs
        // no count.
        if (to - from > runs &&
            qsizetype(runStarts(QStringView(whole).sliced(from, to - from), levels, runs).size()) >= runs)
            return true;
        from = to;
    }
    return false;
}

// Once the document wraps anywhere, the search is skipped and only the blocks from `from` on get
// their cache enabled. The mode is not set back here, even if the long stretch is later removed.
void wrapLongStretchesAnywhere(QTextDocument& document, int from) {
    QTextOption option = document.defaultTextOption();
    QTextBlock first = document.findBlock(from);
    if (option.wrapMode() != QTextOption::WrapAnywhere) {
        bool found = false;
        for (QTextBlock block = first; block.isValid() && !found; block = block.next()) {
            const QString text = block.text();
            found = holdsLongStretchOfRuns(
                text, text.isRightToLeft() ? TextLevels::rightToLeft : TextLevels::leftToRight, longStretchRuns);
        }
        if (!found)
            return;
        option.setWrapMode(QTextOption::WrapAnywhere);
        document.setDefaultTextOption(option);
        // The option applies to the whole document, so the blocks before `from` need their cache
        // enabled as well.
        first = document.begin();
    }
    for (QTextBlock block = first; block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
}

} // namespace orvanta::platform
