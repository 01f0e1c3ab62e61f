#pragma once
// The least notch: the black outline at the model's geometry (growing on hover), an empty panel of the page's
// size when expanded, and the toast. It stands in until the full notch view exists and keeps the same
// contract with the overlay window (NotchRootView).
#include "notch/NotchRootView.h"

#include <QPainterPath>
#include <QPointer>

namespace orvanta::platform {
class SpringAnimation;
}

namespace orvanta::notch {

class NotchModel;

class MinimalNotchView : public NotchRootView {
    Q_OBJECT
  public:
    explicit MinimalNotchView(NotchModel* model, QWidget* parent = nullptr);

    QRegion hitRegion() const override;
    QRegion interactiveRegion() const override;
    QRegion paintedRegion() const override;

    // The notch body's rectangle now (mid-animation too) and where it is heading, in view coordinates.
    QRectF notchRect() const { return m_rect; }
    QRectF targetNotchRect() const;
    QRectF toastRect() const;

    // The outline of a notch body: ears flaring 12 pt into the top edge, rounded bottom corners.
    static QPainterPath notchOutline(const QRectF& rect);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void geometryChanged();
    void toastChanged();
    void setRect(const QRectF& rect);
    void setToastOpacity(double opacity);
    void updateHover(const QPointF& position);
    QPainterPath outline() const { return notchOutline(m_rect); }

    NotchModel* m_model;
    QRectF m_rect;
    double m_toastOpacity = 0;
    bool m_pointerInside = false;
    std::optional<QPointF> m_pressPosition;
    QPointer<platform::SpringAnimation> m_rectAnimation;
    QPointer<platform::SpringAnimation> m_toastAnimation;
};

} // namespace orvanta::notch
