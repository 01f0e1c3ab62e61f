#pragma once
// Drawing pieces the music views share: the translucent material behind floating bars, soft shadows, rounded
// pictures, and a button made of one symbol.
#include "platform/Spring.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRectF>

#include <functional>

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
// The secondary label colour the page's quieter texts and placeholders use.
QColor secondaryColour();
// The spring of the page's own changes (a playlist opened, the library shown).
inline constexpr platform::Spring pageSpring{0.5, 0.7};

// A floating bar's background filling `rect`: a soft shadow (`shadow` spread over `shadowRadius`, kept inside the
// rectangle) under the material, both with corners of `radius`. The bar is drawn once per height and look at a
// small width; wider bars put its ends down as they are and stretch its uniform middle.
void paintBarBackground(QPainter& painter, const QRectF& rect, double radius, const QColor& shadow,
                        double shadowRadius);

// A drawing kept as a picture at the device's pixel density and put down again as it is, until its owner says
// what it shows has changed: a grid scrolled under a floating header repaints every visible cell each frame, and
// at a pixel ratio of 2 antialiased shapes cost far more to fill than a picture costs to copy.
class PaintCache {
  public:
    void invalidate() { m_stale = true; }
    // Draws through `draw` (origin at the picture's top left) into the picture when it is stale, then puts the
    // picture on `painter` at `at`. A redraw of the same size reuses the picture's memory.
    void paint(QPainter& painter, const QSize& size, const std::function<void(QPainter&)>& draw,
               const QPointF& at = {});
    // The picture as last drawn for `size` and `dpr` (drawn first when stale).
    const QPixmap& picture(const QSize& size, double dpr, const std::function<void(QPainter&)>& draw);

  private:
    QPixmap m_picture;
    bool m_stale = true;
};

// One picture shared by every view that draws the same thing (`key` names the drawing and all it depends on);
// kept in the application's pixmap cache.
QPixmap sharedPicture(const QString& key, const QSize& size, double dpr, const std::function<void(QPainter&)>& draw);
// The pixel ratio `painter` draws at.
double paintRatio(const QPainter& painter);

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
    void draw(QPainter& p, const QSize& size) const;

    QString m_symbol;
    double m_pointSize;
    QColor m_colour;
    double m_padding = 10;
    bool m_ring = false;
    QColor m_disc;
};

} // namespace orvanta::music
