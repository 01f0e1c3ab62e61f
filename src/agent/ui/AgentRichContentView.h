#pragma once
// The structured part of one chat message: one card for its rich content (option cards, files, web results, a
// confirmation, a question, a tool's status, a tool-call banner, progress or a shell command's output). The cards
// follow their observable payloads; the view says when its height may have changed.
#include "agent/AgentMessage.h"
#include "agent/ui/AgentViewContext.h"

#include <QUuid>
#include <QWidget>

namespace orvanta::agent::ui {

class AgentRichContentView : public QWidget {
    Q_OBJECT
  public:
    AgentRichContentView(const AgentRichContent& content, const QUuid& messageId, const AgentViewContext& context,
                         QWidget* parent = nullptr);

    QWidget* card() const { return m_card; }
    template <class T> T* cardAs() const { return qobject_cast<T*>(m_card); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  signals:
    // Its height may have changed (a payload changed, a card opened or closed).
    void contentChanged();

  protected:
    bool event(QEvent* event) override;

  private:
    QWidget* makeCard();

    AgentRichContent m_content;
    QUuid m_messageId;
    AgentViewContext m_context;
    QWidget* m_card = nullptr;
};

} // namespace orvanta::agent::ui
