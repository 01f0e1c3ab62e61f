#pragma once
// The first overlay: a frameless, always-on-top window at the top centre of the primary screen that draws
// the black notch. The notch views replace its painting as they arrive.
#include <QWidget>

namespace orvanta::app {

class BootWindow : public QWidget {
    Q_OBJECT
public:
    explicit BootWindow(QWidget* parent = nullptr);

    static constexpr int notchWidth = 200;
    static constexpr int notchHeight = 32;

    // Places the window at the top centre of the primary screen.
    void placeOnPrimaryScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QPoint targetPosition() const;
    int m_corrections = 0;
};

} // namespace orvanta::app
