#pragma once
// "blinkingeye": an eye whose gaze wanders and which blinks for 0.2 s every 4 s.
#include "effects/AnimatedIconView.h"
#include "effects/Glide.h"

namespace orvanta::effects {

class BlinkingEyeIconView : public AnimatedIconView {
    Q_OBJECT
  public:
    explicit BlinkingEyeIconView(const EffectEnvironment& environment, QObject* parent = nullptr);

    // The layers' paths (ellipses in these rectangles; none before the first tick) as set by the last tick.
    std::optional<QRectF> eyeWhite() const { return target(m_eyeWhite); }
    std::optional<QRectF> iris() const { return target(m_iris); }
    std::optional<QRectF> pupil() const { return target(m_pupil); }
    std::optional<QRectF> reflection() const { return target(m_reflection); }
    // Iris, pupil and reflection are hidden while the eye is nearly shut.
    bool isIrisHidden() const { return m_irisHidden; }

  protected:
    void tick(double t) override;
    void draw(QPainter& painter, double now) const override;
    bool isGliding(double now) const override;
    double overflow() const override { return 15; }

  private:
    static std::optional<QRectF> target(const Glide<QRectF>& g) {
        return g.has() ? std::optional(g.target()) : std::nullopt;
    }

    Glide<QRectF> m_eyeWhite; // the outline shares its path
    Glide<QRectF> m_iris;
    Glide<QRectF> m_pupil;
    Glide<QRectF> m_reflection;
    bool m_irisHidden = false;
};

} // namespace orvanta::effects
