#pragma once
// "fireflame": four flickering, swaying flame layers, back to front, with five sparks.
#include "effects/AnimatedIconView.h"
#include "effects/Glide.h"

#include <array>
#include <vector>

namespace orvanta::effects {

class FireFlameIconView : public AnimatedIconView {
    Q_OBJECT
  public:
    struct Spark {
        Glide<QRectF> path; // an ellipse in this rectangle
        Glide<double> opacity{1.0};
    };

    explicit FireFlameIconView(const EffectEnvironment& environment, QObject* parent = nullptr);

    // A flame layer's outline: a start point and four cubic curves (three points each).
    static std::vector<QPointF> flamePath(int index, double t);
    const std::array<Glide<std::vector<QPointF>>, 4>& flameLayers() const { return m_flames; }
    const std::array<Spark, 5>& sparkLayers() const { return m_sparks; }

  protected:
    void tick(double t) override;
    void draw(QPainter& painter, double now) const override;
    bool isGliding(double now) const override;

  private:
    std::array<Glide<std::vector<QPointF>>, 4> m_flames;
    std::array<Spark, 5> m_sparks;
};

} // namespace orvanta::effects
