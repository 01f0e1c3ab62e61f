#pragma once
// "cyberGrid": a still perspective grid of cyan lines whose opacities pulse, and a magenta scan line sweeping from
// the black band to the top edge every 5 s.
#include "effects/BackgroundView.h"

#include <QLineF>

#include <optional>
#include <vector>

namespace orvanta::effects {

class CyberGridBackgroundView : public BackgroundView {
    Q_OBJECT
  public:
    struct LineLayer {
        std::optional<QLineF> path; // none until a tick gives it one
        double opacity = 1;
    };

    explicit CyberGridBackgroundView(const EffectEnvironment& environment, QObject* parent = nullptr);

    static constexpr double gridSpacing = 30;
    static QColor gridColor();
    static QColor scanColor();
    const std::vector<LineLayer>& horizontalLineLayers() const { return m_horizontal; }
    const std::vector<LineLayer>& verticalLineLayers() const { return m_vertical; }
    // The scan line's height (y-up), while it is built and placed.
    std::optional<double> scanLineY() const;
    // The scan glow's frame.
    std::optional<QRectF> scanGlowFrame() const { return m_scanGlow; }

  protected:
    void rebuildLayers() override;
    void tick(double t) override;
    void draw(QPainter& painter) const override;

  private:
    std::vector<LineLayer> m_horizontal;
    std::vector<LineLayer> m_vertical;
    std::optional<LineLayer> m_scanLine;
    std::optional<QRectF> m_scanGlow;
    bool m_built = false;
};

} // namespace orvanta::effects
