#pragma once
// A small round icon button of the terminal page (the toolbar's buttons, the tab bar's plus): a symbol at
// 12 points, medium weight, centred in a 24-point circle over its background; the whole circle takes clicks.
// Disabled, it is drawn dimmed and takes none.
#include <QAbstractButton>
#include <QColor>

namespace orvanta::terminal::ui {

class CircleIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int diameter = 24;

    explicit CircleIconButton(const QString& symbolName, QWidget* parent = nullptr);

    QString symbolName() const { return m_symbolName; }
    void setSymbolName(const QString& name);
    QColor symbolColor() const { return m_symbolColor; }
    QColor backgroundColor() const { return m_backgroundColor; }
    // The symbol's colour and the circle's fill.
    void setColors(const QColor& symbol, const QColor& background);

    QSize sizeHint() const override { return {diameter, diameter}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    QString m_symbolName;
    QColor m_symbolColor = QColor::fromRgbF(1, 1, 1, 0.8f);
    QColor m_backgroundColor = QColor::fromRgbF(1, 1, 1, 0.1f);
};

} // namespace orvanta::terminal::ui
