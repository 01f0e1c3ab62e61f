#pragma once
// "interstellar": a flight through space seen from just above the black band. Fifty-five warp streaks radiate
// from that point, eighteen celestial bodies grow and drift outwards as they approach, and a violet perspective
// grid with pink horizontal lines scrolls towards the viewer. Unlike the other backgrounds it keeps per-element
// state, advanced by fixed steps per tick; each build draws a new random scene, while the grid keeps its phase.
#include "effects/BackgroundView.h"
#include "effects/LayerPainting.h"

#include <QImage>
#include <QLineF>

#include <optional>
#include <vector>

namespace orvanta::effects {

class InterstellarBackgroundView : public BackgroundView {
    Q_OBJECT
  public:
    enum class CelestialType { planet, gasGiant, galaxy, nebula, bigNebula };

    struct WarpStar {
        double angle = 0;
        double distance = 0;
        double speed = 0;
        double length = 0;
        double brightness = 0;
        double hue = 0; // 0: white
        // The streak as last placed.
        std::optional<QLineF> path;
        double lineWidth = 1;
        QColor stroke;
        double opacity = 1;
    };

    // A layer of a body: a gradient (radial about `start`, or axial from `start` to `end`) clipped to its
    // frame's rounded rectangle.
    struct GradientLayer {
        QRectF frame;
        QGradientStops stops;
        QPointF start{0.5, 0.5};
        QPointF end{1, 1};
        bool axial = false;
        double cornerRadius = 0;
        double opacity = 1;
    };
    struct Ring {
        QRectF ellipse; // around the ring's own origin
        QColor stroke;
        std::optional<QPointF> position;
        double rotation = 0;
        double scale = 1;
    };
    // A spiral arm (a polyline at `position` in the body) or a disc (a radial gradient layer).
    struct Detail {
        std::vector<QPointF> arm;
        QPointF position;
        QColor stroke;
        std::optional<GradientLayer> disc;
    };
    struct CelestialBody {
        GradientLayer layer;
        RadialLayer glowLayer;
        std::optional<Ring> ringLayer;
        std::vector<Detail> detailLayers;
        double x = 0;
        double y = 0;
        double baseSize = 0;
        double scale = 0;
        double speed = 0;
        CelestialType type = CelestialType::planet;
        double rotation = 0;
        double rotationSpeed = 0;
        double baseHue = 0;
        bool placed = false;
    };
    struct GridLine {
        QString name; // its place along the grid, i / 14 with four decimals
        std::optional<QLineF> path;
        double opacity = 1;
        double lineWidth = 1;
    };

    explicit InterstellarBackgroundView(const EffectEnvironment& environment, QObject* parent = nullptr);

    static constexpr int starCount = 55;
    static constexpr int celestialCount = 18;
    static CelestialType typeAt(int index);

    std::vector<WarpStar>& warpStars() { return m_warpStars; }
    const std::vector<WarpStar>& warpStars() const { return m_warpStars; }
    std::vector<CelestialBody>& celestialBodies() { return m_bodies; }
    const std::vector<CelestialBody>& celestialBodies() const { return m_bodies; }
    // The grid's fifteen converging segments (none without a grid).
    const std::vector<QLineF>& vaporwaveGridLayer() const { return m_grid; }
    std::vector<GridLine>& vaporwaveHorizontalLines() { return m_lines; }
    const std::vector<GridLine>& vaporwaveHorizontalLines() const { return m_lines; }
    double gridAnimationOffset() const { return m_gridAnimationOffset; }

  protected:
    void rebuildLayers() override;
    void tick(double t) override;
    void draw(QPainter& painter) const override;

  private:
    void createVaporwaveGrid();
    void updateVaporwaveGridLines(double horizonY, double gridHeight, double vanishX);
    void createCelestialBody(int index);
    void drawBody(QPainter& painter, const CelestialBody& body) const;

    EffectRandom m_random;
    std::vector<WarpStar> m_warpStars;
    std::vector<CelestialBody> m_bodies;
    std::vector<QLineF> m_grid;
    QRectF m_gridMask;
    std::vector<GridLine> m_lines;
    double m_gridAnimationOffset = 0;
    bool m_built = false;
    mutable QImage m_gridImage;
    mutable double m_gridImageScale = 0;
    mutable QSizeF m_gridImageSize;
};

} // namespace orvanta::effects
