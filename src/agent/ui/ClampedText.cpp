/*
 * Wraps a text at a width and limits it to a number of lines, the last one ending in an ellipsis
 * when more follows. read() takes in a bounded part of the text, and laidOut() turns that part
 * into lines for one width, which height, painting and the line queries then use. Changing the
 * text, the line limit or the line order calls read() again, which also drops the kept layout and
 * heights. Only the latest layout is kept, but heights are kept per width.
 */
#include "agent/ui/ClampedText.h"

#include "agent/ui/ReadOnlyTextView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace orvanta::agent::ui {

namespace {

// Units read for each line the text may show: more than a line of any card holds, in the narrowest characters.
constexpr qsizetype unitsPerLine = ElidedText::keptLength;

} // namespace

ClampedText::ClampedText(const QFont& font, const QColor& color, double lineSpacing, int maxLines, QWidget* parent)
    : QWidget(parent), m_font(font), m_color(color), m_lineSpacing(lineSpacing), m_maxLines(std::max(1, maxLines)),
      m_shown(ColourGlyphs::forFont(font), false) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text) {
    if (text == m_text)
        return;
    // Measured while the old text is still in place. A growing text that keeps its height then
    // only repaints and does not disturb the surrounding layout.
    const int before = heightForWidth(width());
    m_text = text;
    read();
    if (heightForWidth(width()) != before)
        updateGeometry();
    update();
}

void ClampedText::setMaxLines(int maxLines) {
    maxLines = std::max(1, maxLines);
    if (maxLines == m_maxLines)
        return;
    m_maxLines = maxLines;
    read();
    updateGeometry();
    update();
}

void ClampedText::setKeepsLinesInOrder(bool keeps) {
    if (keeps == m_inOrder)
        return;
    m_inOrder = keeps;
    read();
    update();
}

void ClampedText::read() {
    m_shown = ShownText(ColourGlyphs::forFont(m_font), m_inOrder);
    m_more = false;
    m_laid = Laid();
    m_heights.clear();
    if (m_text.isEmpty())
        return;
    text::ShownLineReader reader(m_text, text::LineFeeds::breakLine, false);
    // One budget for the lines together, so a single long line without breaks may use all of it.
    const qsizetype budget = qsizetype(m_maxLines) * unitsPerLine;
    qsizetype units = 0;
    int lines = 0;
    while (!reader.atEnd()) {
        // Checked only while there is text left, so a text that ends exactly at the budget does
        // not count as cut.
        if (units >= budget) {
            m_more = true;
            break;
        }
        const text::ShownLineReader::Piece piece = reader.next(budget - units);
        // With a limit of 3, the start of a fourth line ends the reading before anything of it is
        // added, and m_more records that text was left out.
        if (piece.startsLine && ++lines > m_maxLines) {
            m_more = true;
            break;
        }
        if (piece.startsLine && lines > 1)
            m_shown.breakLine();
        for (const text::ShownPart& part : text::foldedMarks(piece.parts)) {
            m_shown.append(part);
            units += part.text.size();
        }
    }
    m_shown.close();
}

// The result refers to m_laid, which a call with another width or a read() replaces; do not hold
// on to it across either.
const ClampedText::Laid& ClampedText::laidOut(int width) const {
    if (m_laid.layout && m_laid.width == width)
        return m_laid;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (m_inOrder)
        option.setTextDirection(Qt::LeftToRight);
    const QFontMetricsF metrics(m_font);
    // Lines `step` apart, each on the baseline of one line of the font, whatever fonts it falls back to.
    const double step = metrics.height() + m_lineSpacing;
    const auto layOut = [&](const ShownText& shown, int maxLines, int& lines) {
        std::unique_ptr<QTextLayout> layout = shown.layout(m_font);
        layout->setTextOption(option);
        layout->beginLayout();
        for (lines = 0; lines < maxLines; ++lines) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // Places the line by its baseline, not its top: with a step of 20, a font ascent of 12
            // and a line ascent of 15 from a fallback font, the second line's top is at 17 and its
            // baseline at 32, as for a plain line.
            line.setPosition(QPointF(0, lines * step + metrics.ascent() - line.ascent()));
        }
        layout->endLayout();
        return layout;
    };
    Laid laid;
    laid.width = width;
    // One line more than allowed is tried: if it comes into being, wrapping alone has gone past
    // the limit, and nothing further needs laying out.
    std::unique_ptr<QTextLayout> whole = layOut(m_shown, m_maxLines + 1, laid.lines);
    // No lines at all also ends here, as the other branch needs a last line to shorten.
    if ((laid.lines <= m_maxLines && !m_more) || laid.lines == 0) {
        laid.shown = std::make_unique<ShownText>(m_shown);
        laid.layout = std::move(whole);
    } else {
        // The last line shown ends in an ellipsis: as much of it as fits beside one, cut where a cut may fall.
        const int last = std::min(laid.lines, m_maxLines) - 1;
        const QString& text = m_shown.text();
        // Steps over a leading lineStart character. The cut never goes back before `from`, so that
        // character stays.
        qsizetype from = whole->lineAt(last).textStart();
        if (from < text.size() && text.at(from) == QChar(ReadOnlyTextView::lineStart))
            ++from;
        const qsizetype stop = m_shown.lineStop(from);
        const ShownText rest = m_shown.line(from, stop);
        // Lays out the rest on its own to see how much fits beside the ellipsis: at width 200 with
        // an ellipsis of 12 it gets 188. It may break anywhere, so a long word is filled up to the
        // edge and not dropped whole.
        std::unique_ptr<QTextLayout> probe = rest.layout(m_font);
        QTextOption anywhere = option;
        anywhere.setWrapMode(QTextOption::WrapAnywhere);
        probe->setTextOption(anywhere);
        probe->beginLayout();
        QTextLine first = probe->createLine();
        first.setLineWidth(std::max(0.0, width - metrics.horizontalAdvance(QChar(0x2026))));
        probe->endLayout();
        qsizetype end = std::min(stop, from + std::max(0, first.textLength() - (m_inOrder ? 1 : 0)));
        // Moves the cut back while it falls where m_shown allows none or inside a character's
        // cluster, and past spaces, so "alpha " becomes "alpha…". At `from` it stops, and the
        // ellipsis may stand alone.
        while (end > from && (!m_shown.cutsAt(end) || !whole->isValidCursorPosition(int(end)) ||
                              (text.at(end - 1) == u' ' && m_shown.cutsAt(end - 1))))
            --end;
        // 1 when an in-order line has its lineEnd character at `stop`, otherwise 0; added to
        // `stop`, it gives the position just past that character.
        const qsizetype closing = m_inOrder && stop < text.size() && text.at(stop) == QChar(ReadOnlyTextView::lineEnd);
        laid.shown = std::make_unique<ShownText>(m_shown.cut(end, stop, stop + closing));
        // Laid out afresh because the text has changed; laid.lines now counts the lines really
        // drawn, at most last + 1.
        laid.layout = layOut(*laid.shown, last + 1, laid.lines);
    }
    m_laid = std::move(laid);
    return m_laid;
}

const QTextLayout& ClampedText::shownLayout(int width) const {
    return *laidOut(std::max(1, width)).layout;
}

QStringList ClampedText::shownLines(int width) const {
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const Laid& laid = laidOut(width);
    for (int i = 0; i < laid.lines; ++i) {
        const QTextLine line = laid.layout->lineAt(i);
        QString shown = laid.shown->readable(line.textStart(), line.textStart() + line.textLength());
        // A line that ends at a break reads with its line feed, which is not part of what the line
        // shows.
        if (shown.endsWith(u'\n'))
            shown.chop(1);
        lines << shown;
    }
    return lines;
}

int ClampedText::heightForWidth(int width) const {
    if (m_text.isEmpty())
        return 0;
    width = std::max(1, width);
    // Layouts may ask for several widths in turn; a known height is answered without replacing the
    // layout kept for painting.
    if (const auto it = m_heights.constFind(width); it != m_heights.cend())
        return *it;
    const int n = laidOut(width).lines;
    const QFontMetricsF metrics(m_font);
    // Spacing counts only between lines: three lines of height 16 with spacing 4 give 48 + 8 = 56.
    const int height = n == 0 ? 0 : int(std::ceil(double(n) * metrics.height() + double(n - 1) * m_lineSpacing));
    m_heights.insert(width, height);
    return height;
}

QSize ClampedText::sizeHint() const {
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

void ClampedText::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(m_color);
    const Laid& laid = laidOut(std::max(1, width()));
    laid.layout->draw(&p, QPointF());
    laid.shown->drawEmoji(p, *laid.layout, QPointF());
}

} // namespace orvanta::agent::ui
