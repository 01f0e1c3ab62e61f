#pragma once
// A plain button (no bezel, no hover look of its own) whose label is a row of symbols and texts, centred
// vertically, on an optional rounded background with an optional outline. The chat's chips, pills, small icon
// buttons and call-to-action buttons are all made of it.
#include <QAbstractButton>
#include <QBrush>
#include <QFont>
#include <QGradient>
#include <QList>
#include <QMarginsF>

#include <optional>

namespace orvanta::agent::ui {

struct ChipPart {
    enum class Kind { symbol, text };
    Kind kind = Kind::text;
    QString value;                    // symbol name or text
    double symbolSize = 0;            // text size the symbol is drawn at
    QFont::Weight weight = QFont::Normal;
    QFont font;                       // texts
    QColor color;
    std::optional<QLinearGradient> gradient; // symbols painted with a gradient (in the symbol's box, 0…1)
    double maxWidth = 0;              // texts wider than this end in an ellipsis (0: no limit)

    static ChipPart symbol(const QString& name, double size, const QColor& color, QFont::Weight weight = QFont::Normal);
    static ChipPart text(const QString& text, const QFont& font, const QColor& color, double maxWidth = 0);
    QSizeF size() const;
};

struct ChipLook {
    QMarginsF padding;
    double spacing = 4;
    double radius = 0;
    QBrush fill = Qt::NoBrush;
    QColor stroke;
    double strokeWidth = 0;
};

class ChipButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ChipButton(QList<ChipPart> parts = {}, ChipLook look = {}, QWidget* parent = nullptr);

    void setParts(QList<ChipPart> parts);
    const QList<ChipPart>& parts() const { return m_parts; }
    void setLook(const ChipLook& look);
    const ChipLook& look() const { return m_look; }
    // The texts of the parts, joined by a blank (tests and accessibility).
    QString labelText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QList<ChipPart> m_parts;
    ChipLook m_look;
};

// Draws a row of parts centred vertically in `rect`, from its left edge.
void paintChipParts(QPainter& painter, const QList<ChipPart>& parts, const QRectF& rect, double spacing);
QSizeF chipPartsSize(const QList<ChipPart>& parts, double spacing);

} // namespace orvanta::agent::ui
