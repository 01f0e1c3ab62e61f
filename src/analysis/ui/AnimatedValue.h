#pragma once
// A number a view moves towards its targets (a hover scale, an entering item's presence), on a spring or an
// ease-in-out curve, telling on every step. Main thread only.
#include "platform/Spring.h"

#include <QObject>
#include <QPointer>

class QVariantAnimation;

namespace orvanta::analysis::ui {

class AnimatedValue : public QObject {
    Q_OBJECT
  public:
    explicit AnimatedValue(double initial, QObject* parent = nullptr);

    double value() const { return m_value; }
    double target() const { return m_target; }
    void springTo(double target, const platform::Spring& spring);
    void easeTo(double target, double seconds);
    // Jumps there, stopping any animation.
    void setValue(double value);

  signals:
    void valueChanged(double value);

  private:
    void apply(double value);

    double m_value;
    double m_target;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace orvanta::analysis::ui
