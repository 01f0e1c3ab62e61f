#pragma once
// The short confirmation capsule at the bottom of the screen: a green check mark and the message on a dark
// capsule. A click anywhere in its frame runs the tap action.
#include "notch/NotchShadow.h"

#include <QWidget>

#include <functional>

namespace orvanta::notch {

class ToastView : public QWidget {
    Q_OBJECT
  public:
    explicit ToastView(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const { return m_message; }
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    // How far it has come in (0 hidden, 1 shown): its opacity and its place between below the bottom edge and
    // its resting place.
    void setPresence(double presence);
    double presence() const { return m_presence; }

    // The capsule's size (the widget adds room for the shadow around it).
    QSizeF capsuleSize() const;
    static constexpr double shadowMargin = 14;
    QRectF capsuleRect() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QFont messageFont() const;
    QSizeF textSize() const;

    QString m_message;
    std::function<void()> m_onTap;
    double m_presence = 0;
    bool m_pressed = false;
    NotchShadow m_shadow;
};

} // namespace orvanta::notch
