#pragma once
// "nebula": six drifting, hue-cycling radial clouds and twenty twinkling stars that never move. The layers are
// built once; each tick places them over the current size.
#include "effects/BackgroundView.h"
#include "effects/LayerPainting.h"

#include <vector>

namespace orvanta::effects {

class NebulaBackgroundView : public BackgroundView {
    Q_OBJECT
  public:
    explicit NebulaBackgroundView(const EffectEnvironment& environment, QObject* parent = nullptr);

    static constexpr int cloudCount = 6;
    static constexpr int starCount = 20;
    const std::vector<RadialLayer>& cloudLayers() const { return m_cloudLayers; }
    const std::vector<RectLayer>& starLayers() const { return m_starLayers; }

  protected:
    void tick(double t) override;
    void draw(QPainter& painter) const override;

  private:
    std::vector<RadialLayer> m_cloudLayers;
    std::vector<RectLayer> m_starLayers;
    bool m_placed = false;
    mutable QImage m_cloudBuffer;
};

} // namespace orvanta::effects
