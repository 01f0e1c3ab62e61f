#pragma once
// The assistant's question with its answer choices, and the option cards it offers: each choice and each card
// sends its text as the user's next message. A question's choices are dimmed and disabled once it is answered.
#include "agent/AgentMessage.h"
#include "agent/ui/CardParts.h"

#include <memory>

class QLabel;

namespace orvanta::agent {
class AgentService;
}

namespace orvanta::agent::ui {

// A plain button whose text wraps, on a rounded ground.
class WrappingButton : public CardSurface {
    Q_OBJECT
  public:
    WrappingButton(const QString& text, const QFont& font, const CardLook& look, QMargins padding,
                   QWidget* parent = nullptr);
    QString text() const;
    void setTextColor(const QColor& color);
    QColor textColor() const;

  private:
    QLabel* m_label;
    QColor m_textColor;
};

class QuestionCard : public CardSurface {
    Q_OBJECT
  public:
    QuestionCard(std::shared_ptr<AgentQuestion> question, AgentService* service, QWidget* parent = nullptr);
    QList<WrappingButton*> optionButtons() const { return m_options; }
    void choose(const QString& option);

  private:
    void refresh();

    std::shared_ptr<AgentQuestion> m_question;
    AgentService* m_service;
    QList<WrappingButton*> m_options;
};

class OptionCardList : public QWidget {
    Q_OBJECT
  public:
    OptionCardList(const QList<AgentOptionCard>& cards, AgentService* service, QWidget* parent = nullptr);
    QList<CardSurface*> cardButtons() const { return m_buttons; }

  private:
    QList<CardSurface*> m_buttons;
};

} // namespace orvanta::agent::ui
