#pragma once
// The root of the notch in the overlay window. It lays out the notch body (the collapsed strip with its icon,
// click zones and right end, or the expanded panel with its page bar and page), draws the body's outline with
// its shadow, black fill and background style behind the body's widgets, hosts the particle effect, the analysis
// bubble and the toast, turns pointer movement into hover, and carries the change handlers that connect model
// changes to hot keys, music and focus. The body's size follows the model in the spring each change was made in.
#include "notch/NotchBackground.h"
#include "notch/NotchShadow.h"
#include "notch/NotchShape.h"
#include "notch/NotchViewRegistry.h"
#include "overlay/OverlayContent.h"
#include "platform/PaintCache.h"

#include <QPointer>

#include <array>
#include <optional>

namespace orvanta::platform {
class SpringAnimation;
struct Spring;
} // namespace orvanta::platform

namespace orvanta::notch {

class CollapsedZoneView;
class LeftSideView;
class NotchCapsule;
class NotchModel;
class PageNavigationBar;
class PageSwitch;
class RightSideView;
class ToastView;

// The focused pane's terminal widget of the selected tab, or null.
QWidget* currentTerminalWidget(const NotchModel& model);

class NotchView : public overlay::OverlayContent {
    Q_OBJECT
  public:
    explicit NotchView(NotchModel* model, QWidget* parent = nullptr);
    ~NotchView() override;

    QRegion hitRegion() const override;
    QRegion interactiveRegion() const override;
    QRegion paintedRegion() const override;

    NotchModel* model() const { return m_model; }

    // The outline every fill, clip and hit test uses: liquid while liquid form mode is on.
    NotchOutline liquidNotchShape() const;
    // The notch body now (mid-animation too) and where it is heading, in view coordinates.
    QRectF bodyRect() const { return m_body; }
    QRectF targetBodyRect() const;
    // The body has its size and the black fill its opacity.
    bool isSettled() const;
    // The notch row: the body with the 12 pt spacers beside it; the hit shape is the outline laid into it.
    QRectF rowRect() const;
    // Where the toast's capsule rests.
    QRectF toastRect() const;
    // The background style drawn now and the band ratio it is drawn with.
    NotchBackgroundStyle backgroundStyle() const;
    double physicalNotchRatio() const;
    // Opacity of the black fill under the background (1 collapsed, 0 expanded).
    double blackFillOpacity() const { return m_fillOpacity; }
    bool isHovered() const { return m_hovered; }

    // The parts.
    LeftSideView* leftSide() const { return m_leftSide; }
    RightSideView* rightSide() const { return m_rightSide; }
    CollapsedZoneView* zone(int index) const { return m_zones.at(size_t(index)); }
    // Made the first time it is needed.
    PageNavigationBar* pageBar();
    PageSwitch* pageSwitch() const { return m_pageSwitch; }
    NotchCapsule* commandStrip() const { return m_commandStrip; }
    NotchCapsule* lineStrip() const { return m_lineStrip; }
    ToastView* toastView() const { return m_toast; }
    QWidget* analysisBubbles() const { return m_bubbles; }
    NotchLayer* effectLayer() const { return m_effectLayer; }
    NotchBackgroundLayer* backgroundLayer() const { return m_backgroundLayer; }
    QWidget* body() const { return m_bodyWidget; }

    // Shows the general context menu at a global position (the body's right click).
    void showContextMenu(const QPoint& globalPosition);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Layout {
        QSizeF body;
        double topRowHeight = 0;
        double sideWidth = 0;
        QSizeF zone;
        double barHeight = 0;
        double pageTop = 0;
        QSizeF page;
        std::optional<QString> command; // the command strip's text while it shows
        std::optional<QString> line;    // the line strip's
        double stripHeight = 0;         // one strip's capsule
        bool expanded = false;
    };
    Layout computeLayout() const;
    void relayout();
    void placeChildren();
    void setBody(const QRectF& body);
    void setFillOpacity(double opacity);
    void animateTo(const QRectF& body, double fillOpacity);
    QRectF notchBounds(const QRectF& body) const;
    // What painting an outline of these bounds reaches: its shadow and a pixel of edge.
    QRectF outlineReach(QRectF bounds) const;
    const QPainterPath& paintedPath();
    // Whether the fill is the same picture from frame to frame.
    bool isFillStill() const;
    // The shadow, the black fill and the background style.
    void paintFill(QPainter& painter);
    void repaintNotch(const QRectF& before, const QRectF& after);
    void outlineChanged();
    void updateRegions();
    void updateHover(const QPointF& position);
    void setHovered(bool hovered);
    void evaluateHoverAtPointer();
    void updateEffectLayer();
    void updateBackgroundLayer();
    void updateToast();
    void updateBubbles();
    void setToastPresence(double presence);
    void animateBubbles(const platform::Spring& spring, double target);
    void setBubblePresence(double presence);
    void placeToast();
    // The change handlers (NotchView+Handlers.cpp).
    void connectHandlers();
    void isAnimatingChanged();
    void playStateChanged();
    void appeared();

    NotchModel* m_model;
    Layout m_layout;
    QRectF m_body;
    QRectF m_targetBody;
    double m_fillOpacity = 1;
    QPointer<platform::SpringAnimation> m_bodyAnimation;
    QPointer<platform::SpringAnimation> m_fillAnimation;
    QPointer<platform::SpringAnimation> m_toastAnimation;
    std::optional<QRectF> m_lastPageRect; // where a page fading out stays

    QWidget* m_bodyWidget;
    LeftSideView* m_leftSide;
    RightSideView* m_rightSide;
    std::array<CollapsedZoneView*, 2> m_zones{};
    PageNavigationBar* m_pageBar = nullptr;
    PageSwitch* m_pageSwitch;
    NotchCapsule* m_commandStrip;
    NotchCapsule* m_lineStrip;
    ToastView* m_toast;
    double m_toastPresence = 0;
    QPointer<QWidget> m_bubbles;
    double m_bubblePresence = 1;
    bool m_bubblesLeaving = false;
    QPointer<platform::SpringAnimation> m_bubbleAnimation;
    QPointer<NotchLayer> m_effectLayer;
    QString m_effectIdentity;
    QPointer<NotchBackgroundLayer> m_backgroundLayer;
    QString m_backgroundLayerId;

    NotchShadow m_shadow;
    NotchOutline m_paintedOutline;
    QRectF m_paintedBody;
    QPainterPath m_paintedPath;
    QRectF m_restingBounds;
    platform::PaintCache m_fillCache;
    QRegion m_hitRegion;
    QRegion m_interactiveRegion;
    QRegion m_paintedRegion;
    bool m_hovered = false;
    bool m_appeared = false;
    bool m_inRelayout = false;
};

} // namespace orvanta::notch
