#pragma once
// The assistant's page of the expanded notch: the chat panel at the size stored in the settings
// (notchAgentWidth × notchAgentHeight) with the resize handle in its bottom-right corner. A drag stores the size
// at the start plus the drag's translation at every step, held between 680 × 400 and 90 % of the screen (the
// minimum wins); the settings file is written a second after the last change. While the handle is dragged the
// chat takes no pointer input and the notch model's isAgentResizing is raised.
#include "agent/ui/AgentViewContext.h"

#include <QSizeF>
#include <QWidget>

#include <optional>

namespace orvanta::terminal::ui {
class ResizerButton;
}

namespace orvanta::agent::ui {

class AgentView;

class NotchAgentView : public QWidget {
    Q_OBJECT
  public:
    enum class ResizeType { bottomRight };

    NotchAgentView(const AgentViewContext& context, QWidget* parent = nullptr);

    AgentView* agentView() const { return m_agentView; }
    terminal::ui::ResizerButton* resizer() const { return m_resizer; }
    std::optional<ResizeType> resizeType() const { return m_resizeType; }
    bool isResizing() const { return m_isResizing; }
    QSizeF startSize() const { return m_startSize; }
    QSize storedSize() const;

    // The size a drag of `delta` from `start` stores: within `maximum`, never below 680 × 400.
    static QSizeF limitedSize(const QSizeF& start, const QSizeF& delta, const QSizeF& maximum);

    void handleResizeStart(ResizeType type);
    void handleResize(const QSizeF& delta);
    void handleResizeEnd();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void applyStoredSize();
    void setResizing(bool resizing);

    AgentViewContext m_context;
    AgentView* m_agentView;
    terminal::ui::ResizerButton* m_resizer;
    std::optional<ResizeType> m_resizeType;
    bool m_isResizing = false;
    QSizeF m_startSize;
};

// Makes the chat panel the notch's agent page and the terminal page's assistant popover (at start-up, before the
// overlay window is built).
void registerAgentViews();

} // namespace orvanta::agent::ui
