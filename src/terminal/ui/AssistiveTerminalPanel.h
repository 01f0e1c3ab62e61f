#pragma once
// The assistive-terminal panel over the terminal page: a header ("Assistive Terminal" and a close button)
// over the assistant's chat view, on the panel surface with a drop shadow. The chat view comes from the
// page registry; the close button calls NotchModel::hideAssistiveTerminal().
#include <QAbstractButton>
#include <QMargins>
#include <QWidget>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::terminal::ui {

// A square icon button (24 × 24 unless resized): a symbol in white at 0.8 on white at 0.1, radius 4; dimmed
// while disabled.
class SquareIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    SquareIconButton(const char* symbolName, double symbolSize, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const char* m_symbolName;
    double m_symbolSize;
};

class AssistiveTerminalPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr QSize frameSize{540, 500};
    // Room around the frame for the shadow (radius 8, offset (0, 4)).
    static constexpr QMargins shadowOutset{12, 12, 12, 12};

    explicit AssistiveTerminalPanel(notch::NotchModel* notchModel, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QRect frameRect() const;
    SquareIconButton* closeButton() const { return m_closeButton; }
    QWidget* chatView() const { return m_chatView; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QRectF headerSymbolRect() const;
    QFont titleFont() const;

    notch::NotchModel* m_notchModel;
    SquareIconButton* m_closeButton;
    QWidget* m_chatView = nullptr;
};

} // namespace orvanta::terminal::ui
