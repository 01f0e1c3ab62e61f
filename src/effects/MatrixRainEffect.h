#pragma once
// "matrix": green half-width katakana and digits fall from the notch's bottom edge, flickering between glyphs.
#include "effects/ParticleEffectView.h"

#include <QString>

#include <vector>

namespace orvanta::effects {

struct MatrixChar {
    double x = 0;
    double y = 0;
    double velocityX = 0;
    double velocityY = 0;
    double opacity = 1; // the fade factor
    double distanceTraveled = 0;
    // The text layer: its glyph and font size, and whether it has been placed by its centre yet (creation
    // places its frame's corner on the spawn point).
    QString glyph;
    double fontSize = 12;
    bool centred = false;
    // How often the last tick set the layer's glyph (a respawn and the flicker may both do it).
    int glyphChanges = 0;
};

class MatrixRainEffect : public ParticleEffectView {
    Q_OBJECT
  public:
    MatrixRainEffect(const notch::SpecialEffectGeometry& geometry, const EffectEnvironment& environment,
                     QObject* parent = nullptr);

    static constexpr int columnCount = 20;
    // The 45 half-width katakana U+FF71 … U+FF9D, then the ten digits.
    static const QString& matrixChars();
    std::vector<MatrixChar>& chars() { return m_chars; }
    const std::vector<MatrixChar>& chars() const { return m_chars; }
    // The glyph layer's frame (y-up).
    QRectF frameOf(const MatrixChar& c) const;

  protected:
    void tick() override;
    void draw(QPainter& painter) const override;
    QRectF particleBounds() const override;

  private:
    QString randomGlyph();

    std::vector<MatrixChar> m_chars;
};

} // namespace orvanta::effects
