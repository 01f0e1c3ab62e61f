#pragma once
// The content of the chat's scroll area: the welcome view while the conversation is empty, one row per message in
// conversation order, the thinking row while the assistant works, then a 1-point spacer; 12 points apart, with 12
// points above and below. Only the rows near the visible part are laid out; the others count with their last
// height (or an estimate) and are laid out in idle moments, nearest first, without moving what is on screen.
// Changes reach the screen at most once per frame.
#include "agent/AgentMessage.h"
#include "agent/ui/AgentViewContext.h"
#include "agent/ui/ChatRow.h"
#include "platform/Scheduler.h"

#include <QHash>
#include <QScrollArea>
#include <QScrollBar>
#include <QUuid>

#include <functional>
#include <vector>

namespace orvanta::agent::ui {

class AgentMessageView;
class ThinkingIndicatorRow;

// The row shown under the messages while the assistant works.
class ChatThinkingRow : public ChatRow {
    Q_OBJECT
  public:
    ChatThinkingRow(int phraseIndex, platform::Scheduler* clock, QWidget* parent = nullptr);
    ThinkingIndicatorRow* indicator() const { return m_indicator; }
    int layoutFor(int width) override;
    int estimateFor(int) const override;

  private:
    ThinkingIndicatorRow* m_indicator;
};

class MessageListView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int spacing = 12;
    static constexpr int verticalPadding = 12;
    static constexpr double frameInterval = 1.0 / 60.0;

    using WelcomeFactory = std::function<ChatRow*(QWidget* parent)>;
    MessageListView(const AgentViewContext& context, QScrollArea* scrollArea, WelcomeFactory welcomeFactory,
                    QWidget* parent = nullptr);

    // Runs the pending frame now (before a scroll).
    void flushFrame();
    bool hasPendingFrame() const { return m_frameTask.isPending(); }
    // Lays out what is near the visible part and places the rows.
    void relayout();
    // Lays out every entry (tests, benchmarks).
    void layoutAll();

    ChatRow* welcomeView() const { return m_welcome; }
    ChatThinkingRow* thinkingRow() const { return m_thinking; }
    AgentMessageView* rowFor(const QUuid& messageId) const { return m_rows.value(messageId); }
    const std::vector<ChatRow*>& entries() const { return m_entries; }
    int contentHeight() const { return m_contentHeight; }
    // Every entry is laid out for the current width (idle layout has caught up).
    bool isFullyLaidOut() const;
    // Where entry `index` starts in the list.
    int entryTop(int index) const;

  signals:
    void welcomeShownChanged(bool shown);

  private:
    void syncEntries();
    void requestFrame();
    void runFrame();
    void scheduleRefine();
    void refine();
    int currentWidth() const;
    bool isNear(int top, int height) const;
    void measure(ChatRow* row, int width);
    std::vector<int> tops() const;
    int totalHeight() const;
    void place();

    AgentViewContext m_context;
    QScrollArea* m_scrollArea;
    WelcomeFactory m_welcomeFactory;
    ChatRow* m_welcome = nullptr;
    ChatThinkingRow* m_thinking = nullptr;
    QHash<QUuid, AgentMessageView*> m_rows;
    std::vector<ChatRow*> m_entries;
    int m_contentHeight = 0;
    bool m_inLayout = false;
    bool m_layoutAgain = false;
    double m_lastFrame = -1;
    platform::ScheduledTask m_frameTask;
    platform::ScheduledTask m_refineTask;
};

// A thin scroll indicator: a rounded handle, brighter under the pointer, no track and no arrows.
class ThinScrollBar : public QScrollBar {
    Q_OBJECT
  public:
    explicit ThinScrollBar(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {8, 100}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    bool m_hovered = false;
};

// The chat's scroll area: transparent, vertical only, with a thin indicator; its content is a MessageListView that
// follows its width and scroll position.
class ChatScrollArea : public QScrollArea {
    Q_OBJECT
  public:
    ChatScrollArea(const AgentViewContext& context, MessageListView::WelcomeFactory welcomeFactory,
                   QWidget* parent = nullptr);
    MessageListView* list() const { return m_list; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    MessageListView* m_list;
};

} // namespace orvanta::agent::ui
