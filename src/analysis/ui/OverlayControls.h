#pragma once
// The small controls of the analysis panel: the model button (ask the assistant, or fetch its model), the
// icon buttons of a code block, and the progress spinner shown while an analysis runs.
#include <QAbstractButton>
#include <QBasicTimer>
#include <QWidget>

namespace orvanta::analysis::ui {

class AnimatedValue;

// "cpu.fill" and a text on a purple-to-blue gradient; on hover the gradient brightens towards cyan, a purple
// glow appears and the button grows by 5 %. The widget reaches `glowRoom` past the plate on every side for
// the glow; only the plate takes the pointer.
class ModelButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int glowRoom = 10;

    explicit ModelButton(QWidget* parent = nullptr);
    bool isHovered() const { return m_isHovered; }
    QSize sizeHint() const override;
    QSize plateSize() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& position) const override;

  private:
    QFont labelFont() const;
    QRectF plateRect() const;
    void setHovered(bool hovered);

    bool m_isHovered = false;
    AnimatedValue* m_hover;
};

// A symbol that turns white on an accent plate while the pointer is on it; a click runs its action.
class CodeBlockButton : public QAbstractButton {
    Q_OBJECT
  public:
    CodeBlockButton(const QString& icon, const QString& tooltip, QWidget* parent = nullptr);
    QString icon() const { return m_icon; }
    bool isHovered() const { return m_isHovered; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QString m_icon;
    bool m_isHovered = false;
    AnimatedValue* m_hover;
};

// The platform's small circular progress indicator: twelve spokes, the brightest turning once a second.
class ProgressSpinner : public QWidget {
    Q_OBJECT
  public:
    explicit ProgressSpinner(double diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    double m_diameter;
    int m_step = 0;
    QBasicTimer m_timer;
};

} // namespace orvanta::analysis::ui
