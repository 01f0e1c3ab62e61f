#pragma once
// "pulseWave": eight rings expanding from a centre above the top edge, with fifteen orbiting particles.
#include "effects/BackgroundView.h"
#include "effects/LayerPainting.h"

#include <optional>
#include <vector>

namespace orvanta::effects {

class PulseWaveBackgroundView : public BackgroundView {
    Q_OBJECT
  public:
    struct RingLayer {
        std::optional<QRectF> circle; // the path: the circle inscribed in this square
        QColor stroke;
    };

    explicit PulseWaveBackgroundView(const EffectEnvironment& environment, QObject* parent = nullptr);

    static constexpr int ringCount = 8;
    static constexpr int particleCount = 15;
    const std::vector<RingLayer>& ringLayers() const { return m_rings; }
    const std::vector<RadialLayer>& particleLayers() const { return m_particles; }

  protected:
    void rebuildLayers() override;
    void tick(double t) override;
    void draw(QPainter& painter) const override;

  private:
    std::vector<RingLayer> m_rings;
    std::vector<RadialLayer> m_particles;
    bool m_placed = false;
};

} // namespace orvanta::effects
