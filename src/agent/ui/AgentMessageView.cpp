/*
 * Turns one message into a row of child widgets, chosen by the message's role, with its structured
 * part underneath. A change of the message sets a dirty flag and emits contentChanged; the next
 * layoutFor() refreshes the parts, places them and returns the row's height. Parts are created on
 * first need and then reused, except the structured part, which is built anew when it changes.
 * estimateFor() reads the message alone and creates no widgets, so it can run before the row has
 * been laid out.
 */
#include "agent/ui/AgentMessageView.h"

#include "agent/ui/AgentRichContentView.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/MessageParts.h"
#include "notch/NotchModel.h"
#include "platform/markdown/MarkdownView.h"
#include "settings/AppSettings.h"

#include <cmath>

namespace orvanta::agent::ui {

namespace {
// Kept free on both sides, so a row 400 wide leaves 376 for its parts.
constexpr int rowPadding = 12;
constexpr int userBubbleCap = 350;

// Rough height of `text` set in lines of `lineHeight` at `charsPerLine`.
int estimateText(const QString& text, double charsPerLine, double lineHeight) {
    if (text.isEmpty())
        return 0;
    int lines = 0;
    qsizetype start = 0;
    // The equal case counts the empty line after a final newline: "a\n" gives two lines.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        // An empty line still counts as one, and 95 characters at 40 per line count as three. The
        // inner limit keeps a very narrow row from dividing by zero or less.
        lines += std::max(1, int(std::ceil(double(end - start) / std::max(1.0, charsPerLine))));
        start = end + 1;
    }
    return int(lines * lineHeight);
}
} // namespace

AgentMessageView::AgentMessageView(AgentMessagePtr message, const AgentViewContext& context, QWidget* parent)
    : ChatRow(parent), m_message(std::move(message)), m_context(context) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_StaticContents);
    AgentMessage* m = m_message.get();
    for (auto signal : {&AgentMessage::contentChanged, &AgentMessage::attachmentsChanged,
                        &AgentMessage::isStreamingChanged, &AgentMessage::thinkingContentChanged,
                        &AgentMessage::isThinkingChanged, &AgentMessage::toolCallContentChanged,
                        &AgentMessage::isGeneratingToolCallChanged})
        connect(m, signal, this, &AgentMessageView::markDirty);
    // Flagged apart from the other changes, because refresh() replaces the structured view instead
    // of updating it.
    connect(m, &AgentMessage::richContentChanged, this, [this] {
        m_richChanged = true;
        markDirty();
    });
    if (m_context.notchModel)
        connect(m_context.notchModel->appSettings(), &settings::AppSettings::notchAgentWidthChanged, this,
                &AgentMessageView::markDirty);
}

AgentMessageView::~AgentMessageView() = default;

void AgentMessageView::markDirty() {
    // Many changes while an answer streams in lead to one signal, until layoutFor() clears the
    // flag. A new row starts dirty, so changes before its first layout emit nothing from here.
    if (m_dirty)
        return;
    m_dirty = true;
    emit contentChanged();
}

void AgentMessageView::refresh() {
    const AgentMessage& m = *m_message;
    switch (m.role().kind()) {
    case AgentMessageRole::Kind::user:
        if (!m_user) {
            m_user = new UserBubble(m_context, this);
            m_user->show();
        }
        m_user->setMessage(m.content(), m.attachments());
        break;
    case AgentMessageRole::Kind::assistant:
        if (!m_assistant) {
            m_assistant = new AssistantBubble(m_context, this);
            connect(m_assistant, &AssistantBubble::sizeMayHaveChanged, this, [this] {
                // Set directly, not through markDirty(), so the signal goes out even when the row
                // is already dirty.
                m_dirty = true;
                emit contentChanged();
            });
            m_assistant->show();
        }
        m_assistant->apply(m);
        break;
    case AgentMessageRole::Kind::toolResult: {
        // Structured content takes the place of the card. A card that exists is hidden and not
        // deleted, and layoutFor() then gives it no height.
        const bool shown = !m.richContent() && !m.content().isEmpty();
        if (shown && !m_toolResult) {
            m_toolResult = new ToolResultCard(this);
            connect(m_toolResult, &ToolResultCard::expandedChanged, this, [this] {
                m_dirty = true;
                emit contentChanged();
            });
        }
        if (m_toolResult) {
            m_toolResult->setContent(m.content());
            m_toolResult->setVisible(shown);
        }
        break;
    }
    case AgentMessageRole::Kind::system:
        if (!m_system) {
            QFont italic = uiFont(11);
            italic.setItalic(true);
            m_system = new platform::markdown::PlainTextView(italic, white(0.4), 0, this);
            m_system->show();
        }
        m_system->setText(m.content());
        break;
    }

    if (m_richChanged) {
        m_richChanged = false;
        delete m_rich;
        // Cleared at once, since the message may have no structured content now and layoutFor()
        // tests this pointer.
        m_rich = nullptr;
        if (const std::optional<AgentRichContent>& rich = m.richContent()) {
            m_rich = new AgentRichContentView(*rich, m.id(), m_context, this);
            connect(m_rich, &AgentRichContentView::contentChanged, this, [this] {
                m_dirty = true;
                emit contentChanged();
            });
            m_rich->show();
        }
    }
}

int AgentMessageView::layoutFor(int width) {
    if (m_dirty) {
        refresh();
        // Cleared after refresh(), so a mark set while the parts are being filled is dropped,
        // while one set during the placing below stays for the next layout.
        m_dirty = false;
    }
    const int inner = std::max(1, width - 2 * rowPadding);
    int y = 0;
    if (m_user) {
        // The bubble chooses its own width up to the cap and is placed from the right: in a row
        // 400 wide, a bubble 200 wide starts at 400 - 12 - 200 = 188.
        const QSize size = m_user->layoutFor(std::min(userBubbleCap, inner));
        m_user->setGeometry(width - rowPadding - size.width(), 0, size.width(), size.height());
        y = size.height();
    } else if (m_assistant) {
        const int bubble = std::min(inner, int(std::floor(assistantBubbleCap(m_context))));
        const int h = m_assistant->layoutFor(bubble);
        // Unlike the user's bubble, this one takes the full width it was offered, however short
        // the answer is.
        m_assistant->setGeometry(rowPadding, 0, bubble, h);
        y = h;
    } else if (m_toolResult && !m_toolResult->isHidden()) {
        const int h = m_toolResult->layoutFor(inner);
        m_toolResult->setGeometry(rowPadding, 0, inner, h);
        y = h;
    } else if (m_system) {
        // The line stands 8 further in on both sides, hence 16 less width.
        const int h = m_system->heightForWidth(std::max(1, inner - 16));
        m_system->setGeometry(rowPadding + 8, 0, std::max(1, inner - 16), h);
        y = h;
    }
    if (m_rich) {
        // The gap is added below another part; alone, the structured part starts at the top.
        if (y > 0)
            y += 4;
        const int h = m_rich->heightForWidth(inner);
        m_rich->setGeometry(rowPadding, y, inner, h);
        y += h;
    }
    return y;
}

int AgentMessageView::estimateFor(int width) const {
    const AgentMessage& m = *m_message;
    // A double, so that the characters per line below keep their fraction.
    const double inner = std::max(1, width - 2 * rowPadding);
    int h = 0;
    switch (m.role().kind()) {
    case AgentMessageRole::Kind::user:
        // At width 400, 100 characters give (350 - 24) / 7 = 46.6 per line, so 3 lines of 17 and a
        // height of 16 + 51 = 67; one attachment makes it 87. Empty text still counts as 18.
        h = 16 + std::max(18, estimateText(m.content(), (std::min<double>(userBubbleCap, inner) - 24) / 7.0, 17)) +
            int(m.attachments().size()) * 20;
        break;
    case AgentMessageRole::Kind::assistant: {
        const double bubble = std::min(inner, assistantBubbleCap(m_context));
        h = 16 + estimateText(m.content(), (bubble - 24) / 7.0, 21);
        // Counts a fixed 20 for each of the two sections, whatever the length of its text.
        if (!m.thinkingContent().isEmpty())
            h += 20;
        if (!m.toolCallContent().isEmpty())
            h += 20;
        break;
    }
    case AgentMessageRole::Kind::toolResult:
        // The same condition as in refresh(): a result without a card adds nothing. The card
        // counts as 74 without its text being measured.
        h = m.richContent() || m.content().isEmpty() ? 0 : 74;
        break;
    case AgentMessageRole::Kind::system:
        h = std::max(14, estimateText(m.content(), (inner - 16) / 6.0, 14));
        break;
    }
    // The gap from layoutFor() plus a fixed 17 for the structured part; its real height is known
    // after a layout.
    if (m.richContent())
        h += 4 + 17;
    return h;
}

} // namespace orvanta::agent::ui
