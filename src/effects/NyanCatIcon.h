#pragma once
// "nyancat": the pixel-art cat with a flickering rainbow trail, blinking and running. Pixels are 2-point squares;
// each tick shows or hides layers and replaces the two foot pixels.
#include "effects/AnimatedIconView.h"

#include <QColor>

#include <vector>

namespace orvanta::effects {

class NyanCatIconView : public AnimatedIconView {
    Q_OBJECT
  public:
    struct Pixel {
        int x = 0; // pixel units
        int y = 0;
        QColor colour;
        bool hidden = false;
        // The layer's frame: (x × 2, y × 2 − 2, 2, 2).
        QRectF frame() const { return {x * 2.0, y * 2.0 - 2, 2, 2}; }
    };

    explicit NyanCatIconView(const EffectEnvironment& environment, QObject* parent = nullptr);

    // The listed pixels (the still ones and, after the first tick, the two feet), and the rainbow's 60.
    const std::vector<Pixel>& pixelLayers() const { return m_pixelLayers; }
    const std::vector<Pixel>& rainbowLayers() const { return m_rainbowLayers; }
    // Every layer drawn.
    int layerCount() const { return int(m_pixelLayers.size() + m_rainbowLayers.size()); }

  protected:
    void tick(double t) override;
    void draw(QPainter& painter, double now) const override;

  private:
    void showEyes(bool show);
    void updateFeet(int frame);

    std::vector<Pixel> m_pixelLayers;
    std::vector<Pixel> m_rainbowLayers;
};

} // namespace orvanta::effects
