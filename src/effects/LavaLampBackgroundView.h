#pragma once
// "lavaLamp": five warm, wobbling blobs over a dark red gradient. The layers are built once; each tick places them
// over the current size.
#include "effects/BackgroundView.h"
#include "effects/LayerPainting.h"

#include <array>
#include <optional>
#include <vector>

namespace orvanta::effects {

class LavaLampBackgroundView : public BackgroundView {
    Q_OBJECT
  public:
    explicit LavaLampBackgroundView(const EffectEnvironment& environment, QObject* parent = nullptr);

    static constexpr int blobCount = 5;
    static const std::array<QColor, 5>& warmColors();
    // The base gradient's frame, once placed.
    std::optional<QRectF> baseFrame() const { return m_baseFrame; }
    const std::vector<RadialLayer>& blobLayers() const { return m_blobs; }

  protected:
    void tick(double t) override;
    void draw(QPainter& painter) const override;

  private:
    std::optional<QRectF> m_baseFrame;
    std::vector<RadialLayer> m_blobs;
    mutable QImage m_buffer;
};

} // namespace orvanta::effects
