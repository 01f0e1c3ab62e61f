#pragma once
// The terminal page toolbar's row of round icon buttons: split either way, search, the three assistant
// buttons (analyse the output, assistive terminal, assistant page), music and settings. The row keeps no
// state: which buttons show, their colours, tooltips and enabled states follow the settings and the model
// at every change. The assistant group shows only while the assistant is enabled, music needs Music
// integration as well.
#include <QList>
#include <QWidget>

#include <array>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::terminal::ui {

class CircleIconButton;

class TerminalToolbarButtons : public QWidget {
    Q_OBJECT
  public:
    enum class Button { splitVertical, splitHorizontal, search, analyze, assistive, agent, music, settings };
    static constexpr int buttonCount = 8;
    static constexpr int padding = 2;
    static constexpr int spacing = 8;

    explicit TerminalToolbarButtons(notch::NotchModel* notchModel, QWidget* parent = nullptr);

    CircleIconButton* button(Button which) const { return m_buttons[size_t(which)]; }
    // The buttons shown, in order.
    QList<CircleIconButton*> shownButtons() const;

    QSize sizeHint() const override;

  private:
    void refresh();
    void relayout();
    // The analyse button: analyses when there is nothing yet, toggles the analysis panel, and analyses
    // afresh when the panel opens.
    void analyze();

    notch::NotchModel* m_notchModel;
    std::array<CircleIconButton*, buttonCount> m_buttons{};
};

} // namespace orvanta::terminal::ui
