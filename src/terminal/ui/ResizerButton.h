#pragma once
// The corner resize handle of a notch panel (the terminal's and the assistant's): a small square in its
// parent's bottom-right corner with a diagonal grip of two dots, drawn at half opacity at rest and in full
// under the pointer. A drag that has moved 10 points reports through the three handlers: the start handler
// at every change while the host says it is not resizing, then the pointer's translation since the press, on
// the screen (not in the handle's own coordinates, which move with the corner: a size derived from those
// lags behind the pointer and is left behind when the pointer stops); the end handler once when the drag
// ends. A press that moves less reports nothing.
#include "terminal/ui/DragGesture.h"

#include <QSizeF>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace orvanta::terminal::ui {

class ResizerButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double gripOpacity READ gripOpacity WRITE setGripOpacity)

  public:
    static constexpr double dragThreshold = 10;

    ResizerButton(std::function<void()> onResizeStart, std::function<void(QSizeF)> onResize,
                  std::function<void()> onResizeEnd, int handleSize = 16, QWidget* parent = nullptr);

    // The host's resize state: while it is set, changes go straight to onResize and the pointer entering
    // the handle does not count as hovering.
    bool isResizing() const { return m_isResizing; }
    void setIsResizing(bool resizing) { m_isResizing = resizing; }

    bool isHovered() const { return m_isHovered; }
    int handleSize() const { return m_handleSize; }
    // 1.0 while hovered, 0.5 otherwise, eased over 0.2 s.
    double gripOpacity() const { return m_gripOpacity; }
    void setGripOpacity(double opacity);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void placeInCorner();
    void setHovered(bool hovered);

    std::function<void()> m_onResizeStart;
    std::function<void(QSizeF)> m_onResize;
    std::function<void()> m_onResizeEnd;
    int m_handleSize;
    bool m_isResizing = false;
    bool m_isHovered = false;
    double m_gripOpacity = 0.5;
    QVariantAnimation* m_gripAnimation;
    DragGesture m_drag{dragThreshold}; // in screen coordinates
};

} // namespace orvanta::terminal::ui
