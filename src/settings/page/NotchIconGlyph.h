#pragma once
// One notch icon drawn in a fixed frame: an animated icon (live, when the effects registered it, else its still
// form) at its own size scaled about the frame's centre, or a symbol at a point size in a colour. Used by the
// Appearance page's icon preview and by the icon picker's cells. A live icon runs only while some of it can be
// seen: not while it, its page or its section is hidden, nor while it is scrolled out of its scroll area.
#include <QColor>
#include <QPointer>
#include <QWidget>

namespace orvanta::notch {
class NotchLayer;
}

namespace orvanta::settings::page {

class NotchIconGlyph : public QWidget {
    Q_OBJECT
  public:
    NotchIconGlyph(QSize frame, QWidget* parent = nullptr);

    // An animated icon id is drawn scaled by `animatedScale`; any other id as the symbol of that name ("random"
    // as "shuffle") at `symbolSize` in `colour`.
    void show(const QString& id, double symbolSize, double animatedScale, const QColor& colour);
    QString iconId() const { return m_id; }
    double symbolSize() const { return m_symbolSize; }
    double animatedScale() const { return m_scale; }
    bool isAnimated() const { return m_animated; }
    QColor colour() const { return m_colour; }
    // Whether its live icon runs now.
    bool isAnimating() const;

    QSize sizeHint() const override { return m_frame; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QSize m_frame;
    QString m_id;
    double m_symbolSize = 0;
    double m_scale = 1;
    bool m_animated = false;
    QColor m_colour;
    void updateRunning();

    QPointer<notch::NotchLayer> m_layer;
    // The ancestors whose moves and resizes may scroll it into or out of sight.
    QList<QPointer<QWidget>> m_watched;
};

} // namespace orvanta::settings::page
