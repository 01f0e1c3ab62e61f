/*
 * Builds the clickable cards through which the user answers the assistant, each sending its text
 * through AgentService::sendMessage. QuestionCard shares its AgentQuestion and takes the answered
 * state from it: choose sets the flag, and the change signal leads to refresh, which updates the
 * buttons. OptionCardList holds no such state, so its cards stay clickable.
 */
#include "agent/ui/QuestionCards.h"

#include "agent/AgentService.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ClampedText.h"
#include "agent/ui/CommandBlock.h"

#include <QBoxLayout>

namespace orvanta::agent::ui {

namespace {
constexpr int cardCap = 420;
}

// The label is built for use inside a button, and the button itself, not the label, emits the
// click. The colour is kept here as well as in the label, so later changes must go through
// setTextColor to keep the two equal.
WrappingButton::WrappingButton(const QString& text, const QFont& font, const QColor& color, const CardLook& look,
                               QMargins padding, QWidget* parent)
    : CardSurface(look, parent), m_text(text),
      m_label(CommandBlock::words(text, font, color, {.inButton = true}, this)), m_textColor(color) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->addWidget(m_label);
    setHeightFollowsWidth();
    setCursor(Qt::PointingHandCursor);
}

void WrappingButton::setTextColor(const QColor& color) {
    m_textColor = color;
    m_label->setTextColor(color);
}

// The question text is read through m_question, not the parameter, which is empty once moved from.
// This relies on m_question being declared before m_text, as members are initialised in
// declaration order.
QuestionCard::QuestionCard(std::shared_ptr<AgentQuestion> question, AgentService* service, QWidget* parent)
    : CardSurface({10, named(SystemColor::purple, 0.05), {}, named(SystemColor::purple, 0.15), 0.5}, parent),
      m_question(std::move(question)), m_service(service),
      m_text(CommandBlock::words(m_question->question(), uiFont(12.5, QFont::Medium), white(0.9), {}, this)) {
    setMaximumWidth(cardCap);
    setHeightFollowsWidth();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(m_text);
    // A question without options shows its text alone, and m_options stays empty, so refresh has
    // nothing to update.
    if (const std::optional<QStringList> options = m_question->options()) {
        auto* list = new QVBoxLayout;
        list->setSpacing(4);
        for (const QString& option : *options) {
            auto* button = new WrappingButton(option, uiFont(12), white(0.8), {8, white(0.05), {}, white(0.08), 0.5},
                                              QMargins(12, 8, 12, 8), this);
            // The option is captured by copy because the loop's reference does not outlive the
            // constructor.
            connect(button, &QAbstractButton::clicked, this, [this, option] { choose(option); });
            list->addWidget(button);
            m_options << button;
        }
        column->addLayout(list);
    }
    connect(m_question.get(), &AgentQuestion::isRespondedChanged, this, &QuestionCard::refresh);
    // The signal reports only later changes, so this call sets the look of a question that was
    // already answered when its card was built.
    refresh();
}

void QuestionCard::choose(const QString& option) {
    if (m_question->isResponded())
        return;
    // Marked before sending, so a second call, even one made while the message is being sent,
    // stops at the check above. Without a service the question still counts as answered, but
    // nothing is sent.
    m_question->setIsResponded(true);
    if (m_service)
        m_service->sendMessage(option, {});
}

void QuestionCard::refresh() {
    const bool answered = m_question->isResponded();
    for (WrappingButton* button : m_options) {
        button->setEnabled(!answered);
        button->setTextColor(white(answered ? 0.4 : 0.8));
    }
}

OptionCardList::OptionCardList(const QList<AgentOptionCard>& cards, AgentService* service, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(cardCap);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const AgentOptionCard& card : cards) {
        auto* button = new CardSurface({10, white(0.04), {}, white(0.08), 0.5}, this);
        button->setHeightFollowsWidth();
        button->setCursor(Qt::PointingHandCursor);
        Parts parts;
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        if (card.icon) {
            // The icon is text and may be longer than one symbol, so it is capped in width and
            // elided rather than squeezing the title.
            parts.icon = new ElidedText(*card.icon, uiFont(22), white(1), Qt::ElideRight, button);
            parts.icon->setMaximumWidth(iconWidthCap);
            row->addWidget(parts.icon, 0, Qt::AlignVCenter);
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        parts.title = CommandBlock::words(card.title, uiFont(12.5, QFont::DemiBold), white(0.95),
                                          {.inButton = true}, button);
        texts->addWidget(parts.title);
        parts.description = new ClampedText(uiFont(11), white(0.5), 0, 2, button);
        // Lets a press on the description reach the card beneath, which is the button. The pill
        // below needs the same, and there the attribute covers its label too.
        parts.description->setAttribute(Qt::WA_TransparentForMouseEvents);
        parts.description->setText(card.description);
        texts->addWidget(parts.description);
        // The stretch of 1 gives the texts the spare width, while the icon and the pill keep to
        // their own sizes.
        row->addLayout(texts, 1);
        // The action pill.
        auto* pill = new CardSurface({6, named(SystemColor::purple, 0.15), {}, {}, 0}, button);
        pill->setAttribute(Qt::WA_TransparentForMouseEvents);
        pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        auto* pillRow = new QHBoxLayout(pill);
        pillRow->setContentsMargins(10, 5, 10, 5);
        parts.action = new ElidedText(card.actionLabel, uiFont(10, QFont::Medium), named(SystemColor::purple),
                                      Qt::ElideRight, pill);
        parts.action->setMaximumWidth(actionWidthCap);
        pillRow->addWidget(parts.action);
        row->addWidget(pill, 0, Qt::AlignVCenter);
        // Each click sends the title again: the card keeps no state.
        const QString title = card.title;
        // The service pointer is held for as long as the card exists, so a service that is not
        // null must outlive the list or at least its last click.
        connect(button, &QAbstractButton::clicked, this, [service, title] {
            if (service)
                service->sendMessage(title, {});
        });
        column->addWidget(button);
        // Both lists grow together, so the same index gives a card and its parts.
        m_buttons << button;
        m_parts << parts;
    }
}

} // namespace orvanta::agent::ui
