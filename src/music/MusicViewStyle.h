#pragma once
// Drawing pieces the music views share: the translucent material behind floating bars, soft shadows, rounded
// pictures, and a button made of one symbol.
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

namespace orvanta::music {

// The ultra-thin material (a translucent dark fill; there is no glass here) in a rounded rectangle, outlined in
// white at 25 %.
void paintMaterial(QPainter& painter, const QRectF& rect, double radius);
// A soft shadow of a rounded rectangle: `colour` spread over about `radius` points, moved by `offset`.
void paintSoftShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& colour, double radius,
                     const QPointF& offset = {});
// `image` filling `rect` with its aspect ratio kept (cut to the rectangle), clipped to rounded corners.
void paintImageFill(QPainter& painter, const QImage& image, const QRectF& rect, double cornerRadius);
// `colour` at `opacity`.
QColor withOpacity(QColor colour, double opacity);

// A button that shows one symbol with padding on all sides, the whole padded rectangle taking the click. An
// optional ring (accent fill at 50 % with an accent outline) marks a selected choice.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
  public:
    SymbolButton(const QString& symbol, double pointSize, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    void setSymbolColour(const QColor& colour);
    QColor symbolColour() const { return m_colour; }
    void setPadding(double padding);
    void setRing(bool ring);
    bool hasRing() const { return m_ring; }
    // A disc behind the symbol (the back button's).
    void setDisc(const QColor& colour);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_symbol;
    double m_pointSize;
    QColor m_colour;
    double m_padding = 10;
    bool m_ring = false;
    QColor m_disc;
};

} // namespace orvanta::music
