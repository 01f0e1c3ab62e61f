#pragma once
// The four waving flags: horizontal stripes between x = 2 and 28, the first on top, whose edges ripple with the
// clock beside a grey pole. The transgender flag is the same wave with a phase step of 0.2 and stripes 4 points high.
#include "effects/AnimatedIconView.h"
#include "effects/Glide.h"

#include <QColor>
#include <QList>

#include <vector>

namespace orvanta::effects {

class FlagIconView : public AnimatedIconView {
    Q_OBJECT
  public:
    // Stripe colours from y = 0 upwards, and the phase step between stripes.
    FlagIconView(const QList<QColor>& colors, double phaseOffset, const EffectEnvironment& environment,
                 QObject* parent = nullptr);

    // The flags by icon id ("transflag", "lgbtflag", "femboyflag", "lesbianflag"); nothing for another id.
    static FlagIconView* create(const QString& id, const EffectEnvironment& environment, QObject* parent);

    const QList<QColor>& stripeColors() const { return m_stripeColors; }
    double phaseOffset() const { return m_phaseOffset; }
    // Each stripe's outline (top edge left to right, then bottom edge back), none before the first tick.
    std::vector<std::vector<QPointF>> stripePaths() const;
    std::vector<QPointF> presentedStripePath(int index, double now) const;

    // The band of a stripe at y = yOffset with height `height` at media time t.
    static std::vector<QPointF> createWavingStripePath(double yOffset, double height, double time, double phase);

  protected:
    void tick(double t) override;
    void draw(QPainter& painter, double now) const override;
    bool isGliding(double now) const override;
    double overflow() const override { return 2; }

  private:
    QList<QColor> m_stripeColors;
    double m_phaseOffset;
    std::vector<Glide<std::vector<QPointF>>> m_stripeLayers;
};

} // namespace orvanta::effects
