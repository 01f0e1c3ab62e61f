/*
 * Draws what a message is made of: the user's bubble, the assistant's bubble with its thinking,
 * tool call and answer, and the card for a tool result. Each takes its content first and is then
 * laid out for a width; layoutFor() places the children from top to bottom and returns the space
 * they need, without resizing the widget itself. Opening or closing a section changes that space,
 * so sections and card signal it and the owner has to lay out again. The assistant's sections are
 * built when first needed, then shown and hidden, and its layout counts those not hidden.
 */
#include "agent/ui/MessageParts.h"

#include "agent/ui/AttachmentIcons.h"
#include "agent/ui/AutoCollapseHolds.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/ClampedText.h"
#include "agent/ui/CommandBlock.h"
#include "agent/ui/StreamingMarks.h"
#include "agent/ui/ThinkingIndicatorRow.h"
#include "notch/NotchModel.h"
#include "platform/Symbols.h"
#include "platform/Text.h"
#include "platform/markdown/MarkdownCodeHighlighter.h"
#include "platform/markdown/MarkdownView.h"
#include "settings/AppSettings.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QResizeEvent>

#include <cmath>

namespace orvanta::agent::ui {

using platform::markdown::highlightedMarkdownStyle;
using platform::markdown::MarkdownView;
using platform::markdown::PlainTextView;

namespace {

// Only this much of the end of a growing text goes to the live view, so it lays out a short text
// however long the block becomes.
constexpr int thinkingTailGraphemes = 300;
constexpr int toolCallTailGraphemes = 200;
constexpr int phraseCount = 13;

int ceilInt(double v) {
    return int(std::ceil(v));
}

// "Hold on, working..." after the pulsing hammer.
class WorkingHeading : public QWidget {
  public:
    WorkingHeading(QWidget* parent, platform::Scheduler* clock) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        m_hammer = new PulsingSymbol(QStringLiteral("hammer.fill"), 10, named(SystemColor::orange, 0.7), this, clock);
        m_font = uiFont(10.5, QFont::Medium);
        const QFontMetricsF metrics(m_font);
        // The taller of text and hammer sets the height; at 14 points with a hammer of 10, the
        // hammer starts at 2 to stand centred.
        const int h = ceilInt(std::max(metrics.height(), double(m_hammer->height())));
        setFixedHeight(h);
        m_hammer->move(0, (h - m_hammer->height()) / 2);
    }
    QSize sizeHint() const override {
        return {m_hammer->width() + 6 + int(std::ceil(QFontMetricsF(m_font).horizontalAdvance(text()))), height()};
    }
    static QString text() { return QStringLiteral("Hold on, working..."); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(m_font);
        p.setPen(named(SystemColor::orange, 0.6));
        p.drawText(QRectF(m_hammer->width() + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

  private:
    PulsingSymbol* m_hammer;
    QFont m_font;
};

// The "Tool Result" heading with its chevron at the far end.
class ToolResultHeader : public QAbstractButton {
  public:
    explicit ToolResultHeader(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        // ToolResultCard::layoutFor() reads this height back instead of asking for a size hint, so
        // it has to be set here.
        setFixedHeight(ceilInt(QFontMetricsF(uiFont(11, QFont::DemiBold)).height()));
    }
    bool expanded = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<ChipPart> left{
            ChipPart::symbol(QStringLiteral("doc.text.magnifyingglass"), 10.5, named(SystemColor::cyan, 0.85),
                             QFont::DemiBold),
            ChipPart::text(QStringLiteral("Tool Result"), uiFont(11, QFont::DemiBold), white(0.75))};
        paintChipParts(p, left, QRectF(rect()), 6);
        const QString chevron = expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
        const QSizeF s = platform::symbolSize(chevron, 10);
        platform::drawSymbol(p, chevron, QRectF(width() - s.width(), (height() - s.height()) / 2, s.width(), s.height()),
                             white(0.45), 10, QFont::DemiBold);
    }
};

} // namespace

// Three quarters of the configured width; without a notch model the result is 0.75 * 970 = 727.5.
double assistantBubbleCap(const AgentViewContext& context) {
    const double width = context.notchModel ? context.notchModel->appSettings()->notchAgentWidth() : 970.0;
    return 0.75 * width;
}

// ---- LiveSection ----

LiveSection::LiveSection(QWidget* heading, ClampedText* tail, QWidget* parent)
    : QWidget(parent), m_heading(heading), m_tail(tail) {
    // setParent() hands both widgets over to this one but also hides them, hence the show() calls.
    heading->setParent(this);
    tail->setParent(this);
    heading->show();
    tail->show();
}

// A heading of 14 points over a tail of 30 gives 14 + 4 + 30 + 4 = 52; an empty tail drops its gap
// as well and leaves 18.
int LiveSection::layoutFor(int width) {
    const int headingHeight = m_heading->sizeHint().height();
    m_heading->setGeometry(0, 0, width, headingHeight);
    int y = headingHeight;
    if (!m_tail->text().isEmpty()) {
        y += 4;
        const int h = m_tail->heightForWidth(width);
        m_tail->setGeometry(0, y, width, h);
        m_tail->show();
        y += h;
    } else {
        m_tail->hide();
    }
    return y + 4;
}

// ---- DisclosureSection ----

DisclosureSection::DisclosureSection(const QString& symbol, const QColor& symbolColor, const QString& title,
                                     Body body, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_symbolColor(symbolColor), m_title(title),
      m_toggle(new ChipButton({}, ChipLook{}, this)) {
    // Prose has its view from the start; for a call m_body stays null, which is how the other
    // methods tell the two kinds apart.
    if (body == Body::prose) {
        m_body = new PlainTextView(uiMonoFont(10.5), white(0.35), 2, this);
        m_body->hide();
    }
    updateToggle();
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

void DisclosureSection::updateToggle() {
    ChipLook look;
    look.spacing = 4;
    m_toggle->setLook(look);
    m_toggle->setParts({ChipPart::symbol(m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                         8, white(0.3), QFont::DemiBold),
                        ChipPart::symbol(m_symbol, 9, m_symbolColor),
                        ChipPart::text(m_title, uiFont(10, QFont::Medium), white(0.4))});
}

void DisclosureSection::setText(const QString& text) {
    if (m_body) {
        m_body->setText(text);
        return;
    }
    if (text == m_text)
        return;
    m_text = text;
    // The block shows the old text. A new one is built at once if the section is open, otherwise
    // when it is next opened.
    delete m_call;
    m_call = nullptr;
    showBody();
}

void DisclosureSection::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    showBody();
    updateToggle();
    // Sent last, so that a listener laying out in response finds the body and the toggle already
    // up to date.
    emit expandedChanged();
}

void DisclosureSection::showBody() {
    if (m_body) {
        m_body->setVisible(m_expanded);
        return;
    }
    // A call's text is read only once it is asked for.
    if (m_expanded && !m_call)
        m_call = new CommandBlock(m_text, uiMonoFont(10.5), white(0.35), 0, text::LineFeeds::breakLine, this);
    if (m_call)
        m_call->setVisible(m_expanded);
}

// Closed, only the toggle counts: 14 points give 18. Open with a body of 40, the height is 14 + 4
// + 40 + 4 = 62.
int DisclosureSection::layoutFor(int width) {
    const QSize toggle = m_toggle->sizeHint();
    m_toggle->setGeometry(0, 0, toggle.width(), toggle.height());
    int y = toggle.height();
    QWidget* body = m_body ? static_cast<QWidget*>(m_body) : m_call;
    if (m_expanded && body) {
        y += 2 + 2; // stack spacing, then the text's own top padding
        const int h = body->heightForWidth(width);
        body->setGeometry(0, y, width, h);
        y += h;
    }
    return y + 4;
}

// ---- UserBubble ----

UserBubble::UserBubble(const AgentViewContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_text(new PlainTextView(uiFont(12.5), white(0.95), 0, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void UserBubble::setMessage(const QString& content, const QList<AgentAttachment>& attachments) {
    m_text->setText(content);
    // The chips are built anew on each call and the old ones deleted at once, so this must not be
    // called from a chip's own click.
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const AgentAttachment& attachment : attachments) {
        ChipLook look;
        look.padding = QMarginsF(8, 3, 8, 3);
        look.spacing = 4;
        look.radius = 5;
        look.fill = white(0.08);
        auto* chip = new ChipButton(
            {ChipPart::symbol(attachmentIconForMessage(attachment.fileType), 9, white(0.6)),
             ChipPart::text(attachment.name, uiFont(10), white(0.7), 220),
             ChipPart::text(formatFileSize(attachment.fileSize), uiFont(9), white(0.4)),
             ChipPart::symbol(QStringLiteral("eye"), 8, white(0.3))},
            look, this);
        chip->setToolTip(QStringLiteral("Open ") + attachment.name);
        // The click comes later, when the list behind `attachment` may be gone, so the handler
        // keeps its own copies.
        const QUrl url = attachment.url;
        const AgentViewContext context = m_context;
        connect(chip, &QAbstractButton::clicked, chip, [context, url] {
            // The application that opens the file takes the focus; the notch stays open meanwhile.
            if (context.notchModel)
                AutoCollapseHolds::of(context.notchModel).holdForOpenedFile();
            context.open(url);
        });
        chip->show();
        m_chips.append(chip);
    }
}

// Finds the width first, then the heights. With 324 points allowed, inner is 300; a text of 180
// and a chip of 220 make the content 220 and the bubble 244. A second chip of 150 ends at the same
// right edge, so it starts at 12 + 220 - 150 = 82.
QSize UserBubble::layoutFor(int maxWidth) {
    const int inner = std::max(1, maxWidth - 24);
    int content = ceilInt(m_text->idealWidth(inner));
    for (ChipButton* chip : m_chips)
        content = std::max(content, std::min(inner, chip->sizeHint().width()));
    content = std::clamp(content, 1, inner);
    int y = 8;
    for (ChipButton* chip : m_chips) {
        const QSize s = chip->sizeHint();
        const int w = std::min(content, s.width());
        chip->setGeometry(12 + content - w, y, w, s.height());
        y += s.height() + 3;
    }
    // Each chip left a gap of 3 below it; the one before the text is to be 4, so 1 is added.
    if (!m_chips.isEmpty())
        y += 4 - 3;
    const int textHeight = m_text->heightForWidth(content);
    m_text->setGeometry(12, y, content, textHeight);
    y += textHeight + 8;
    return {content + 24, y};
}

void UserBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, named(SystemColor::purple, 0.3));
    gradient.setColorAt(1, named(SystemColor::blue, 0.2));
    paintRoundedBox(p, QRectF(rect()), 12, gradient);
}

// ---- AssistantBubble ----

AssistantBubble::AssistantBubble(const AgentViewContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    setAttribute(Qt::WA_TranslucentBackground);
    // A growing answer repaints only what is new, not the whole bubble.
    setAttribute(Qt::WA_StaticContents);
}

// With static contents Qt repaints only newly exposed parts, so whatever reflows or moves has to
// be added. Growing from 100 to 140 repaints the 14 rows from 87, where the old corners were;
// shrinking back repaints the same strip, where the new corners go.
void AssistantBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize old = event->oldSize();
    if (old.width() != width())
        update();
    else if (old.height() != height())
        // The rounded bottom corners move with the bottom edge.
        update(QRect(0, std::min(old.height(), height()) - 13, width(), 14));
}

// Puts a block in one of three states: open shows the live tail, closed with text shows the
// disclosure, closed without text shows neither. Both pointers are passed by reference, so the
// widgets are built once here and reused if the block opens again.
void AssistantBubble::showSection(bool live, const QString& content, int tailGraphemes, LiveSection*& liveSection,
                                  DisclosureSection*& disclosure,
                                  const std::function<std::pair<QWidget*, ClampedText*>()>& makeLive,
                                  const DisclosureLabel& label) {
    if (live) {
        if (!liveSection) {
            const auto [heading, tail] = makeLive();
            liveSection = new LiveSection(heading, tail, this);
        }
        liveSection->tail()->setText(platform::graphemeSuffix(content, tailGraphemes));
        liveSection->show();
        if (disclosure)
            disclosure->hide();
        return;
    }
    if (liveSection)
        liveSection->hide();
    if (content.isEmpty()) {
        if (disclosure)
            disclosure->hide();
        return;
    }
    // The label is read only when the disclosure is built; later calls change just its text.
    if (!disclosure) {
        disclosure = new DisclosureSection(label.symbol, label.color, label.title, label.body, this);
        connect(disclosure, &DisclosureSection::expandedChanged, this, &AssistantBubble::sizeMayHaveChanged);
    }
    disclosure->setText(content);
    disclosure->show();
}

// Can run again for each change of the message. It brings the parts up to date and decides which
// are hidden, which layoutFor() relies on, so it has to come first.
void AssistantBubble::apply(const AgentMessage& message) {
    platform::Scheduler* clock = m_context.scheduler;
    // Thinking and the tool call: the live tail while the block is open, the disclosure once it closed.
    showSection(message.isThinking(), message.thinkingContent(), thinkingTailGraphemes, m_thinkingLive,
                m_thinkingDisclosure, [clock] {
                    ThinkingIndicatorRow::Metrics metrics{14, uiFont(10.5, QFont::Medium), 6};
                    // An index from 0 to 12, picked when the live section is built and not again
                    // on later updates.
                    const int phrase = int(QRandomGenerator::global()->bounded(phraseCount));
                    return std::pair<QWidget*, ClampedText*>(new ThinkingIndicatorRow(phrase, metrics, nullptr, clock),
                                                             new ClampedText(uiMonoFont(10.5), white(0.35), 2, 4));
                },
                {QStringLiteral("brain"), named(SystemColor::purple, 0.5), QStringLiteral("Thought process"),
                 DisclosureSection::Body::prose});
    showSection(message.isGeneratingToolCall(), message.toolCallContent(), toolCallTailGraphemes, m_toolCallLive,
                m_toolCallDisclosure, [clock] {
                    // The call's text shows as the command it may hold does on every other surface.
                    auto* tail = new ClampedText(uiMonoFont(10.5), white(0.3), 2, 3);
                    tail->setKeepsLinesInOrder(true);
                    return std::pair<QWidget*, ClampedText*>(new WorkingHeading(nullptr, clock), tail);
                },
                {QStringLiteral("hammer"), named(SystemColor::orange, 0.5), QStringLiteral("Tool call"),
                 DisclosureSection::Body::call});

    if (!message.content().isEmpty()) {
        if (!m_answer)
            m_answer = new MarkdownView(highlightedMarkdownStyle(12.5, 4, white(0.9)), this);
        m_answer->setMarkdown(message.content());
        m_answer->show();
    } else if (m_answer) {
        m_answer->setMarkdown(QString());
        m_answer->hide();
    }
    // Without text there is no line for the caret to stand at. When the caret is built the answer
    // view already exists, so the caret lies above it.
    const bool caret = message.isStreaming() && !message.content().isEmpty();
    if (caret && !m_caret)
        m_caret = new BlinkingCursor(true, this, clock);
    if (m_caret)
        m_caret->setVisible(caret);
}

// Asks isHidden() rather than isVisible(), which is false for every child while the bubble or a
// parent is hidden, and rows are measured before they are shown. A disclosure of 18 points and an
// answer of 40 give 8 + 22 + 44 - 4 + 8 = 78.
int AssistantBubble::layoutFor(int width) {
    const int inner = std::max(1, width - 24);
    int y = 8;
    bool any = false;
    const auto place = [&](QWidget* section, int height) {
        section->setGeometry(12, y, inner, height);
        y += height + 4;
        any = true;
    };
    if (m_thinkingLive && !m_thinkingLive->isHidden())
        place(m_thinkingLive, m_thinkingLive->layoutFor(inner));
    if (m_thinkingDisclosure && !m_thinkingDisclosure->isHidden())
        place(m_thinkingDisclosure, m_thinkingDisclosure->layoutFor(inner));
    if (m_toolCallLive && !m_toolCallLive->isHidden())
        place(m_toolCallLive, m_toolCallLive->layoutFor(inner));
    if (m_toolCallDisclosure && !m_toolCallDisclosure->isHidden())
        place(m_toolCallDisclosure, m_toolCallDisclosure->layoutFor(inner));
    if (m_answer && !m_answer->isHidden()) {
        const bool caret = m_caret && !m_caret->isHidden();
        // Room for the caret is taken from the text: of 300 points it gets 292, so a caret after a
        // full line still ends at the inner edge.
        const int textWidth = std::max(1, inner - (caret ? 8 : 0));
        const int h = m_answer->heightForWidth(textWidth);
        m_answer->setGeometry(12, y, textWidth, h);
        // The caret stands right of the answer's widest line, level with its first line.
        if (caret)
            m_caret->setGeometry(12 + int(std::ceil(m_answer->idealWidth(textWidth))), y, 8, 16);
        y += std::max(h, caret ? 16 : 0) + 4;
        any = true;
    }
    // Takes back the gap below the last section; a bubble without sections is 16 points high.
    if (any)
        y -= 4;
    return y + 8;
}

void AssistantBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()), 12, white(0.04));
}

// ---- ToolResultCard ----

ToolResultCard::ToolResultCard(QWidget* parent)
    : QWidget(parent), m_header(new ToolResultHeader(this)),
      m_markdown(new MarkdownView(highlightedMarkdownStyle(11.8, 4, white(0.78)), this)),
      m_preview(new ClampedText(uiFont(11.6), white(0.66), 2, 3, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_markdown->hide();
    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

// While folded, the Markdown view keeps its old text; setExpanded() fills it on opening, so a
// result nobody opens costs no Markdown work.
void ToolResultCard::setContent(const QString& content) {
    m_content = content;
    m_preview->setText(content);
    if (m_expanded)
        m_markdown->setMarkdown(content);
}

void ToolResultCard::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    // The member is declared with a base type, as the header class is local to this file. The
    // constructor creates no other kind, so the cast holds.
    static_cast<ToolResultHeader*>(m_header)->expanded = expanded;
    if (expanded)
        m_markdown->setMarkdown(m_content);
    m_markdown->setVisible(expanded);
    m_preview->setVisible(!expanded);
    m_header->update();
    emit expandedChanged();
}

// Only the body in view is placed; the other gets its geometry in the layout that follows
// setExpanded(). A header of 14 points and a body of 40 give 6 + 14 + 4 + 40 + 6 = 70.
int ToolResultCard::layoutFor(int width) {
    const int inner = std::max(1, width - 20);
    int y = 6;
    m_header->setGeometry(10, y, inner, m_header->height());
    y += m_header->height() + 4;
    QWidget* body = m_expanded ? static_cast<QWidget*>(m_markdown) : m_preview;
    const int h = body->heightForWidth(inner);
    body->setGeometry(10, y, inner, h);
    return y + h + 6;
}

void ToolResultCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()), 10, white(0.03), white(0.08), 0.5);
}

} // namespace orvanta::agent::ui
