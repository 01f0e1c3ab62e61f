#pragma once
// The chat header's gauges and its terminal picker. The context window pill and the tool iterations pill show a
// small ring and a short text, and a longer text once clicked; the terminal picker shows the attached pane and
// opens a menu of every pane of every terminal tab to attach, switch or detach.
#include "agent/ui/AgentPanelState.h"
#include "agent/ui/AgentViewContext.h"
#include "platform/SystemColors.h"

#include <QAbstractButton>
#include <QFont>
#include <QTimer>
#include <QUuid>

class QMenu;

namespace orvanta::agent::ui {

// Context fraction: used / budget, 0 for a budget below 1 (it may pass 1).
double contextFraction(int used, int budget);
platform::SystemColor contextColor(double fraction);
int contextPercent(double fraction);
// Hue of the iteration gauge for a number of tool calls of the ten allowed.
double iterationHue(int count);
QColor iterationColor(int count);
inline constexpr int toolIterationLimit = 10;

class GaugePill : public QAbstractButton {
    Q_OBJECT
  public:
    explicit GaugePill(QWidget* parent = nullptr);
    void setGauge(const QColor& color, double fraction, bool expanded, const QString& text, const QFont& font);
    QColor color() const { return m_color; }
    double fraction() const { return m_fraction; }
    bool isExpanded() const { return m_expanded; }
    QString labelText() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_color;
    double m_fraction = 0;
    bool m_expanded = false;
    QString m_text;
    QFont m_font;
};

// Follows the conversation as it grows: a reply that streams in moves it, at most once a frame.
class ContextWindowPill : public GaugePill {
    Q_OBJECT
  public:
    static constexpr int frameMs = 16;

    ContextWindowPill(const AgentViewContext& context, AgentPanelState* state, QWidget* parent = nullptr);
    void refresh();

  private:
    void watchMessages();

    AgentViewContext m_context;
    AgentPanelState* m_state;
    // Holds the connections to the messages' texts; replaced when the list changes.
    QObject* m_watch = nullptr;
    QTimer m_frame;
};

class IterationsPill : public GaugePill {
    Q_OBJECT
  public:
    IterationsPill(const AgentViewContext& context, AgentPanelState* state, QWidget* parent = nullptr);
    void refresh();

  private:
    AgentViewContext m_context;
    AgentPanelState* m_state;
};

class TerminalPickerPill : public QAbstractButton {
    Q_OBJECT
  public:
    explicit TerminalPickerPill(const AgentViewContext& context, QWidget* parent = nullptr);

    struct Entry {
        QUuid paneId;
        QString title;                 // the pane's name and its suffix
        std::optional<QString> folder; // last component of its working directory
        bool isCurrent = false;
    };
    // The panes of every tab in tab order, each tab's in leaf order.
    QList<Entry> entries() const;
    bool isAttached() const;
    QString attachedName() const;
    QString faceText() const;
    // The menu as it would open now (the caller owns it).
    QMenu* buildMenu(QWidget* parent) const;

    void refresh();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void openMenu();
    // Follows the attached pane's name and the tabs' pane trees.
    void watchPanes();

    AgentViewContext m_context;
    QObject* m_watch = nullptr;
};

// Puts the three into the chat header.
void registerStatusPills();

} // namespace orvanta::agent::ui
