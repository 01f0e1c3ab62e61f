#pragma once
// The assistant's chat panel, in the notch and in the terminal page's popover: the header, the scrolling list
// (welcome view or conversation, then the thinking row while the assistant works), the model's state while it
// cannot answer, and the input bar. It keeps
// the transient state of one open panel (draft, attachments, expanded pills, scroll position), follows a growing
// answer while the user is near the bottom, and releases the model when it leaves the screen.
#include "agent/ui/AgentViewContext.h"

#include <QMetaObject>
#include <QWidget>

namespace orvanta::agent::ui {

class AgentHeader;
class AgentInputBar;
class AgentPanelState;
class ChatScrollArea;
class JumpToLatestButton;
class MessageListView;
class ModelStateBanner;
class ScrollViewRef;
class StreamingScrollAnchor;

class AgentView : public QWidget {
    Q_OBJECT
  public:
    static constexpr double streamingThrottle = 0.08;

    explicit AgentView(const AgentViewContext& context, QWidget* parent = nullptr);
    ~AgentView() override;

    const AgentViewContext& context() const { return m_context; }
    AgentHeader* header() const { return m_header; }
    ChatScrollArea* scrollArea() const { return m_scrollArea; }
    MessageListView* list() const;
    AgentInputBar* inputBar() const { return m_inputBar; }
    ModelStateBanner* modelBanner() const { return m_banner; }
    JumpToLatestButton* jumpButton() const { return m_jump; }
    ScrollViewRef* scrollViewRef() const { return m_scrollViewRef; }
    StreamingScrollAnchor* streamingAnchor() const { return m_anchor; }
    AgentPanelState* state() const { return m_state; }

    QString inputText() const;
    void setInputText(const QString& text);
    bool isScrolledUp() const { return m_isScrolledUp; }
    bool isInputFocused() const { return m_isInputFocused; }

    // The panel's one way to send a typed prompt (the editor's Return, the send button, the suggestion chips).
    void submitMessage();
    // Scrolls to the end on the next turn, unless not forced while the user reads further up.
    void scrollToBottom(bool force, bool animated);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutParts();
    void followLastMessage();
    void messagesChanged();
    void setScrolledUp(bool scrolledUp);

    AgentViewContext m_context;
    AgentPanelState* m_state;
    AgentHeader* m_header;
    ChatScrollArea* m_scrollArea;
    AgentInputBar* m_inputBar;
    ModelStateBanner* m_banner;
    JumpToLatestButton* m_jump;
    ScrollViewRef* m_scrollViewRef;
    StreamingScrollAnchor* m_anchor;
    bool m_isScrolledUp = false;
    bool m_isInputFocused = true;
    bool m_appeared = false;
    bool m_onScreen = false;
    qsizetype m_messageCount = 0;
    QList<QMetaObject::Connection> m_lastMessageWatch;
    QString m_anchorContent, m_anchorThinking, m_anchorShell;
};

} // namespace orvanta::agent::ui
