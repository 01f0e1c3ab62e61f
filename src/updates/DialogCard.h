#pragma once
// The card every dialog view puts around its content: 25 pt padding left and right, 20 pt top and bottom, the
// dialog material behind it (ending 10 pt inside the padded content's left and right edges, clipped to a
// rounded rectangle of 16 pt) and a soft shadow (black at 10 %, radius 8 pt, 4 pt down).
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

class QVBoxLayout;

namespace orvanta::updates {

// The dialogs' material. Behind-window blur needs a compositor that offers it; the material is drawn as a
// translucent dark fill, which without a compositor comes out opaque.
struct BlurredWindowBackground {
    enum class Material { hudWindow };
    enum class BlendingMode { behindWindow };
    Material material = Material::hudWindow;
    BlendingMode blendingMode = BlendingMode::behindWindow;

    void paint(QPainter& painter, const QPainterPath& shape) const;
};

class DialogCard : public QWidget {
    Q_OBJECT
  public:
    // `spacing`: between the items of the content stack.
    explicit DialogCard(int spacing, QWidget* parent = nullptr);

    // The vertical content stack, centred.
    QVBoxLayout* stack() const { return m_stack; }
    // The card's outline in this widget's coordinates (what is painted opaque without a compositor).
    QPainterPath cardShape() const;
    QRegion cardRegion() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* m_stack;
    BlurredWindowBackground m_background;
};

} // namespace orvanta::updates
