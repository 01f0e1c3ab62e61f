/*
 * Backs two process-wide objects the notch reads, a table of view factories and the assistant's
 * latest activity, and works out the size and identity values used with them.
 */
#include "notch/NotchViewRegistry.h"

#include <QWidget>

namespace orvanta::notch {

QString SpecialEffectGeometry::identity() const {
    QStringList parts;
    for (double n : {width, height, distance, notchWidth, notchHeight})
        parts << QString::number(n);
    return parts.join(QLatin1Char('-'));
}

QSize preferredSize(const QWidget& view) {
    // The maximum is applied last, so it wins over a larger minimum: a 300 × 40 hint with minimum
    // 320 × 0 and maximum 400 × 30 gives 320 × 30.
    return view.sizeHint().expandedTo(view.minimumSize()).boundedTo(view.maximumSize());
}

NotchViewRegistry& NotchViewRegistry::shared() {
    static NotchViewRegistry registry;
    return registry;
}

std::optional<QSizeF> NotchViewRegistry::animatedIconFrame(const QString& id) {
    static const QHash<QString, QSizeF> frames{
        {QStringLiteral("ufo"), {56, 56}},        {QStringLiteral("nyancat"), {56, 28}},
        {QStringLiteral("fireflame"), {28, 24}},  {QStringLiteral("blinkingeye"), {28, 20}},
        {QStringLiteral("transflag"), {28, 20}},  {QStringLiteral("lgbtflag"), {28, 20}},
        {QStringLiteral("femboyflag"), {28, 20}}, {QStringLiteral("lesbianflag"), {28, 20}},
    };
    const auto it = frames.constFind(id);
    if (it == frames.constEnd())
        return std::nullopt;
    return *it;
}

AssistantActivitySource& AssistantActivitySource::shared() {
    // Never deleted, so it stays valid during static destruction.
    static auto* source = new AssistantActivitySource;
    return *source;
}

void AssistantActivitySource::setActivity(const AssistantActivity& activity) {
    if (activity == m_activity)
        return;
    // Stored before the signal, which carries no value: slots read the new state through
    // activity().
    m_activity = activity;
    emit activityChanged();
}

} // namespace orvanta::notch
