#pragma once
// The structured part of one chat message. This is the plain form: one line of text per card (per item of a
// list), without buttons; the cards with their actions take its place. It follows the observable payloads (a
// shell command's growing output, a confirmation's answer).
#include "agent/AgentMessage.h"

#include <QUuid>
#include <QWidget>

namespace orvanta::agent {
class AgentService;
}

namespace orvanta::agent::ui {

class AgentRichContentView : public QWidget {
    Q_OBJECT
  public:
    AgentRichContentView(const AgentRichContent& content, const QUuid& messageId, AgentService* agentService,
                         QWidget* parent = nullptr);

    // The lines shown, one per card.
    QStringList lines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  signals:
    // Its height may have changed (a payload changed).
    void contentChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AgentRichContent m_content;
    QUuid m_messageId;
    AgentService* m_agentService;
};

} // namespace orvanta::agent::ui
