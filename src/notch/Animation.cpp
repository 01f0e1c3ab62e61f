#include "notch/Animation.h"

namespace orvanta::notch::detail {

std::optional<platform::Spring>& animationSlot() {
    static std::optional<platform::Spring> slot;
    return slot;
}

} // namespace orvanta::notch::detail

namespace orvanta::notch {

void stopSpring(QPointer<platform::SpringAnimation>& slot) {
    if (slot) {
        slot->stop();
        slot->deleteLater();
    }
    slot = nullptr;
}

platform::SpringAnimation* startSpring(QPointer<platform::SpringAnimation>& slot, const platform::Spring& spring,
                                       const QVariant& from, const QVariant& to, QObject* owner,
                                       std::function<void(const QVariant&)> apply) {
    stopSpring(slot);
    auto* animation = new platform::SpringAnimation(spring, owner);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner, std::move(apply));
    slot = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace orvanta::notch
