#pragma once
// A view floated over the terminal area, centred at its bottom, present exactly while its flag is set. It
// enters and leaves moving in from an edge of the area while fading, under the animation the flag was changed
// in (the model's current animation); a change made without one shows or removes it at once.
#include "platform/Spring.h"

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;

namespace orvanta::terminal::ui {

class OverlaySlot : public QObject {
    Q_OBJECT
  public:
    enum class Edge { bottom, trailing };
    // Makes the view (or nothing, when there is none to show) as a child of the area.
    using Factory = std::function<QWidget*(QWidget* parent)>;

    // `outset`: the part of the view's rectangle outside its visible frame (room for a shadow); the frame is
    // what sits `bottomPadding` points above the area's bottom.
    OverlaySlot(QWidget* area, Edge edge, double bottomPadding, Factory factory, QMargins outset = {},
                QObject* parent = nullptr);
    ~OverlaySlot() override;

    void setPresent(bool present);
    bool isPresent() const { return m_present; }
    // The view while it is on the area, also while it leaves.
    QWidget* view() const { return m_view; }
    bool isTransitioning() const;
    // Where the view rests: its frame centred horizontally, `bottomPadding` above the bottom (centred
    // vertically when the area is too short for it).
    QRect restingGeometry() const;

  signals:
    // A view was made; the owner restacks its overlays.
    void viewCreated(QWidget* view);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply(double progress);
    void settle();

    QWidget* m_area;
    Edge m_edge;
    double m_bottomPadding;
    Factory m_factory;
    QMargins m_outset;
    bool m_present = false;
    QPointer<QWidget> m_view;
    QPointer<QGraphicsOpacityEffect> m_opacity;
    platform::SpringAnimation* m_animation;
    double m_progress = 0; // 0 off the area, 1 at rest
};

} // namespace orvanta::terminal::ui
