#pragma once
// "digitalRain": thirty columns of cyan drops rising from the black band, each a white head with a glow and an
// eight-dot fading trail.
#include "effects/BackgroundView.h"
#include "effects/LayerPainting.h"

#include <array>
#include <vector>

namespace orvanta::effects {

class DigitalRainBackgroundView : public BackgroundView {
    Q_OBJECT
  public:
    static constexpr int columnCount = 30;
    static constexpr int trailLength = 8;
    struct Drop {
        RectLayer head;
        std::array<RectLayer, trailLength> trail;
        RadialLayer glow;
    };

    explicit DigitalRainBackgroundView(const EffectEnvironment& environment, QObject* parent = nullptr);

    static QColor cyanColor();
    const std::vector<Drop>& dropLayers() const { return m_drops; }

  protected:
    void rebuildLayers() override;
    void tick(double t) override;
    void draw(QPainter& painter) const override;

  private:
    std::vector<Drop> m_drops;
    bool m_placed = false;
    mutable std::array<CachedPicture, trailLength> m_dotPictures;
    mutable CachedPicture m_glowPicture;
    mutable CachedPicture m_headPicture;
};

} // namespace orvanta::effects
