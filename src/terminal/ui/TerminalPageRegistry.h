#pragma once
// Where views of other parts of the application plug into the terminal page: the analysis panel of the
// terminal analysis and the assistant's chat view inside the assistive-terminal panel. Unregistered, the
// analysis panel is left out and the assistive-terminal panel shows its header over an empty body.
// Register at start-up, before the terminal page is built. Main thread only.
#include <QMargins>

#include <functional>

class QWidget;

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::terminal::ui {

class TerminalPageRegistry {
  public:
    static TerminalPageRegistry& shared();

    using ViewFactory = std::function<QWidget*(notch::NotchModel* model, QWidget* parent)>;

    // The analysis panel, made each time it is shown; it sizes itself (sizeHint). `outset`: the part of its
    // rectangle around the visible panel (room for a shadow).
    void setAnalysisOverlay(ViewFactory factory, QMargins outset = {}) {
        m_analysisOverlay = std::move(factory);
        m_analysisOverlayOutset = outset;
    }
    const ViewFactory& analysisOverlay() const { return m_analysisOverlay; }
    QMargins analysisOverlayOutset() const { return m_analysisOverlayOutset; }

    // The assistant's chat view in its popover form, made each time the assistive terminal is shown; it
    // fills the panel below the header.
    void setAssistantChatView(ViewFactory factory) { m_assistantChatView = std::move(factory); }
    const ViewFactory& assistantChatView() const { return m_assistantChatView; }

    // Forgets every registration (tests).
    void clear() { *this = TerminalPageRegistry(); }

  private:
    ViewFactory m_analysisOverlay;
    QMargins m_analysisOverlayOutset;
    ViewFactory m_assistantChatView;
};

} // namespace orvanta::terminal::ui
