/*
 * Runs the notch's animated changes, each held in a caller's slot that has room for one animation.
 * Starting a motion stops the slot's previous one, then hands every step to a callback.
 * AnimatedNumber builds on this: it starts each motion from its current value and reports both the
 * steps and the arrival.
 */
#include "notch/Animation.h"

#include <QVariantAnimation>

#include <cmath>

namespace orvanta::notch::detail {

// One slot for the whole program, returned by reference so that withAnimation() can set it and put
// the outer value back.
std::optional<platform::Spring>& animationSlot() {
    static std::optional<platform::Spring> slot;
    return slot;
}

} // namespace orvanta::notch::detail

namespace orvanta::notch {

namespace {

// Deletion waits for the event loop, so an animation may be stopped from within its own signal.
template <typename Animation> void stopIn(QPointer<Animation>& slot) {
    if (slot) {
        slot->stop();
        slot->deleteLater();
    }
    slot = nullptr;
}

// Sets the animation off from `from` to `to`, each value to `apply`, and keeps it in `slot`.
template <typename Animation>
Animation* run(QPointer<Animation>& slot, Animation* animation, const QVariant& from, const QVariant& to,
               QObject* owner, std::function<void(const QVariant&)> apply) {
    animation->setStartValue(from);
    animation->setEndValue(to);
    // Connected after both ends are set, so setting them cannot reach `apply`; `owner` as context
    // ends the connection when it is destroyed.
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner, std::move(apply));
    // Filled before the start, because starting can deliver a value at once and a receiver may
    // look at the slot.
    slot = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace

void stopSpring(QPointer<platform::SpringAnimation>& slot) {
    stopIn(slot);
}

platform::SpringAnimation* startSpring(QPointer<platform::SpringAnimation>& slot, const platform::Spring& spring,
                                       const QVariant& from, const QVariant& to, QObject* owner,
                                       std::function<void(const QVariant&)> apply) {
    stopSpring(slot);
    return run(slot, new platform::SpringAnimation(spring, owner), from, to, owner, std::move(apply));
}

void stopMotion(QPointer<QVariantAnimation>& slot) {
    stopIn(slot);
}

QVariantAnimation* startMotion(QPointer<QVariantAnimation>& slot, const Motion& motion, const QVariant& from,
                               const QVariant& to, QObject* owner, std::function<void(const QVariant&)> apply) {
    stopMotion(slot);
    QVariantAnimation* animation = nullptr;
    if (const auto* spring = std::get_if<platform::Spring>(&motion)) {
        animation = new platform::SpringAnimation(*spring, owner);
    } else {
        animation = new QVariantAnimation(owner);
        // Seconds to whole milliseconds: 0.25 becomes 250.
        animation->setDuration(int(std::lround(std::get<EaseInOut>(motion).duration * 1000.0)));
        animation->setEasingCurve(platform::easeInOutCurve());
    }
    return run(slot, animation, from, to, owner, std::move(apply));
}

AnimatedNumber::AnimatedNumber(double value, QObject* parent) : QObject(parent), m_value(value), m_target(value) {}

void AnimatedNumber::apply(double value) {
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(value);
}

void AnimatedNumber::moveTo(double target, const std::optional<Motion>& motion) {
    if (target == m_target && (m_animation || m_value == target))
        return;
    m_target = target;
    // Also taken when a motion is turned back before its first step: from 0 towards 1, then to 0
    // again, stops and arrives at once.
    if (!motion || m_value == target) {
        stopMotion(m_animation);
        apply(target);
        emit arrived(target);
        return;
    }
    QVariantAnimation* animation =
        startMotion(m_animation, *motion, m_value, target, this, [this](const QVariant& v) { apply(v.toDouble()); });
    connect(animation, &QAbstractAnimation::finished, this, [this, animation] {
        // An animation that has since been replaced must not report an arrival. The slot is
        // emptied first, so receivers see isMoving() as false.
        if (m_animation == animation) {
            m_animation = nullptr;
            emit arrived(m_value);
        }
    });
}

} // namespace orvanta::notch
