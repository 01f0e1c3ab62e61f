#pragma once
// The assistant's question with its answer choices, and the option cards it offers: each choice and each card
// sends its text as the user's next message. A question's choices are dimmed and disabled once it is answered.
// Their texts come from the model: every hidden character shows as its mark, colour emoji are drawn from the glyph
// cache, and a long text scrolls, read as far as it shows (see CommandBlock). Their lines run as their script runs,
// as the user's message a choice becomes does in the chat.
#include "agent/AgentMessage.h"
#include "agent/ui/CardParts.h"

#include <memory>

namespace orvanta::agent {
class AgentService;
}

namespace orvanta::agent::ui {

class ClampedText;
class CommandBlock;

// A plain button whose text wraps, on a rounded ground; the text is what a press sends.
class WrappingButton : public CardSurface {
    Q_OBJECT
  public:
    WrappingButton(const QString& text, const QFont& font, const QColor& color, const CardLook& look,
                   QMargins padding, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    CommandBlock* label() const { return m_label; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return m_textColor; }

  private:
    QString m_text;
    CommandBlock* m_label;
    QColor m_textColor;
};

class QuestionCard : public CardSurface {
    Q_OBJECT
  public:
    QuestionCard(std::shared_ptr<AgentQuestion> question, AgentService* service, QWidget* parent = nullptr);
    CommandBlock* questionText() const { return m_text; }
    QList<WrappingButton*> optionButtons() const { return m_options; }
    void choose(const QString& option);

  private:
    void refresh();

    std::shared_ptr<AgentQuestion> m_question;
    AgentService* m_service;
    CommandBlock* m_text;
    QList<WrappingButton*> m_options;
};

class OptionCardList : public QWidget {
    Q_OBJECT
  public:
    OptionCardList(const QList<AgentOptionCard>& cards, AgentService* service, QWidget* parent = nullptr);
    // The widest an icon and an action label are drawn.
    static constexpr int iconWidthCap = 64;
    static constexpr int actionWidthCap = 120;

    QList<CardSurface*> cardButtons() const { return m_buttons; }
    // The parts of each card.
    struct Parts {
        ElidedText* icon = nullptr; // none without an icon
        CommandBlock* title = nullptr;
        ClampedText* description = nullptr;
        ElidedText* action = nullptr;
    };
    QList<Parts> cardParts() const { return m_parts; }

  private:
    QList<CardSurface*> m_buttons;
    QList<Parts> m_parts;
};

} // namespace orvanta::agent::ui
