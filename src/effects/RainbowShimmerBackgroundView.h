#pragma once
// "rainbow": twelve horizontal bands whose hues drift through the colour wheel, with twenty-five twinkling
// sparkles.
#include "effects/BackgroundView.h"
#include "effects/LayerPainting.h"

#include <vector>

namespace orvanta::effects {

class RainbowShimmerBackgroundView : public BackgroundView {
    Q_OBJECT
  public:
    explicit RainbowShimmerBackgroundView(const EffectEnvironment& environment, QObject* parent = nullptr);

    static constexpr int bandCount = 12;
    static constexpr int sparkleCount = 25;
    const std::vector<RectLayer>& bandLayers() const { return m_bands; }
    const std::vector<RectLayer>& sparkleLayers() const { return m_sparkles; }

  protected:
    void rebuildLayers() override;
    void tick(double t) override;
    void draw(QPainter& painter) const override;

  private:
    std::vector<RectLayer> m_bands;
    std::vector<RectLayer> m_sparkles;
    bool m_placed = false;
};

} // namespace orvanta::effects
