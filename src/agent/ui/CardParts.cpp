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

void CardSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QBrush fill = m_look.fill.isValid() ? QBrush(m_look.fill) : QBrush(Qt::NoBrush);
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

QSize SymbolView::sizeHint() const {
    const QSizeF box = platform::symbolSize(QStringLiteral("doc"), m_size);
    return {int(std::ceil(box.width())), int(std::ceil(box.height()))};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.rotate(m_rotation);
    p.translate(-centre);
    platform::drawSymbol(p, m_name, QRectF(rect()), m_color, m_size, m_weight);
}

ElidedText::ElidedText(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode,
                       QWidget* parent)
    : QWidget(parent), m_text(text), m_font(font), m_color(color), m_mode(mode) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layOutWhole();
}

void ElidedText::layOutWhole() {
    const ColourGlyphs& glyphs = ColourGlyphs::forFont(m_font);
    const QTextCharFormat markFormat = ReadOnlyTextView::markFormat();
    m_whole = {QString(QChar(ReadOnlyTextView::lineStart)), {}, {}};
    // Neighbours of one format are one range: a line of a thousand marks is laid out in one piece.
    const auto addFormat = [this](qsizetype at, qsizetype length, const QTextCharFormat& format) {
        QList<QTextLayout::FormatRange>& formats = m_whole.formats;
        if (!formats.isEmpty() && formats.last().start + formats.last().length == at && formats.last().format == format)
            formats.last().length += int(length);
        else
            formats.append({int(at), int(length), format});
    };
    // A cut falls between characters of the text, and only before or after a mark, never inside one (a run of
    // folded marks is cut between them).
    QList<bool> cutsInside{false};
    for (const text::ShownPart& part : text::shownEnds(m_text, m_mode, keptLength)) {
        const QTextCharFormat base = part.isMark ? markFormat : QTextCharFormat();
        const qsizetype partStart = m_whole.text.size();
        for (qsizetype i = 0; i < part.text.size();) {
            const qsizetype at = m_whole.text.size();
            if (const qsizetype n = glyphs.emojiAt(part.text, i); n > 0) {
                const QString emoji = part.text.mid(i, n);
                addFormat(at, 1, glyphs.standInFormat(emoji, base));
                m_whole.standIns.append({int(at), emoji});
                m_whole.text += QChar(ColourGlyphs::standIn);
                i += n;
            } else {
                qsizetype end = i + 1;
                while (end < part.text.size() && glyphs.emojiAt(part.text, end) == 0)
                    ++end;
                m_whole.text += QStringView(part.text).sliced(i, end - i);
                if (part.isMark)
                    addFormat(at, end - i, base);
                i = end;
            }
        }
        cutsInside.resize(m_whole.text.size(), !part.isMark);
        cutsInside[partStart] = true;
        // A run of folded marks is cut between its marks, after a blank.
        for (qsizetype at = partStart + 1; part.isMark && at < m_whole.text.size(); ++at)
            cutsInside[at] = m_whole.text.at(at - 1) == u' ';
    }
    m_whole.text += QChar(ReadOnlyTextView::lineEnd);
    m_wholeLayout = std::make_unique<QTextLayout>(m_whole.text, m_font);
    m_wholeLayout->setFormats(m_whole.formats);
    m_wholeLayout->beginLayout();
    QTextLine line = m_wholeLayout->createLine();
    m_wholeLayout->endLayout();
    m_advance = line.naturalTextWidth();
    m_cuts.clear();
    for (qsizetype at = 1; at < m_whole.text.size(); ++at)
        if ((at == m_whole.text.size() - 1 || cutsInside.at(at)) && m_wholeLayout->isValidCursorPosition(int(at)))
            m_cuts.append(at);
    m_shown.reset();
    m_shownWidth = -1;
}

ElidedText::Line ElidedText::cut(qsizetype headEnd, qsizetype tailStart) const {
    // The text up to headEnd, the ellipsis, and the text from tailStart: formats moved along.
    Line line{m_whole.text.left(headEnd) + QChar(0x2026) + m_whole.text.mid(tailStart), {}, {}};
    const int shift = int(headEnd + 1 - tailStart);
    for (const QTextLayout::FormatRange& range : m_whole.formats) {
        if (range.start < headEnd)
            line.formats.append({range.start, int(std::min<qsizetype>(range.length, headEnd - range.start)), range.format});
        else if (range.start >= tailStart)
            line.formats.append({range.start + shift, range.length, range.format});
    }
    for (const auto& [at, emoji] : m_whole.standIns) {
        if (at < headEnd)
            line.standIns.append({at, emoji});
        else if (at >= tailStart)
            line.standIns.append({at + shift, emoji});
    }
    return line;
}

void ElidedText::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    layOutWhole();
    updateGeometry();
    update();
}

QString ElidedText::text() const {
    return singleLine(m_text);
}

void ElidedText::setColor(const QColor& color) {
    m_color = color;
    update();
}

const QTextLayout& ElidedText::shownLayout() const {
    if (m_shown && m_shownWidth == width())
        return *m_shown;
    m_shownWidth = width();
    Line line = m_whole;
    if (m_advance > width()) {
        // Where the line is cut: as much of each end the mode shows as fits beside the ellipsis.
        const double room = width() - QFontMetricsF(m_font).horizontalAdvance(QChar(0x2026));
        const QTextLine whole = m_wholeLayout->lineAt(0);
        const auto x = [&](qsizetype at) { return whole.cursorToX(int(at)); };
        const qsizetype end = m_whole.text.size() - 1;
        const double headRoom = m_mode == Qt::ElideRight ? room : m_mode == Qt::ElideMiddle ? room / 2 : 0;
        // The line runs left to right in order, so x grows with the position: the cuts are searched by halves.
        const auto headCut = std::partition_point(m_cuts.cbegin(), m_cuts.cend(),
                                                  [&](qsizetype at) { return x(at) - x(1) <= headRoom; });
        const qsizetype headEnd = headCut == m_cuts.cbegin() ? 1 : *(headCut - 1);
        const double tailRoom = room - (x(headEnd) - x(1));
        qsizetype tailStart = end;
        if (m_mode != Qt::ElideRight) {
            const auto tailCut = std::partition_point(m_cuts.cbegin(), m_cuts.cend(),
                                                      [&](qsizetype at) { return x(end) - x(at) > tailRoom; });
            if (tailCut != m_cuts.cend())
                tailStart = *tailCut;
        }
        line = cut(headEnd, std::max(headEnd, tailStart));
    }
    m_shown = std::make_unique<QTextLayout>(line.text, m_font);
    m_shown->setFormats(line.formats);
    m_shown->beginLayout();
    m_shown->createLine();
    m_shown->endLayout();
    m_shownStandIns = line.standIns;
    // As it reads: emoji as themselves, without the marks that keep the order.
    m_shownText.clear();
    qsizetype from = 0;
    for (const auto& [at, emoji] : line.standIns) {
        m_shownText += QStringView(line.text).sliced(from, at - from) + emoji;
        from = at + 1;
    }
    m_shownText += QStringView(line.text).mid(from);
    m_shownText.remove(QChar(ReadOnlyTextView::lineStart));
    m_shownText.remove(QChar(ReadOnlyTextView::lineEnd));
    return *m_shown;
}

QString ElidedText::shownText() const {
    shownLayout();
    return m_shownText;
}

QSize ElidedText::sizeHint() const {
    return {int(std::ceil(m_advance)) + 1, int(std::ceil(QFontMetricsF(m_font).height()))};
}

QSize ElidedText::minimumSizeHint() const {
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
    const QPointF at(0, (height() - metrics.height()) / 2 + metrics.ascent() - layout.lineAt(0).ascent());
    layout.draw(&p, at);
    ColourGlyphs::forFont(m_font).drawOver(p, layout, at, m_shownStandIns);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wrap);
    label->setAttribute(Qt::WA_TranslucentBackground);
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

QString singleLine(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

} // namespace orvanta::agent::ui
