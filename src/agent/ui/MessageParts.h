#pragma once
// The pieces a chat message is drawn with: the user's bubble with its attachment chips, the assistant's bubble
// with its thinking and tool-call sections and the streaming answer, the collapsible tool-result card and the
// system line. Each lays itself out for a width and reports its height.
#include "agent/AgentMessage.h"
#include "agent/ui/AgentViewContext.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <utility>

namespace orvanta::platform::markdown {
class MarkdownView;
class PlainTextView;
} // namespace orvanta::platform::markdown

namespace orvanta::agent::ui {

class BlinkingCursor;
class ChipButton;
class ClampedText;
class CommandBlock;
class PulsingSymbol;
class ThinkingIndicatorRow;

// A live row: a heading (the thinking phrase, or the working hammer) over the tail of a growing text.
class LiveSection : public QWidget {
    Q_OBJECT
  public:
    LiveSection(QWidget* heading, ClampedText* tail, QWidget* parent);
    ClampedText* tail() const { return m_tail; }
    QWidget* heading() const { return m_heading; }
    int layoutFor(int width);

  private:
    QWidget* m_heading;
    ClampedText* m_tail;
};

// A collapsed "Thought process" / "Tool call" line that opens to the whole text.
class DisclosureSection : public QWidget {
    Q_OBJECT
  public:
    // What it opens to: prose the model wrote (its thinking), or the text of a tool call, which shows as a command
    // does on every surface (hidden characters as marks, each line in the order of its characters).
    enum class Body { prose, call };
    DisclosureSection(const QString& symbol, const QColor& symbolColor, const QString& title, Body body,
                      QWidget* parent);
    void setText(const QString& text);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    ChipButton* toggle() const { return m_toggle; }
    // The prose (none for a call).
    platform::markdown::PlainTextView* body() const { return m_body; }
    // The call's text, made when the section opens (none before, nor for prose).
    CommandBlock* callBlock() const { return m_call; }
    int layoutFor(int width);

  signals:
    void expandedChanged();

  private:
    void showBody();
    void updateToggle();
    QString m_symbol;
    QColor m_symbolColor;
    QString m_title;
    bool m_expanded = false;
    ChipButton* m_toggle;
    platform::markdown::PlainTextView* m_body = nullptr;
    QString m_text;
    CommandBlock* m_call = nullptr;
};

class UserBubble : public QWidget {
    Q_OBJECT
  public:
    UserBubble(const AgentViewContext& context, QWidget* parent);
    void setMessage(const QString& content, const QList<AgentAttachment>& attachments);
    QList<ChipButton*> chips() const { return m_chips; }
    platform::markdown::PlainTextView* text() const { return m_text; }
    // The bubble's size within `maxWidth`.
    QSize layoutFor(int maxWidth);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AgentViewContext m_context;
    QList<ChipButton*> m_chips;
    platform::markdown::PlainTextView* m_text;
};

class AssistantBubble : public QWidget {
    Q_OBJECT
  public:
    AssistantBubble(const AgentViewContext& context, QWidget* parent);
    void apply(const AgentMessage& message);
    int layoutFor(int width);

    LiveSection* thinkingLive() const { return m_thinkingLive; }
    DisclosureSection* thinkingDisclosure() const { return m_thinkingDisclosure; }
    LiveSection* toolCallLive() const { return m_toolCallLive; }
    DisclosureSection* toolCallDisclosure() const { return m_toolCallDisclosure; }
    platform::markdown::MarkdownView* answer() const { return m_answer; }
    BlinkingCursor* caret() const { return m_caret; }

  signals:
    void sizeMayHaveChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct DisclosureLabel {
        QString symbol;
        QColor color;
        QString title;
        DisclosureSection::Body body;
    };
    void showSection(bool live, const QString& content, int tailGraphemes, LiveSection*& liveSection,
                     DisclosureSection*& disclosure, const std::function<std::pair<QWidget*, ClampedText*>()>& makeLive,
                     const DisclosureLabel& label);

    AgentViewContext m_context;
    LiveSection* m_thinkingLive = nullptr;
    DisclosureSection* m_thinkingDisclosure = nullptr;
    LiveSection* m_toolCallLive = nullptr;
    DisclosureSection* m_toolCallDisclosure = nullptr;
    platform::markdown::MarkdownView* m_answer = nullptr;
    BlinkingCursor* m_caret = nullptr;
};

class ToolResultCard : public QWidget {
    Q_OBJECT
  public:
    explicit ToolResultCard(QWidget* parent);
    void setContent(const QString& content);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QAbstractButton* header() const { return m_header; }
    platform::markdown::MarkdownView* expandedText() const { return m_markdown; }
    ClampedText* collapsedText() const { return m_preview; }
    int layoutFor(int width);

  signals:
    void expandedChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_content;
    bool m_expanded = false;
    QAbstractButton* m_header;
    platform::markdown::MarkdownView* m_markdown;
    ClampedText* m_preview;
};

// The widest the assistant's bubble may be: 0.75 × the assistant panel's stored width.
double assistantBubbleCap(const AgentViewContext& context);

} // namespace orvanta::agent::ui
