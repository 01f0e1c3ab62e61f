#pragma once
// The terminal panel of the expanded notch: the terminal page at the size stored in the settings
// (notchTerminalWidth × notchTerminalHeight), held within a screen that has become smaller (see
// NotchModel::terminalPanelSize), with the resize handle over its bottom-right corner. Dragging the handle
// stores a new size at every change, held between 700 × 400 and 90 % of the screen (the minimum wins); the
// settings file is written one second after the last change. The model's isTerminalResizing is raised for the
// length of a drag.
#include "terminal/ui/SessionTerminalView.h"

#include <QSizeF>
#include <QWidget>

#include <optional>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::terminal::ui {

class ResizerButton;

class NotchTerminalView : public QWidget {
    Q_OBJECT
  public:
    enum class ResizeType { bottomRight };

    explicit NotchTerminalView(notch::NotchModel* notchModel, QWidget* parent = nullptr);

    SessionTerminalView* page() const { return m_page; }
    ResizerButton* resizer() const { return m_resizer; }
    std::optional<ResizeType> resizeType() const { return m_resizeType; }
    QSizeF startSize() const { return m_startSize; }
    // The panel's size as shown, whole points.
    QSize shownSize() const;

    // The size a drag of `delta` from `start` stores: within the screen's maxima, but never below the minima.
    static QSizeF limitedSize(const QSizeF& start, const QSizeF& delta, const QSizeF& maximum);

    // Centred horizontally in its host, as in the notch: the width changes by twice the pointer's travel, so
    // that the corner stays under the pointer.
    bool isCentred() const { return m_centred; }
    void setCentred(bool centred) { m_centred = centred; }

    ~NotchTerminalView() override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void applyShownSize();
    void handleResizeStart(ResizeType type);
    void handleResize(const QSizeF& delta);
    void handleResizeEnd();

    notch::NotchModel* m_notchModel;
    KeyMonitorToken m_keyMonitor;
    std::optional<ResizeType> m_resizeType;
    QSizeF m_startSize;
    bool m_centred = false;
    SessionTerminalView* m_page;
    ResizerButton* m_resizer;
};

// Makes this panel the notch's terminal page (before the overlay window is built).
void registerTerminalPage();

} // namespace orvanta::terminal::ui
