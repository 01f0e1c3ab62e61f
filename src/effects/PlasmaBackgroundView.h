#pragma once
// "plasma": 12-point cells over the effect area, each coloured by a sum of sine waves of the clock.
#include "effects/BackgroundView.h"

#include <QRectF>

#include <vector>

namespace orvanta::effects {

class PlasmaBackgroundView : public BackgroundView {
    Q_OBJECT
  public:
    struct Cell {
        QRectF frame; // y-up
        QColor colour;
    };

    explicit PlasmaBackgroundView(const EffectEnvironment& environment, QObject* parent = nullptr);

    static constexpr double resolution = 12;
    // Rows from the black band upwards, cells from the left.
    const std::vector<std::vector<Cell>>& pixelLayers() const { return m_pixelLayers; }

  protected:
    void rebuildLayers() override;
    void tick(double t) override;
    void draw(QPainter& painter) const override;

  private:
    std::vector<std::vector<Cell>> m_pixelLayers;
};

} // namespace orvanta::effects
