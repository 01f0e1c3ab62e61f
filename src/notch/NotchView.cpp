/*
 * Lays out the notch and its child widgets, paints its outline, and works out where it takes the
 * pointer. A change in the model or the settings mostly arrives at relayout(), which computes a
 * Layout, hands the new rectangle and fill opacity to animateTo(), and places the children. The
 * springs then feed setBody() and setFillOpacity() step by step, and each stores its value and
 * asks for a repaint. So m_layout and m_targetBody describe where the notch is going, while m_body
 * is where it is now; painting, hover and the regions follow m_body. The toast and the analysis
 * bubble run on springs of their own, as a presence from 0 to 1 that drives both position and
 * visibility.
 */
#include "notch/NotchView.h"

#include "notch/Animation.h"
#include "notch/LiquidFormTracker.h"
#include "notch/NotchCapsule.h"
#include "notch/NotchContextMenu.h"
#include "notch/NotchGestures.h"
#include "notch/NotchLeftSide.h"
#include "notch/NotchModel.h"
#include "notch/NotchPages.h"
#include "notch/NotchViewRegistry.h"
#include "notch/ToastView.h"
#include "overlay/NotchWindow.h"
#include "platform/Spring.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace orvanta::notch {

namespace {

constexpr double rowSpacerWidth = 12;
// Serves both as the inset at either side of a strip and as the gap below it, so computeLayout()
// and placeChildren() have to count it alike.
constexpr double stripPadding = 10;
constexpr double toastBottomPadding = 20;
constexpr double bubbleTopPadding = 10;

QRegion regionOf(const QPainterPath& path) {
    // Curves flattened finely (at 8 times the size), so that the rounded corners and ears stay round on whole
    // pixels.
    constexpr double fine = 8;
    // Flattening tolerates a fixed error in the coordinates it works in, so enlarging first and
    // shrinking afterwards cuts that error to an eighth. toPolygon() then rounds the points to
    // whole pixels, which QRegion needs.
    const QPolygonF polygon = path.toFillPolygon(QTransform::fromScale(fine, fine));
    return QRegion(QTransform::fromScale(1 / fine, 1 / fine).map(polygon).toPolygon(), Qt::WindingFill);
}

// The body of the notch: holds the sides, the middle and the strips, clips them to its rectangle, and takes
// the clicks and the right click that no part inside takes.
class NotchBodyWidget final : public PressArea {
  public:
    NotchBodyWidget(NotchView* view, NotchModel* model) : PressArea(view), m_view(view), m_model(model) {
        setAttribute(Qt::WA_NoSystemBackground);
    }

  protected:
    void released(PressGesture::Kind kind) override {
        // A click, or a drag of at least 10 pt, opens the collapsed notch on the page last shown.
        if (!m_model->isExpanded() && PressGesture::opens(kind))
            m_model->expand(std::nullopt, false, 3.0, false);
    }
    // Accepting the event keeps it from travelling on to the parent widgets.
    void contextMenuEvent(QContextMenuEvent* event) override {
        m_view->showContextMenu(event->globalPos());
        event->accept();
    }

  private:
    NotchView* m_view;
    NotchModel* m_model;
};

} // namespace

NotchView::NotchView(NotchModel* model, QWidget* parent) : OverlayContent(parent), m_model(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    // The body widget comes first because it is the parent of the sides, zones, pages and strips
    // and clips them. The toast is a child of the view instead, since it rests near the bottom of
    // the view, outside the body.
    m_bodyWidget = new NotchBodyWidget(this, model);
    m_leftSide = new LeftSideView(model, m_bodyWidget);
    m_zones = {new CollapsedZoneView(model, CollapsedZone::notchLeftHalf, m_bodyWidget),
               new CollapsedZoneView(model, CollapsedZone::notchRightHalf, m_bodyWidget)};
    m_pageSwitch = new PageSwitch(model, m_bodyWidget);
    m_rightSide = new RightSideView(model, m_bodyWidget);
    m_commandStrip = new NotchCapsule(NotchCapsule::Kind::command, false, m_bodyWidget, &model->scheduler());
    m_lineStrip = new NotchCapsule(NotchCapsule::Kind::line, false, m_bodyWidget, &model->scheduler());
    m_toast = new ToastView(this);
    m_toast->setOnTap([model] { model->hideToast(); });
    m_toast->hide();

    const settings::AppSettings* s = model->appSettings();
    auto relayout = [this] { this->relayout(); };
    connect(model, &NotchModel::geometryChanged, this, relayout);
    connect(model, &NotchModel::currentRandomIconChanged, this, relayout);
    connect(s, &settings::AppSettings::notchIconChanged, this, relayout);
    connect(s, &settings::AppSettings::notchIconColorChanged, this, relayout);
    connect(&AssistantActivitySource::shared(), &AssistantActivitySource::activityChanged, this, relayout);
    connect(m_pageSwitch, &PageSwitch::sizeChanged, this, relayout);

    // Passing the same rectangle twice repaints the notch where it stands, without a new layout.
    auto restyle = [this] {
        updateBackgroundLayer();
        repaintNotch(m_body, m_body);
    };
    connect(s, &settings::AppSettings::notchBackgroundChanged, this, restyle);
    connect(s, &settings::AppSettings::notchShadowChanged, this, restyle);
    connect(s, &settings::AppSettings::notchShadowOpacityChanged, this, restyle);
    connect(s, &settings::AppSettings::notchShadowRadiusChanged, this, restyle);
    connect(s, &settings::AppSettings::specialEffectChanged, this, &NotchView::updateEffectLayer);
    connect(s, &settings::AppSettings::specialEffectDistanceChanged, this, &NotchView::updateEffectLayer);
    connect(s, &settings::AppSettings::enableLiquidFormModeChanged, this, &NotchView::outlineChanged);
    connect(model->liquidFormTracker(), &LiquidFormTracker::shapeChanged, this, [this] {
        if (m_model->appSettings()->enableLiquidFormMode())
            outlineChanged();
    });
    connect(model, &NotchModel::showToastChanged, this, &NotchView::updateToast);
    connect(model, &NotchModel::toastMessageChanged, this, &NotchView::updateToast);
    connect(model, &NotchModel::showAnalysisBubblesChanged, this, &NotchView::updateBubbles);
    connect(s, &settings::AppSettings::showAnalysisBubblesChanged, this, &NotchView::updateBubbles);
    connectHandlers();

    // Hover comes from pointer movement over any widget of the notch.
    qApp->installEventFilter(this);
    // Both calls reach into the child widgets, so they come after those are made. The view is not
    // visible yet, so size, fill and toast are set at once instead of being animated;
    // resizeEvent() centres the body again when the view gets another size.
    relayout();
    updateToast();
}

PageNavigationBar* NotchView::pageBar() {
    if (!m_pageBar) {
        m_pageBar = new PageNavigationBar(m_model, m_bodyWidget);
        // Under the page, as when it was made before it.
        m_pageBar->stackUnder(m_pageSwitch);
    }
    return m_pageBar;
}

// The filter sits on the application object, not on a widget of this view, so it is taken off
// before the members that eventFilter() reads are destroyed.
NotchView::~NotchView() {
    qApp->removeEventFilter(this);
}

NotchOutline NotchView::liquidNotchShape() const {
    NotchOutline outline;
    if (m_model->appSettings()->enableLiquidFormMode())
        outline.liquid = m_model->liquidFormTracker()->shapeValues();
    return outline;
}

// Computes sizes only and moves nothing. Fields of the other state stay at zero or empty: a
// collapsed layout has no page, an expanded one no zones, sides or strips. In the expanded case
// the page switch must already show the right page, because its current size is read here.
NotchView::Layout NotchView::computeLayout() const {
    Layout l;
    const DisplayResolutionFactors f = m_model->displayResolutionFactors();
    const double band = notchBandHeight(f);
    l.expanded = m_model->isExpanded();
    if (!l.expanded) {
        const QSizeF padding = m_model->highlightedPadding();
        l.sideWidth = m_model->sideWidth();
        // Each zone covers half the hardware notch and takes half the extra padding. With a notch
        // 200 wide and padding of 8 by 4, a zone is 104 wide and the band plus 2 high, so the two
        // together span 208.
        l.zone = {hardwareNotchWidth(f) * 0.5 + padding.width() * 0.5, band + padding.height() * 0.5};
        l.topRowHeight = std::max({l.zone.height(), m_leftSide->contentHeight(), m_rightSide->contentHeight()});
        double height = l.topRowHeight;
        if (m_model->appSettings()->enableCurrentLineDisplay() && m_model->isHighlighted()) {
            // Both strips use the command strip's height. At a height of 24, one strip adds 24 +
            // 10 = 34 to the body and two add 68; a strip without text adds nothing.
            l.stripHeight = m_commandStrip->sizeHint().height();
            if (m_model->currentTerminalSession())
                l.command = m_model->currentSessionCommand();
            l.line = m_model->currentSessionLine();
            for (const std::optional<QString>& strip : {l.command, l.line})
                if (strip)
                    height += l.stripHeight + stripPadding;
        }
        l.body = {2 * l.sideWidth + 2 * l.zone.width(), height};
    } else {
        const bool bar = isOnMainPage(m_model->page());
        l.barHeight = bar ? band : 0;
        // The content starts under the bar, or under the band on pages without one.
        l.pageTop = band;
        l.page = m_pageSwitch->currentSize();
        l.body = {l.page.width(), l.pageTop + l.page.height()};
    }
    return l;
}

// Centred in the view and flush with its top edge, in whole pixels: in a view 1000 wide, a body of
// 281 starts at 359.5, rounded to 360. It reads m_layout, so it is current only after
// computeLayout() has been stored there.
QRectF NotchView::targetBodyRect() const {
    const double w = std::round(m_layout.body.width());
    const double h = std::round(m_layout.body.height());
    return {std::round((width() - w) / 2), 0, w, h};
}

// The comparison is exact, so a body that is still a fraction of a pixel from its target counts as
// moving.
bool NotchView::isSettled() const {
    return m_body == targetBodyRect() && m_fillOpacity == (m_layout.expanded ? 0.0 : 1.0);
}

QRectF NotchView::rowRect() const {
    const double spacer = rowSpacerWidth * m_model->displayResolutionFactors().x;
    return m_body.adjusted(-spacer, 0, spacer, 0);
}

void NotchView::relayout() {
    // Showing a page reports its size, which asks for a layout again.
    if (m_inRelayout)
        return;
    // A nested call is dropped, not queued. Nothing is lost when showPage() causes it, because the
    // page's size is read afterwards, in computeLayout().
    m_inRelayout = true;
    const bool expanded = m_model->isExpanded();
    m_pageSwitch->showPage(expanded ? std::optional(m_model->page()) : std::nullopt);
    m_layout = computeLayout();
    if (m_layout.command)
        m_commandStrip->setText(*m_layout.command);
    if (m_layout.line)
        m_lineStrip->setText(*m_layout.line);
    for (NotchCapsule* strip : {m_commandStrip, m_lineStrip})
        strip->setColour(m_model->notchIconColor());
    animateTo(targetBodyRect(), expanded ? 0.0 : 1.0);
    // Needed even though setBody() places the children too: setBody() returns early when the
    // rectangle is unchanged, for example when a side or a strip changed inside a body of the same
    // size.
    placeChildren();
    updateEffectLayer();
    updateBackgroundLayer();
    updateBubbles();
    updateRegions();
    m_inRelayout = false;
}

// Moves by spring only when currentAnimation() gives one, the view is visible and there is a body
// to start from; otherwise the values jump. Size and fill are judged separately, so a change of
// size alone leaves the fill as it is.
void NotchView::animateTo(const QRectF& target, double fillOpacity) {
    const std::optional<platform::Spring> spring = currentAnimation();
    const bool animate = spring && isVisible() && !m_body.isEmpty();
    if (target != m_targetBody) {
        // Stored before the body moves, since placeChildren() hangs the bubble from it. The
        // comparison above also keeps a relayout that ends at the same rectangle from restarting a
        // running spring.
        m_targetBody = target;
        if (animate) {
            platform::SpringAnimation* animation = startSpring(m_bodyAnimation, *spring, m_body, target, this,
                                                               [this](const QVariant& v) { setBody(v.toRectF()); });
            connect(animation, &QAbstractAnimation::finished, this, [this] { evaluateHoverAtPointer(); });
        } else {
            stopSpring(m_bodyAnimation);
            setBody(target);
        }
    }
    // Halfway through a fade the current opacity differs from the wanted one although the spring
    // is already heading there; such a spring is left to finish.
    const bool fillMoving = m_fillAnimation && m_fillAnimation->endValue().toDouble() == fillOpacity;
    if (fillOpacity != m_fillOpacity && !fillMoving) {
        if (animate) {
            startSpring(m_fillAnimation, *spring, m_fillOpacity, fillOpacity, this,
                        [this](const QVariant& v) { setFillOpacity(std::clamp(v.toDouble(), 0.0, 1.0)); });
        } else {
            stopSpring(m_fillAnimation);
            setFillOpacity(fillOpacity);
        }
    }
}

void NotchView::setBody(const QRectF& body) {
    if (body == m_body)
        return;
    const QRectF before = m_body;
    m_body = body;
    placeChildren();
    // Covers the old and the new place together, so the pixels a shrinking body leaves are
    // cleared.
    repaintNotch(before, body);
    updateRegions();
    placeToast();
}

void NotchView::setFillOpacity(double opacity) {
    if (opacity == m_fillOpacity)
        return;
    m_fillOpacity = opacity;
    update(notchBounds(m_body).toAlignedRect());
}

// Widths of the parts come from the layout aimed at, but the centre and the right edge come from
// the body's current width. During a spring the parts therefore keep their size and stay centred
// while the body widget clips them. Coordinates are the body widget's own, except for the bubble,
// which is placed in the view.
void NotchView::placeChildren() {
    const Layout& l = m_layout;
    const QRect body = m_body.toAlignedRect();
    m_bodyWidget->setGeometry(body);
    const double w = body.width();
    const double mid = w / 2;
    auto place = [](QWidget* widget, bool visible, const QRectF& rect) {
        widget->setVisible(visible);
        if (visible)
            widget->setGeometry(rect.toRect());
    };
    const bool collapsed = !l.expanded;
    place(m_leftSide, collapsed && l.sideWidth > 0, QRectF(0, 0, l.sideWidth, l.topRowHeight));
    place(m_rightSide, collapsed && l.sideWidth > 0, QRectF(w - l.sideWidth, 0, l.sideWidth, l.topRowHeight));
    const double zoneTop = (l.topRowHeight - l.zone.height()) / 2;
    place(m_zones[0], collapsed, QRectF(mid - l.zone.width(), zoneTop, l.zone.width(), l.zone.height()));
    place(m_zones[1], collapsed, QRectF(mid, zoneTop, l.zone.width(), l.zone.height()));
    // The page bar measures its labels (the first text, which loads the font database): made when first shown.
    const bool bar = l.expanded && l.barHeight > 0;
    // Testing m_pageBar keeps pageBar() from making a bar merely to hide it; once it exists, it
    // has to pass here so that it gets hidden.
    if (bar || m_pageBar)
        place(pageBar(), bar, QRectF(mid - l.page.width() / 2, 0, l.page.width(), l.barHeight));
    // Kept relative to the middle of the body: a page 600 wide is stored at x = -300, and lands at
    // 50 in a body 700 wide. After a collapse the page fading out stays centred this way while the
    // body narrows.
    if (l.expanded)
        m_lastPageRect = QRectF(-l.page.width() / 2, l.pageTop, l.page.width(), l.page.height());
    const bool pages = l.expanded || m_pageSwitch->leavingCount() > 0;
    if (pages && m_lastPageRect)
        place(m_pageSwitch, true, m_lastPageRect->translated(mid, 0));
    else
        m_pageSwitch->hide();
    // The strips stack below the top row, and the line strip moves up when there is no command.
    // With a row of 38 and strips of 24 it sits at 72 below a command, at 38 without one. The
    // width is held at zero or more for a body narrower than both insets.
    double y = l.topRowHeight;
    place(m_commandStrip, collapsed && l.command.has_value(),
          QRectF(stripPadding, y, std::max(0.0, w - 2 * stripPadding), l.stripHeight));
    if (collapsed && l.command)
        y += l.stripHeight + stripPadding;
    place(m_lineStrip, collapsed && l.line.has_value(),
          QRectF(stripPadding, y, std::max(0.0, w - 2 * stripPadding), l.stripHeight));
    if (m_bubbles) {
        const QSize hint = preferredSize(*m_bubbles);
        // Measured from the target, not from the moving body, so the bubble does not ride along
        // with the body's spring.
        const double top = m_targetBody.bottom() + bubbleTopPadding;
        // At presence 0 the bubble sits just above the view's top edge. With top 60 and height 40,
        // it is at y = -40 at presence 0, at 10 at 0.5, and at 60 at 1.
        const double away = (1 - m_bubblePresence) * (top + hint.height());
        m_bubbles->setGeometry(QRect(int(std::round((width() - hint.width()) / 2.0)), int(std::round(top - away)),
                                     hint.width(), hint.height()));
    }
}

// An empty body gives a null rectangle, which adds nothing when repaintNotch() unites it with
// another.
QRectF NotchView::notchBounds(const QRectF& body) const {
    if (body.isEmpty())
        return {};
    return outlineReach(liquidNotchShape().path(body).boundingRect());
}

QRectF NotchView::outlineReach(QRectF bounds) const {
    const QString shadow = m_model->appSettings()->notchShadow();
    if (shadow != QLatin1String("none")) {
        // The same offset as in paintFill(); if the two differ, part of the shadow falls outside
        // the repainted area.
        const QPointF offset(0, m_model->shadowColor() == QColor(Qt::transparent) ? 0 : 5);
        bounds |= NotchShadow::bounds(bounds, m_model->shadowRadius(), offset);
    }
    return bounds.adjusted(-1, -1, 1, 1);
}

void NotchView::repaintNotch(const QRectF& before, const QRectF& after) {
    update((notchBounds(before) | notchBounds(after)).toAlignedRect());
}

void NotchView::outlineChanged() {
    const QRectF bounds = notchBounds(m_body);
    // The outline last painted is joined to the present one, so that a bulge that has drawn back
    // is erased.
    QRegion dirty = (bounds | QRectF(m_paintedOutline.path(m_body).boundingRect())).toAlignedRect();
    if (m_model->appSettings()->notchShadow() == QLatin1String("none")) {
        // Only the sides and the bottom move; the inside and the top edge stay (the gradient spans the outline
        // at rest), so the widgets inside are not repainted at the tick rate.
        dirty -= m_body.adjusted(2, 0, -2, -(notchCornerRadius + 8)).toRect();
    } else {
        // A shadow moves with the whole outline, so nothing is left out here, and the area the old
        // shadow covered is added.
        dirty +=
            NotchShadow::bounds(m_paintedOutline.path(m_body).boundingRect(), m_model->shadowRadius(), QPointF(0, 5))
                .toAlignedRect();
    }
    update(dirty);
    updateRegions();
}

// Keeps three areas: the hit region is the outline laid into the wider row, the painted region is
// the outline of the body itself, and the interactive region is the hit region plus the toast. The
// bubble counts in all of them while it is visible.
void NotchView::updateRegions() {
    const NotchOutline outline = liquidNotchShape();
    QRegion hit = m_body.isEmpty() ? QRegion() : regionOf(outline.path(rowRect()));
    QRegion painted = m_body.isEmpty() ? QRegion() : regionOf(outline.path(m_body));
    if (m_bubbles && m_bubbles->isVisible()) {
        hit += m_bubbles->geometry();
        painted += m_bubbles->geometry();
    }
    QRegion interactive = hit;
    // Uses the flag and the resting place, so the toast can take a click while it is still sliding
    // in. The painted region goes by presence and current geometry instead, so a leaving toast
    // stays in it until it is gone.
    if (m_model->showToast())
        interactive += toastRect().toAlignedRect();
    if (m_toastPresence > 0)
        painted += m_toast->geometry();
    // This runs at every step of a spring, so listeners are told only when a region really
    // differs.
    if (hit == m_hitRegion && interactive == m_interactiveRegion && painted == m_paintedRegion)
        return;
    m_hitRegion = hit;
    m_interactiveRegion = interactive;
    m_paintedRegion = painted;
    emit regionsChanged();
}

QRegion NotchView::hitRegion() const {
    return m_hitRegion;
}

QRegion NotchView::interactiveRegion() const {
    return m_interactiveRegion;
}

QRegion NotchView::paintedRegion() const {
    return m_paintedRegion;
}

NotchBackgroundStyle NotchView::backgroundStyle() const {
    return notchBackgroundStyle(m_model->appSettings()->notchBackground());
}

double NotchView::physicalNotchRatio() const {
    // The namespace has to be written out, because inside the class the member of the same name
    // hides the free function.
    return notch::physicalNotchRatio(m_model->isExpanded(), m_model->height());
}

// Also refreshes m_restingBounds and m_paintedOutline, so it must run before the resting bounds
// are used in a paint.
const QPainterPath& NotchView::paintedPath() {
    const NotchOutline outline = liquidNotchShape();
    // The outline's paths are made again only when it changed (an icon repaints its corner many times a second).
    if (outline != m_paintedOutline || m_body != m_paintedBody || m_paintedPath.isEmpty()) {
        m_paintedOutline = outline;
        m_paintedBody = m_body;
        m_paintedPath = outline.path(m_body);
        m_restingBounds = notchShapePath(m_body).boundingRect();
    }
    return m_paintedPath;
}

bool NotchView::isFillStill() const {
    // Nothing under the fill, an outline at rest, the collapsed notch (the open panel's pages cover the fill).
    return !m_effectLayer && !m_model->appSettings()->enableLiquidFormMode() && !m_layout.expanded && isSettled();
}

void NotchView::paintFill(QPainter& p) {
    const QPainterPath& path = paintedPath();
    const bool shadow = m_model->appSettings()->notchShadow() != QLatin1String("none");
    QColor shadowColour = m_model->shadowColor();
    const QPointF shadowOffset(0, shadowColour == QColor(Qt::transparent) ? 0 : 5);
    // The colour's own alpha is scaled by the setting: 0.8 at an opacity of 0.5 gives 0.4.
    shadowColour.setAlphaF(float(shadowColour.alphaF() * m_model->shadowOpacity()));
    // The gradient's unit square is the outline at rest, so a bulge moves the edge but not the gradient.
    const QRectF gradientBounds = m_restingBounds;
    const NotchBackgroundStyle style = backgroundStyle();
    const double ratio = physicalNotchRatio();
    const auto fill = [&](QPainter& q) {
        if (shadow)
            m_shadow.paint(q, path, shadowColour, m_model->shadowRadius(), shadowOffset);
        if (m_fillOpacity > 0) {
            // Saved and restored so that neither the hint nor the opacity carries over to the
            // background painted next.
            q.save();
            q.setRenderHint(QPainter::Antialiasing, false);
            q.setOpacity(m_fillOpacity);
            q.fillPath(path, Qt::black);
            q.restore();
        }
        paintNotchBackground(q, path, gradientBounds, style, ratio);
    };
    // At rest the fill is the same picture frame after frame, while what lies on it (an animated icon) changes
    // many times a second: it is drawn once and blitted.
    if (isFillStill()) {
        // The key joins the values the picture is drawn from. A new input to the fill has to be
        // added here, or the old picture stays on screen when it changes.
        const QByteArray key = platform::paintCacheKey(m_fillOpacity, ratio, shadow, shadowColour.rgba(),
                                                       m_model->shadowRadius(), m_body) +
                               style.id.toUtf8();
        m_fillCache.paint(p, outlineReach(path.boundingRect()), key, fill);
    } else {
        m_fillCache.clear();
        fill(p);
    }
}

void NotchView::paintEvent(QPaintEvent*) {
    if (m_body.isEmpty())
        return;
    // The painter is clipped to the exposed region already.
    QPainter p(this);
    // The particle effect lies behind the notch, in the notch column's frame.
    if (m_effectLayer)
        m_effectLayer->paint(p, m_body);
    paintFill(p);
    if (m_backgroundLayer) {
        p.save();
        // The clip follows the present outline, bulges included, while the layer is drawn into the
        // outline at rest, so its picture does not stretch with them. paintFill() has just brought
        // both up to date.
        p.setClipPath(paintedPath(), Qt::IntersectClip);
        m_backgroundLayer->paint(p, m_restingBounds);
        p.restore();
    }
}

void NotchView::resizeEvent(QResizeEvent* event) {
    OverlayContent::resizeEvent(event);
    // The running spring is heading for a place centred in the old width. Emptying the target
    // makes animateTo() treat the next rectangle as new, even if it equals the former one.
    stopSpring(m_bodyAnimation);
    m_targetBody = QRectF();
    relayout();
    setBody(targetBodyRect());
    placeToast();
    // Sent in any case, since updateRegions() stays silent when the regions come out the same, as
    // they can when only the height changed.
    emit regionsChanged();
}

void NotchView::showEvent(QShowEvent* event) {
    OverlayContent::showEvent(event);
    // appeared() runs at the first show; showing the view again after hiding it does not repeat
    // it.
    if (!m_appeared) {
        m_appeared = true;
        appeared();
    }
}

void NotchView::hideEvent(QHideEvent* event) {
    OverlayContent::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and leaves the
    // observers in place.
    if (!event->spontaneous())
        m_model->removeMusicNotificationObservers();
}

void NotchView::mousePressEvent(QMouseEvent* event) {
    // The row takes what no part of the notch takes and does nothing with it.
    event->accept();
}

void NotchView::keyPressEvent(QKeyEvent* event) {
    // The screenshot shortcut works while the notch has the keyboard and no page took the key.
    if (m_model->isExpanded() && m_model->matchesShortcut(*event, m_model->appSettings()->screenshotShortcut())) {
        m_model->takeScreenshot();
        return;
    }
    OverlayContent::keyPressEvent(event);
}

void NotchView::showContextMenu(const QPoint& globalPosition) {
    QMenu* menu = makeNotchContextMenu(m_model, NotchMenuCopy::general, this);
    // popup() returns at once, so the menu outlives this call and has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

// ---- Hover ----

bool NotchView::eventFilter(QObject* watched, QEvent* event) {
    // As an application filter this sees the events of every widget, so the type is tested first.
    // It returns false on all paths, so the events still reach their widgets.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::Enter && type != QEvent::Leave)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window())
        return false;
    if (type == QEvent::Leave) {
        // Passing from one child to another also sends a Leave; only leaving the whole window ends
        // the hover here.
        if (widget == window())
            setHovered(false);
        if (widget == m_bubbles && m_model->notchWindow())
            m_model->notchWindow()->setIgnoresMouseEvents(true);
        return false;
    }
    if (type == QEvent::Enter && widget == m_bubbles && m_model->notchWindow())
        m_model->notchWindow()->setIgnoresMouseEvents(false);
    // The event's local position belongs to the watched widget, so the global one is mapped into
    // the view.
    if (event->isSinglePointEvent())
        updateHover(mapFromGlobal(static_cast<QSinglePointEvent*>(event)->globalPosition()));
    return false;
}

void NotchView::updateHover(const QPointF& position) {
    // Both tests must hold. The spacers beside the body belong to the hit region but do not start
    // a hover: with a body from 200 to 400 and spacers of 12, a pointer at 195 is in the row and
    // still outside.
    const bool inside = m_body.contains(position) && liquidNotchShape().path(rowRect()).contains(position);
    setHovered(inside);
}

void NotchView::setHovered(bool hovered) {
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    if (hovered)
        m_model->onMouseOver();
    else
        m_model->onMouseOut();
}

void NotchView::evaluateHoverAtPointer() {
    // The notch moved from under a resting pointer.
    if (m_hovered && isVisible())
        updateHover(mapFromGlobal(QCursor::pos()));
}

// ---- Layers ----

void NotchView::updateEffectLayer() {
    const settings::AppSettings* s = m_model->appSettings();
    const settings::SpecialEffect effect = s->specialEffect();
    const NotchViewRegistry::EffectFactory factory =
        effect == settings::SpecialEffect::none ? nullptr : NotchViewRegistry::shared().effectView(effect);
    // Built from the target size, so the effect is made anew for a new destination and not at each
    // step towards it.
    SpecialEffectGeometry geometry{m_targetBody.width(), m_targetBody.height(), s->specialEffectDistance(),
                                   m_model->width(), m_model->height()};
    const QString identity = factory ? settings::toString(effect) + QLatin1Char(':') + geometry.identity() : QString();
    // A matching identity without a layer still goes on when there is a factory, so a layer that
    // could not be made before is tried again.
    if (identity == m_effectIdentity && (m_effectLayer || !factory))
        return;
    if (m_effectLayer) {
        // The area is asked for while the layer still exists. Deleting it then sets the QPointer
        // to null, which the code below relies on.
        update(m_effectLayer->paintBounds(m_body).toAlignedRect());
        delete m_effectLayer.data();
    }
    m_effectIdentity = identity;
    if (!factory || m_targetBody.isEmpty())
        return;
    m_effectLayer = factory(geometry, this);
    if (m_effectLayer)
        connect(m_effectLayer, &NotchLayer::changed, this, [this] {
            if (m_effectLayer)
                update(m_effectLayer->paintBounds(m_body).toAlignedRect());
        });
}

void NotchView::updateBackgroundLayer() {
    const NotchBackgroundStyle style = backgroundStyle();
    const bool animated = style.kind == NotchBackgroundKind::animated && m_model->isExpanded();
    const NotchViewRegistry::BackgroundFactory factory =
        animated ? NotchViewRegistry::shared().backgroundView(style.id) : nullptr;
    // The layer goes when the notch collapses, when the style is not an animated one or has no
    // factory, and when another style is chosen. Otherwise it is kept and only told the new ratio
    // at the end.
    if (!factory || m_backgroundLayerId != style.id) {
        if (m_backgroundLayer)
            update(notchBounds(m_body).toAlignedRect());
        delete m_backgroundLayer.data();
        m_backgroundLayerId.clear();
    }
    if (factory && !m_backgroundLayer) {
        m_backgroundLayer = factory(physicalNotchRatio(), this);
        m_backgroundLayerId = style.id;
        if (m_backgroundLayer)
            connect(m_backgroundLayer, &NotchLayer::changed, this, [this] { update(m_body.toAlignedRect()); });
    }
    if (m_backgroundLayer)
        m_backgroundLayer->setPhysicalNotchRatio(physicalNotchRatio());
}

// ---- Toast and analysis bubble ----

QRectF NotchView::toastRect() const {
    const QSizeF capsule = m_toast->capsuleSize();
    // In a view of 1000 by 600, a capsule of 200 by 40 rests at x = 400 and y = 600 - 20 - 40 =
    // 540.
    return {std::round((width() - capsule.width()) / 2), height() - toastBottomPadding - capsule.height(),
            capsule.width(), capsule.height()};
}

void NotchView::placeToast() {
    // A hidden toast is placed when it comes in (measuring its text would load the fonts at start-up).
    if (m_toastPresence <= 0)
        return;
    const QRectF capsule = toastRect();
    // Hidden, the toast waits below the bottom edge; it moves up as it comes in.
    const double away = (1 - m_toastPresence) * (capsule.height() + toastBottomPadding + ToastView::shadowMargin);
    const double margin = ToastView::shadowMargin;
    m_toast->setGeometry(capsule.adjusted(-margin, -margin, margin, margin).translated(0, away).toAlignedRect());
}

void NotchView::setToastPresence(double presence) {
    if (presence == m_toastPresence)
        return;
    m_toastPresence = presence;
    m_toast->setPresence(presence);
    m_toast->setVisible(presence > 0);
    placeToast();
    updateRegions();
}

void NotchView::updateToast() {
    m_toast->setMessage(m_model->toastMessage());
    placeToast();
    const double target = m_model->showToast() ? 1.0 : 0.0;
    // The flag and the message signal separately, so this can run twice for one toast; a spring
    // already heading for the target is not restarted.
    if (m_toastAnimation && m_toastAnimation->endValue().toDouble() == target)
        return;
    const std::optional<platform::Spring> spring = currentAnimation();
    if (spring && isVisible() && target != m_toastPresence) {
        startSpring(m_toastAnimation, *spring, m_toastPresence, target, this,
                    [this](const QVariant& v) { setToastPresence(std::clamp(v.toDouble(), 0.0, 1.0)); });
    } else {
        stopSpring(m_toastAnimation);
        setToastPresence(target);
    }
    // setToastPresence() does nothing when the presence is unchanged, yet a new message can resize
    // the capsule, so the regions are checked here as well.
    updateRegions();
}

void NotchView::updateBubbles() {
    const bool shown = m_model->appSettings()->showAnalysisBubbles() && m_model->showAnalysisBubbles();
    const auto& factory = NotchViewRegistry::shared().analysisBubbles();
    // The bubble moves in from the top edge and fades, in the animation of whoever changed its flag.
    const std::optional<platform::Spring> spring = isVisible() ? currentAnimation() : std::nullopt;
    if (!shown || !factory) {
        // Nothing to remove, or the bubble is already on its way out.
        if (!m_bubbles || m_bubblesLeaving)
            return;
        if (spring) {
            m_bubblesLeaving = true;
            animateBubbles(*spring, 0);
        } else {
            delete m_bubbles.data();
            updateRegions();
        }
        return;
    }
    if (!m_bubbles) {
        m_bubbles = factory(m_model, this);
        if (!m_bubbles)
            return;
        m_bubblesLeaving = false;
        m_bubbles->show();
        // Starting at 0 makes the next block spring it in; without a spring it is fully there at
        // once.
        setBubblePresence(spring ? 0 : 1);
    }
    // Also turns a leaving bubble round: one that has faded to 0.4 springs back to 1 from there,
    // and clearing the flag keeps it from being deleted at the end.
    if (m_bubblesLeaving || m_bubblePresence < 1) {
        m_bubblesLeaving = false;
        if (spring)
            animateBubbles(*spring, 1);
        else
            setBubblePresence(1);
    }
}

void NotchView::animateBubbles(const platform::Spring& spring, double target) {
    platform::SpringAnimation* animation =
        startSpring(m_bubbleAnimation, spring, m_bubblePresence, target, this,
                    [this](const QVariant& v) { setBubblePresence(std::clamp(v.toDouble(), 0.0, 1.0)); });
    connect(animation, &QAbstractAnimation::finished, this, [this] {
        // The flag is read when the spring finishes, not when it starts, so the end of an entry,
        // or of a leave that was called off, deletes nothing.
        if (m_bubblesLeaving && m_bubbles) {
            m_bubblesLeaving = false;
            delete m_bubbles.data();
            updateRegions();
        }
    });
}

void NotchView::setBubblePresence(double presence) {
    m_bubblePresence = presence;
    if (!m_bubbles)
        return;
    if (presence < 1) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_bubbles->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(m_bubbles);
            m_bubbles->setGraphicsEffect(effect);
        }
        effect->setOpacity(presence);
    } else {
        // A fully shown bubble needs no opacity effect; setting null makes the widget delete the
        // old one, and the cast above then finds none and makes another for the next fade.
        m_bubbles->setGraphicsEffect(nullptr);
    }
    // The position depends on the presence too, so the bubble is placed before its geometry is
    // read into the regions.
    placeChildren();
    updateRegions();
}

} // namespace orvanta::notch
