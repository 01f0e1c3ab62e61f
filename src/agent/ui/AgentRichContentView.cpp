/*
 * Turns one message's rich content into a single card widget, picked by payload type when the view
 * is built and kept for the view's life. Height travels upwards: the layout around the card
 * answers heightForWidth, and a layout request reaching this view becomes contentChanged, so
 * whoever holds the row can measure it again. A payload whose data is null still gets a widget, of
 * zero height, so the rest of the code can use m_card without a null check.
 */
#include "agent/ui/AgentRichContentView.h"

#include "agent/ui/ConfirmationCard.h"
#include "agent/ui/QuestionCards.h"
#include "agent/ui/ShellOutputView.h"
#include "agent/ui/StatusCards.h"
#include "agent/ui/WebResultCardView.h"

#include <QBoxLayout>
#include <QEvent>

namespace orvanta::agent::ui {

namespace {

QWidget* webResultsList(const QList<AgentWebResult>& results, const AgentViewContext& context) {
    auto* list = new QWidget;
    // The list starts without a parent; the constructor below adopts it. Its width cap matters
    // beyond looks, because heightForWidth reads it back through maximumWidth.
    list->setAttribute(Qt::WA_TranslucentBackground);
    list->setMaximumWidth(420);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const AgentWebResult& result : results)
        column->addWidget(new WebResultCardView(result, context, list));
    return list;
}

// An empty card takes no room.
QWidget* emptyCard() {
    auto* w = new QWidget;
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setFixedHeight(0);
    return w;
}

} // namespace

AgentRichContentView::AgentRichContentView(const AgentRichContent& content, const QUuid& messageId,
                                           const AgentViewContext& context, QWidget* parent)
    : QWidget(parent), m_content(content), m_messageId(messageId), m_context(context) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // makeCard reads m_content, m_messageId and m_context, so it can run only after the
    // initialiser list has filled them.
    m_card = makeCard();
    m_card->setParent(this);
    // Cards with a width cap keep to the left edge; the status line takes its content's width.
    layout->addWidget(m_card);
}

QWidget* AgentRichContentView::makeCard() {
    AgentService* service = m_context.service;
    return std::visit(
        [&](const auto& card) -> QWidget* {
            using T = std::decay_t<decltype(card)>;
            if constexpr (std::is_same_v<T, AgentRichContent::OptionCards>) {
                return new OptionCardList(card.cards, service);
            } else if constexpr (std::is_same_v<T, AgentRichContent::FileList>) {
                return new FileListCard(card.files, m_context);
            } else if constexpr (std::is_same_v<T, AgentRichContent::WebResults>) {
                return webResultsList(card.results, m_context);
            } else if constexpr (std::is_same_v<T, AgentRichContent::Confirmation>) {
                return card.confirmation ? static_cast<QWidget*>(new ConfirmationCard(card.confirmation, service))
                                         : emptyCard();
            } else if constexpr (std::is_same_v<T, AgentRichContent::Question>) {
                return card.question ? static_cast<QWidget*>(new QuestionCard(card.question, service)) : emptyCard();
            } else if constexpr (std::is_same_v<T, AgentRichContent::ToolStatus>) {
                return new ToolStatusLine(card.tool, card.status, m_messageId, service);
            } else if constexpr (std::is_same_v<T, AgentRichContent::ToolCall>) {
                return new ToolCallBanner(card.tool, card.detail);
            } else if constexpr (std::is_same_v<T, AgentRichContent::Progress>) {
                return new ProgressCard(card.label, card.value);
            } else {
                // The payload types not named above land here, so a new one without a `data`
                // member stops the build instead of showing a wrong card.
                return card.data ? static_cast<QWidget*>(new ShellOutputView(card.data, m_messageId, service))
                                 : emptyCard();
            }
        },
        m_content.payload());
}

int AgentRichContentView::heightForWidth(int width) const {
    // A card with a width cap wraps its text at the width it gets, not at the row's.
    width = std::min(width, m_card->maximumWidth());
    // With web results capped at 420, a row 600 wide is measured at 420; measuring at 600 would
    // count too few wrapped lines. A card without height-for-width gives its plain size hint.
    QLayout* l = layout();
    return l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
}

QSize AgentRichContentView::sizeHint() const {
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

bool AgentRichContentView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A card changed its size (opened, closed, grew): the message row lays itself out again.
    if (event->type() == QEvent::LayoutRequest)
        emit contentChanged();
    return handled;
}

} // namespace orvanta::agent::ui
