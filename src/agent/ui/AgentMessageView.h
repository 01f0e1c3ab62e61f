#pragma once
// One chat message, drawn by its role: the user's gradient bubble on the right with its attachment chips; the
// assistant's translucent bubble on the left with its thinking and tool-call sections and the Markdown answer,
// followed by a blinking caret while it streams; a collapsible card for a tool result; a dim italic line for a
// system message. Its structured part, if any, is drawn below. A change of the message only marks the row: it
// is drawn anew at the list's next frame.
#include "agent/AgentMessage.h"
#include "agent/ui/AgentViewContext.h"
#include "agent/ui/ChatRow.h"

namespace orvanta::platform::markdown {
class PlainTextView;
}

namespace orvanta::agent::ui {

class AgentRichContentView;
class AssistantBubble;
class ToolResultCard;
class UserBubble;

class AgentMessageView : public ChatRow {
    Q_OBJECT
  public:
    AgentMessageView(AgentMessagePtr message, const AgentViewContext& context, QWidget* parent = nullptr);
    ~AgentMessageView() override;

    const AgentMessagePtr& message() const { return m_message; }
    bool needsLayout() const { return m_dirty; }

    int layoutFor(int width) override;
    int estimateFor(int width) const override;

    // The parts as they stand after the last layout (null when absent).
    UserBubble* userBubble() const { return m_user; }
    AssistantBubble* assistantBubble() const { return m_assistant; }
    ToolResultCard* toolResultCard() const { return m_toolResult; }
    platform::markdown::PlainTextView* systemLine() const { return m_system; }
    AgentRichContentView* richContentView() const { return m_rich; }

  private:
    void markDirty();
    void refresh();

    AgentMessagePtr m_message;
    AgentViewContext m_context;
    bool m_dirty = true;
    bool m_richChanged = true;
    UserBubble* m_user = nullptr;
    AssistantBubble* m_assistant = nullptr;
    ToolResultCard* m_toolResult = nullptr;
    platform::markdown::PlainTextView* m_system = nullptr;
    AgentRichContentView* m_rich = nullptr;
};

} // namespace orvanta::agent::ui
