/*
 * Holds one number that views bind to, and moves it at once, on a spring or on an ease curve. Each
 * way of moving first stops the running animation, so one animation at most drives the value, and
 * a new one sets off from wherever the value has got to. All of them feed apply(), which stores
 * the step and emits.
 */
#include "analysis/ui/AnimatedValue.h"

#include <QVariantAnimation>

namespace orvanta::analysis::ui {

AnimatedValue::AnimatedValue(double initial, QObject* parent) : QObject(parent), m_value(initial), m_target(initial) {}

void AnimatedValue::apply(double value) {
    // Setting the value it already has emits nothing, so listeners do not repaint for it.
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(value);
}

void AnimatedValue::setValue(double value) {
    if (m_animation)
        m_animation->stop();
    m_target = value;
    apply(value);
}

void AnimatedValue::springTo(double target, const platform::Spring& spring) {
    if (m_animation)
        m_animation->stop();
    m_target = target;
    auto* animation = new platform::SpringAnimation(spring, this);
    animation->setStartValue(m_value);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toDouble()); });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AnimatedValue::easeTo(double target, double seconds) {
    if (m_animation)
        m_animation->stop();
    m_target = target;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(m_value);
    animation->setEndValue(target);
    // Qt counts whole milliseconds: 0.15 s becomes 150.
    animation->setDuration(int(seconds * 1000));
    animation->setEasingCurve(platform::easeInOutCurve());
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toDouble()); });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace orvanta::analysis::ui
