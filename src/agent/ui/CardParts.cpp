#include "agent/ui/CardParts.h"

#include "agent/AgentText.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ColourGlyphs.h"
#include "agent/ui/ReadOnlyTextView.h"
#include "platform/Symbols.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvanta::agent::ui {

CardSurface::CardSurface(const CardLook& look, QWidget* parent) : QAbstractButton(parent), m_look(look) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void CardSurface::setLook(const CardLook& look) {
    m_look = look;
    update();
}

void CardSurface::setHeightFollowsWidth() {
    QSizePolicy policy(sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CardSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QBrush fill = m_look.fill.isValid() ? QBrush(m_look.fill) : QBrush(Qt::NoBrush);
    // The gradient needs both colours; an end colour without a start colour leaves the box
    // unfilled.
    if (m_look.fill.isValid() && m_look.fillEnd.isValid()) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, m_look.fill);
        gradient.setColorAt(1, m_look.fillEnd);
        fill = QBrush(gradient);
    }
    paintRoundedBox(p, box, m_look.radius, fill, m_look.stroke, m_look.strokeWidth);
}

SymbolView::SymbolView(const QString& name, double size, const QColor& color, QFont::Weight weight, QWidget* parent)
    : QWidget(parent), m_name(name), m_size(size), m_color(color), m_weight(weight) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void SymbolView::setSymbol(const QString& name, const QColor& color) {
    if (name == m_name && color == m_color)
        return;
    m_name = name;
    m_color = color;
    update();
}

void SymbolView::setRotation(double degrees) {
    if (degrees == m_rotation)
        return;
    m_rotation = degrees;
    update();
}

// Measured on "doc" whatever the symbol's own name, so views of one size take the same box and
// setSymbol() can swap the drawing without a new layout.
QSize SymbolView::sizeHint() const {
    const QSizeF box = platform::symbolSize(QStringLiteral("doc"), m_size);
    return {int(std::ceil(box.width())), int(std::ceil(box.height()))};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The painter turns about its origin, so the origin is moved to the centre for the turn and
    // back before drawing.
    p.translate(centre);
    p.rotate(m_rotation);
    p.translate(-centre);
    platform::drawSymbol(p, m_name, QRectF(rect()), m_color, m_size, m_weight);
}

namespace {

// The marks that keep a line in order, and the ellipsis of a cut line.
constexpr QChar lineStart(ReadOnlyTextView::lineStart);
constexpr QChar lineEnd(ReadOnlyTextView::lineEnd);
constexpr QChar ellipsis(0x2026);

} // namespace

ShownText::ShownText(const ColourGlyphs& glyphs, bool inOrder) : m_glyphs(&glyphs), m_inOrder(inOrder) {}

// Characters and cut flags are added in pairs, here and in the other methods, because m_cuts is
// indexed by position in m_text. The opening mark gets false: an ellipsis must not come before it.
void ShownText::open() {
    if (m_open)
        return;
    m_open = true;
    if (m_inOrder) {
        m_text += lineStart;
        m_cuts.append(false);
    }
}

void ShownText::close() {
    if (!m_open)
        return;
    m_open = false;
    if (m_inOrder) {
        // A cut before the closing mark keeps the whole line.
        m_text += lineEnd;
        m_cuts.append(true);
    }
}

// Opening first gives an empty line its pair of marks in an ordered text. The separator can be cut
// before only when there are no marks; in order, the place for that cut is before the closing
// mark. An ordered "ab" thus gets the flags false, true, true, true for its marks and letters,
// then false for the separator.
void ShownText::breakLine() {
    open();
    close();
    m_text += QChar::LineSeparator;
    m_cuts.append(!m_inOrder);
}

// Only the last range is looked at for merging, so formats have to be added in rising order of
// position.
void ShownText::addFormat(qsizetype at, qsizetype length, const QTextCharFormat& format) {
    // Neighbours of one format are one range: a line of a thousand marks is laid out in one piece.
    if (!m_formats.isEmpty() && m_formats.last().start + m_formats.last().length == at &&
        m_formats.last().format == format)
        m_formats.last().length += int(length);
    else
        m_formats.append({int(at), int(length), format});
}

void ShownText::append(const text::ShownPart& part) {
    open();
    const QTextCharFormat base = part.isMark ? ReadOnlyTextView::markFormat() : QTextCharFormat();
    const qsizetype partStart = m_text.size();
    for (qsizetype i = 0; i < part.text.size();) {
        const qsizetype at = m_text.size();
        if (const qsizetype n = m_glyphs->emojiAt(part.text, i); n > 0) {
            const QString emoji = part.text.mid(i, n);
            addFormat(at, 1, m_glyphs->standInFormat(emoji, base));
            m_standIns.append({int(at), emoji});
            m_text += QChar(ColourGlyphs::standIn);
            i += n;
        } else {
            // The character at i is already known not to start an emoji, so the run begins with it
            // and the outer loop always moves forward.
            qsizetype end = i + 1;
            while (end < part.text.size() && m_glyphs->emojiAt(part.text, end) == 0)
                ++end;
            m_text += QStringView(part.text).sliced(i, end - i);
            if (part.isMark)
                addFormat(at, end - i, base);
            i = end;
        }
    }
    // A cut falls between the characters of plain text, and before or after a mark, never inside one; a run of
    // folded marks is cut between its marks, after a blank.
    m_cuts.resize(m_text.size(), !part.isMark);
    if (partStart < m_text.size())
        m_cuts[partStart] = true;
    // For a mark "AB CD" that starts at position 10, the blank is at 12, so the flags are true at
    // 10 and 13 and false elsewhere.
    for (qsizetype at = partStart + 1; part.isMark && at < m_text.size(); ++at)
        m_cuts[at] = m_text.at(at - 1) == u' ';
}

qsizetype ShownText::lineStop(qsizetype at) const {
    qsizetype stop = m_text.indexOf(QChar::LineSeparator, at);
    if (stop < 0)
        stop = m_text.size();
    // Steps back over the closing mark, but not to before `at`: when `at` is the separator itself,
    // it is returned unchanged.
    if (m_inOrder && stop > at && m_text.at(stop - 1) == lineEnd)
        --stop;
    return stop;
}

void ShownText::appendRange(const ShownText& source, qsizetype from, qsizetype to) {
    if (to <= from)
        return;
    const qsizetype shift = m_text.size() - from;
    m_text += QStringView(source.m_text).sliced(from, to - from);
    m_cuts += source.m_cuts.mid(from, to - from);
    for (const QTextLayout::FormatRange& range : source.m_formats) {
        // A format that reaches beyond the copied piece is clipped to it.
        const qsizetype start = std::max<qsizetype>(range.start, from);
        const qsizetype end = std::min<qsizetype>(range.start + range.length, to);
        if (start < end)
            addFormat(start + shift, end - start, range.format);
    }
    const auto first = std::lower_bound(source.m_standIns.cbegin(), source.m_standIns.cend(), from,
                                        [](const auto& standIn, qsizetype at) { return standIn.first < at; });
    for (auto it = first; it != source.m_standIns.cend() && it->first < to; ++it)
        m_standIns.append({int(it->first + shift), it->second});
}

void ShownText::appendEllipsis() {
    m_text += ellipsis;
    m_cuts.append(true);
}

// No line is opened here, as the marks come with the ranges: the opening one with a head of at
// least one character, the closing one with a tail that reaches it.
ShownText ShownText::cut(qsizetype headEnd, qsizetype tailStart, qsizetype tailEnd) const {
    ShownText shown(*m_glyphs, m_inOrder);
    shown.appendRange(*this, 0, headEnd);
    shown.appendEllipsis();
    shown.appendRange(*this, tailStart, tailEnd < 0 ? m_text.size() : tailEnd);
    return shown;
}

ShownText ShownText::line(qsizetype from, qsizetype to) const {
    // Without the marks of the line it came from: the piece has its own.
    if (from < to && m_text.at(from) == lineStart)
        ++from;
    if (from < to && m_text.at(to - 1) == lineEnd)
        --to;
    ShownText shown(*m_glyphs, m_inOrder);
    shown.open();
    shown.appendRange(*this, from, to);
    shown.close();
    return shown;
}

QString ShownText::readable(qsizetype from, qsizetype to) const {
    if (to < 0)
        to = m_text.size();
    QString text;
    auto standIn = std::lower_bound(m_standIns.cbegin(), m_standIns.cend(), from,
                                    [](const auto& s, qsizetype at) { return s.first < at; });
    for (qsizetype at = from; at < to; ++at) {
        const QChar c = m_text.at(at);
        if (standIn != m_standIns.cend() && standIn->first == at) {
            text += standIn->second;
            ++standIn;
        } else if (c == QChar::LineSeparator) {
            text += u'\n';
        } else if (c != lineStart && c != lineEnd) {
            text += c;
        }
    }
    return text;
}

std::unique_ptr<QTextLayout> ShownText::layout(const QFont& font) const {
    auto layout = std::make_unique<QTextLayout>(m_text, font);
    layout->setFormats(m_formats);
    return layout;
}

void ShownText::drawEmoji(QPainter& painter, const QTextLayout& layout, const QPointF& position) const {
    m_glyphs->drawOver(painter, layout, position, m_standIns);
}

ElidedText::ElidedText(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode,
                       QWidget* parent)
    : QWidget(parent), m_text(text), m_font(font), m_color(color), m_mode(mode),
      m_whole(ColourGlyphs::forFont(font), true), m_shownLine(m_whole) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layOutWhole();
}

// Rebuilds all that depends on the text but not on the widget's width. It has to run after each
// change of m_text, or the cuts and the measured width would belong to the old text.
void ElidedText::layOutWhole() {
    m_whole = ShownText(ColourGlyphs::forFont(m_font), true);
    for (const text::ShownPart& part : text::shownEnds(m_text, m_mode, keptLength))
        m_whole.append(part);
    m_whole.close();
    m_wholeLayout = m_whole.layout(m_font);
    m_wholeLayout->beginLayout();
    // The line is given no width, so nothing wraps and naturalTextWidth() measures the full line.
    QTextLine line = m_wholeLayout->createLine();
    m_wholeLayout->endLayout();
    m_advance = line.naturalTextWidth();
    m_cuts.clear();
    // Starts at 1, behind the opening mark. isValidCursorPosition() drops places inside a
    // character made of several units, such as between a letter and its combining accent.
    for (qsizetype at = 1; at < m_whole.text().size(); ++at)
        if (m_whole.cutsAt(at) && m_wholeLayout->isValidCursorPosition(int(at)))
            m_cuts.append(at);
    // Without this, shownLayout() would go on returning the old text at an unchanged width.
    m_shown.reset();
    m_shownWidth = -1;
}

void ElidedText::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    layOutWhole();
    // The size hint comes from the measured width, so the layout around has to ask again.
    updateGeometry();
    update();
}

QString ElidedText::text() const {
    return singleLine(m_text);
}

// The colour is applied as the pen when painting, so the stored layouts stay valid.
void ElidedText::setColor(const QColor& color) {
    m_color = color;
    update();
}

// Both painting and shownText() come through here, so they agree on the cut. m_shownLine and
// m_shown are replaced together, because the emoji positions of one belong to the layout of the
// other.
const QTextLayout& ElidedText::shownLayout() const {
    if (m_shown && m_shownWidth == width())
        return *m_shown;
    m_shownWidth = width();
    m_shownLine = m_whole;
    if (m_advance > width()) {
        // Where the line is cut: as much of each end the mode shows as fits beside the ellipsis.
        const double room = width() - QFontMetricsF(m_font).horizontalAdvance(QChar(0x2026));
        const QTextLine whole = m_wholeLayout->lineAt(0);
        const auto x = [&](qsizetype at) { return whole.cursorToX(int(at)); };
        // The position of the closing mark: a tail that starts here holds that mark and no text.
        const qsizetype end = m_whole.text().size() - 1;
        // Cutting on the right gives the head all the room, in the middle half of it, on the left
        // none. With width 100, an ellipsis of 10 and characters of 8, the room is 90: a middle
        // cut offers the head 45, which takes 5 characters (40), and leaves 50 for a tail of 6
        // (48), 98 in all.
        const double headRoom = m_mode == Qt::ElideRight ? room : m_mode == Qt::ElideMiddle ? room / 2 : 0;
        // The line runs left to right in order, so x grows with the position: the cuts are searched by halves.
        const auto headCut = std::partition_point(m_cuts.cbegin(), m_cuts.cend(),
                                                  [&](qsizetype at) { return x(at) - x(1) <= headRoom; });
        // When no cut fits, as with a width smaller than the ellipsis, the head is the opening
        // mark alone.
        const qsizetype headEnd = headCut == m_cuts.cbegin() ? 1 : *(headCut - 1);
        // Measured from the head as it was cut, so what the head leaves unused goes to the tail.
        const double tailRoom = room - (x(headEnd) - x(1));
        qsizetype tailStart = end;
        if (m_mode != Qt::ElideRight) {
            const auto tailCut = std::partition_point(m_cuts.cbegin(), m_cuts.cend(),
                                                      [&](qsizetype at) { return x(end) - x(at) > tailRoom; });
            if (tailCut != m_cuts.cend())
                tailStart = *tailCut;
        }
        // The larger of the two keeps the tail from starting inside the head, which would show
        // characters twice.
        m_shownLine = m_whole.cut(headEnd, std::max(headEnd, tailStart));
    }
    m_shown = m_shownLine.layout(m_font);
    m_shown->beginLayout();
    m_shown->createLine();
    m_shown->endLayout();
    return *m_shown;
}

QString ElidedText::shownText() const {
    // Called for its effect: it brings m_shownLine up to date with the current width.
    shownLayout();
    return m_shownLine.readable();
}

QSize ElidedText::sizeHint() const {
    return {int(std::ceil(m_advance)) + 1, int(std::ceil(QFontMetricsF(m_font).height()))};
}

QSize ElidedText::minimumSizeHint() const {
    // Lets a layout squeeze a long line down to 24 pixels, while a shorter one keeps its own
    // width.
    return {std::min(sizeHint().width(), 24), sizeHint().height()};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(m_color);
    const QTextLayout& layout = shownLayout();
    // On the baseline of one line of the font centred in the height, whatever fonts the line falls back to.
    const QFontMetricsF metrics(m_font);
    // The layout's ascent is taken off because drawing starts at the line's top. With height 30,
    // font height 16, ascent 12 and a fallback ascent of 14, y is 7 + 12 - 14 = 5, and the
    // baseline stays at 19.
    const QPointF at(0, (height() - metrics.height()) / 2 + metrics.ascent() - layout.lineAt(0).ascent());
    layout.draw(&p, at);
    m_shownLine.drawEmoji(p, layout, at);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wrap);
    label->setAttribute(Qt::WA_TranslucentBackground);
    // Clicks pass through to the card below, which may be a button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(label, color);
    return label;
}

void setTextColor(QLabel* label, const QColor& color) {
    // A style sheet, not the palette: the chat's ancestors may carry style sheets, which take over palettes.
    label->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4); background: transparent;")
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue())
                             .arg(color.alphaF(), 0, 'f', 3));
}

// Replaces one character by one, so the length and positions stay the same; a carriage return with
// a line feed becomes two blanks.
QString singleLine(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

} // namespace orvanta::agent::ui
