/*
 * Shows one button per terminal session in a sideways-scrolling strip, with a plus button beside
 * it, and lets tabs be reordered by dragging. syncTabs matches buttons to sessions, relayout works
 * out where each tab starts and ends, and placeTabs puts them at a point between. During a drag,
 * m_draggingId names the tab and m_insertionIndex the gap under the pointer; a floating picture
 * follows the pointer while the real tab stays in the strip, dimmed. The drop moves the session in
 * the model, and resetDrag clears the drag state.
 */
#include "terminal/ui/TerminalTabBarView.h"

#include "notch/NotchModel.h"
#include "platform/SystemColors.h"
#include "terminal/ui/CircleIconButton.h"
#include "terminal/ui/PanelSurface.h"
#include "terminal/ui/TerminalTabButtonView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace orvanta::terminal::ui {

namespace {

constexpr int indicatorWidth = 3;
constexpr int indicatorHeight = 34;
constexpr int indicatorGlow = 4;
constexpr double indicatorEntryScale = 0.1;
constexpr double copyShadowRadius = 8;
constexpr QPointF copyShadowOffset{0, 4};
constexpr double copyEntryScale = 0.00001;

// Scales the painter by `scale` about `centre`.
void scaleAbout(QPainter& p, const QPointF& centre, double scale) {
    // The painter applies these to a point in reverse order. With centre 10 and scale 0.5, a point
    // at 14 becomes 4, then 2, then 12, while the centre itself stays put.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
}

// The blue bar marking the drop gap, with its glow. It scales in from 0.1 as it fades in, and fades out.
class InsertionIndicator : public QWidget {
  public:
    explicit InsertionIndicator(QWidget* parent) : QWidget(parent), m_presence(new notch::AnimatedNumber(0, this)) {
        // The glow needs room on all sides: 3 + 2 × 4 = 11 wide and 34 + 2 × 4 = 42 high.
        setFixedSize(indicatorWidth + 2 * indicatorGlow, indicatorHeight + 2 * indicatorGlow);
        // The indicator lies over the strip, so it must let the pointer through to the tabs.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(m_presence, &notch::AnimatedNumber::valueChanged, this, [this] { update(); });
        // Hiding waits for the arrival at 0, so a fade-out stays visible to its end.
        connect(m_presence, &notch::AnimatedNumber::arrived, this, [this](double value) {
            if (value == 0)
                hide();
        });
    }

    // Drops the presence to 0 before starting, so the bar plays its whole entry again at each new
    // gap instead of sliding over from the last one.
    void enter(const std::optional<notch::Motion>& motion) {
        m_entering = true;
        show();
        raise();
        m_presence->moveTo(0, std::nullopt);
        m_presence->moveTo(1, motion);
    }
    void leave(const std::optional<notch::Motion>& motion) {
        m_entering = false;
        // A hidden indicator has nothing to fade, so it goes to 0 without a motion.
        m_presence->moveTo(0, isVisible() ? motion : std::nullopt);
    }
    double opacity() const { return isVisible() ? m_presence->value() : 0; }
    double scale() const {
        // While entering, a presence of 0.5 gives 0.1 + 0.9 × 0.5 = 0.55. While leaving the scale
        // stays 1, so the bar only fades.
        return m_entering ? indicatorEntryScale + (1 - indicatorEntryScale) * m_presence->value() : 1;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity());
        // The bar is drawn inside the glow's margin, not at the widget's edge.
        const QRectF bar(indicatorGlow, indicatorGlow, indicatorWidth, indicatorHeight);
        scaleAbout(p, bar.center(), scale());
        QColor blue = platform::systemColor(platform::SystemColor::blue);
        QColor glow = blue;
        glow.setAlphaF(0.5f);
        paintSoftShadow(p, bar, 1.5, glow, indicatorGlow, QPointF());
        // Runs from top to bottom: full blue in the middle, slightly transparent at both ends.
        QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
        QColor faded = blue;
        faded.setAlphaF(0.9f);
        gradient.setColorAt(0, faded);
        gradient.setColorAt(0.5, blue);
        gradient.setColorAt(1, faded);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(bar, 1.5, 1.5);
    }

  private:
    notch::AnimatedNumber* m_presence;
    bool m_entering = true;
};

// The picture of the dragged tab that follows the pointer, lifted: larger, with a shadow; clicks go through. It
// grows in from nothing as it fades in, and shrinks away as it fades out (then it deletes itself).
class FloatingTabCopy : public QWidget {
  public:
    FloatingTabCopy(const QPixmap& picture, QWidget* parent)
        : QWidget(parent), m_picture(picture), m_presence(new notch::AnimatedNumber(0, this)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QSizeF scaled = QSizeF(picture.deviceIndependentSize()) * TerminalTabBarView::copyScale;
        // The blur radius plus the downward offset, 8 + 4 = 12. The same margin on all four sides
        // keeps the picture centred in the widget, which placeAt and the scaling rely on.
        const double margin = copyShadowRadius + copyShadowOffset.y();
        resize((scaled + QSizeF(2 * margin, 2 * margin)).toSize());
        connect(m_presence, &notch::AnimatedNumber::valueChanged, this, [this] { update(); });
    }

    void enter(const std::optional<notch::Motion>& motion) { m_presence->moveTo(1, motion); }
    void leave(const std::optional<notch::Motion>& motion) {
        // Connected only on leaving, so the copy cannot delete itself during its entry.
        // deleteLater is used because the signal comes from a child of this widget, which must not
        // be destroyed while it is emitting.
        connect(m_presence, &notch::AnimatedNumber::arrived, this, [this](double value) {
            if (value == 0)
                deleteLater();
        });
        m_presence->moveTo(0, motion);
    }
    double presence() const { return m_presence->value(); }

    // Where the tab's own top-left would sit: the copy grows about its centre.
    void placeAt(const QPointF& topLeft) {
        // The centre comes from the unscaled size, since that is where the tab would sit. A tab
        // 100 wide at x 50 has its centre at 100; a widget 140 wide is then moved to x 30.
        const QSizeF natural = m_picture.deviceIndependentSize();
        const QPointF centre = topLeft + QPointF(natural.width() / 2, natural.height() / 2);
        move((centre - QPointF(width() / 2.0, height() / 2.0)).toPoint());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        const double presence = m_presence->value();
        // Opacity is clamped to 0–1, while the scale may follow a presence above 1. The scale's
        // tiny lower limit keeps the painter's transform invertible at presence 0.
        p.setOpacity(std::clamp(presence, 0.0, 1.0));
        scaleAbout(p, QRectF(rect()).center(), std::max(presence, copyEntryScale));
        const QSizeF scaled = QSizeF(m_picture.deviceIndependentSize()) * TerminalTabBarView::copyScale;
        const QRectF target(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        // The picture includes the button's outer frame, so the shadow is drawn in from it by the
        // same amount, enlarged, to fit the visible tab.
        const double inset = TerminalTabButtonView::frameOutset * TerminalTabBarView::copyScale;
        paintSoftShadow(p, target.adjusted(inset, inset, -inset, -inset), 6, QColor::fromRgbF(0, 0, 0, 0.4f),
                        copyShadowRadius, copyShadowOffset);
        // The source rectangle is in the pixmap's own pixels and the target in logical units, so
        // the picture stays sharp on a high-density screen.
        p.drawPixmap(target, m_picture, QRectF(QPointF(), m_picture.size()));
    }

  private:
    QPixmap m_picture;
    notch::AnimatedNumber* m_presence;
};

} // namespace

// The strip has no parent at first; setWidget gives it to the scroll area, which then owns it. The
// indicator is a child of the strip, so m_strip must be initialised before m_indicator.
TerminalTabBarView::TerminalTabBarView(notch::NotchModel* notchModel, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_scroll(new QScrollArea(this)), m_strip(new QWidget),
      m_plus(new CircleIconButton(QStringLiteral("plus"), this)), m_indicator(new InsertionIndicator(m_strip)) {
    setFixedHeight(barHeight);
    // Hidden explicitly, or it would appear together with the strip.
    m_indicator->hide();
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip's size is set by relayout from the tabs' widths; the scroll area must not stretch
    // it.
    m_scroll->setWidgetResizable(false);
    m_scroll->setWidget(m_strip);
    m_scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_strip->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    // A button whose size changes (its close control, a new command) asks its parent to lay out again.
    m_strip->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(sidePadding, 0, sidePadding, 0);
    layout->setSpacing(0);
    layout->addWidget(m_scroll, 1);
    layout->addSpacing(plusPadding);
    layout->addWidget(m_plus, 0, Qt::AlignVCenter);
    layout->addSpacing(plusPadding);
    connect(m_plus, &QAbstractButton::clicked, notchModel, &notch::NotchModel::addNewSession);

    connect(notchModel, &notch::NotchModel::terminalSessionsChanged, this, &TerminalTabBarView::syncTabs);
    connect(notchModel, &notch::NotchModel::selectedSessionIndexChanged, this, &TerminalTabBarView::syncTabs);
    // The signals cover later changes only, so the sessions that already exist get their buttons
    // here.
    syncTabs();
}

// Returns -1 when the session is gone. The callbacks use it to turn an id into the current index.
int TerminalTabBarView::positionOf(const QUuid& sessionId) const {
    const auto& sessions = m_notchModel->terminalSessions();
    for (int i = 0; i < sessions.size(); ++i) {
        if (sessions.at(i)->id() == sessionId)
            return i;
    }
    return -1;
}

// Reuses the button of a session that already has one, so its opacity and travel carry on through
// a reorder. Buttons are then put in session order, those without a session are removed, and the
// strip is laid out again.
void TerminalTabBarView::syncTabs() {
    const auto& sessions = m_notchModel->terminalSessions();
    QList<TerminalTabButtonView*> buttons;
    for (int i = 0; i < sessions.size(); ++i) {
        const TerminalSessionPtr& session = sessions.at(i);
        const QUuid id = session->id();
        TerminalTabButtonView* button = nullptr;
        for (TerminalTabButtonView* existing : std::as_const(m_buttons)) {
            // Matched by id, not by position, because a move or a close shifts the positions.
            if (existing->session()->id() == id)
                button = existing;
        }
        if (!button) {
            notch::NotchModel* model = m_notchModel;
            // The callbacks hold the id, not the index, which would go stale after a move. The
            // guarded pointer covers a bar already destroyed, and the weak pointer keeps the
            // callbacks from extending a closed session's life.
            QPointer<TerminalTabBarView> bar(this);
            std::weak_ptr<TerminalSession> weak = session;
            TerminalTabButtonView::Callbacks callbacks;
            callbacks.onSelect = [bar, model, id] {
                // A click reported while a drag is in progress must not change the selection.
                if (!bar || bar->m_draggingId)
                    return;
                const int index = bar->positionOf(id);
                if (index < 0)
                    return;
                model->setSelectedSessionIndex(index);
                model->updateTouchBar();
            };
            callbacks.onClose = [bar, model, id] {
                // A missing bar and a closed session both give -1, and then nothing is closed.
                if (const int index = bar ? bar->positionOf(id) : -1; index >= 0)
                    model->closeSession(index);
            };
            callbacks.onRename = [bar, model, id](const QString& name) {
                if (const int index = bar ? bar->positionOf(id) : -1; index >= 0)
                    model->renameSession(index, name);
            };
            callbacks.onDetachAgent = [model] { model->detachAssistantFromTerminal(); };
            callbacks.onDragChanged = [bar, weak](const QPointF& translation, const QPointF& location) {
                if (const TerminalSessionPtr tab = weak.lock(); tab && bar)
                    bar->handleDragChanged(tab, translation, location);
            };
            callbacks.onDragEnded = [bar, weak](const QPointF&, const QPointF&) {
                if (const TerminalSessionPtr tab = weak.lock(); tab && bar)
                    bar->handleDragEnded(tab);
            };
            const bool selected = i == m_notchModel->selectedSessionIndex();
            button = new TerminalTabButtonView(m_notchModel, session, i, selected, false, std::move(callbacks),
                                               m_strip);
            button->setDragSpace(m_strip);
            // A child of the button, so it is destroyed along with it.
            auto* opacity = new notch::AnimatedNumber(1, button);
            connect(opacity, &notch::AnimatedNumber::valueChanged, button, [button](double value) {
                // The effect is looked up at each step because setGraphicsEffect(nullptr) below
                // deletes it. A tab at full opacity carries no effect and is painted directly; the
                // next dimming creates a new one.
                auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
                if (value >= 1) {
                    button->setGraphicsEffect(nullptr);
                    return;
                }
                if (!effect) {
                    effect = new QGraphicsOpacityEffect(button);
                    button->setGraphicsEffect(effect);
                }
                effect->setOpacity(value);
            });
            m_opacities.insert(button, opacity);
            button->show();
        }
        // Reused buttons need this too, since their position or selection may have changed.
        button->setIndex(i);
        button->setSelected(i == m_notchModel->selectedSessionIndex());
        buttons << button;
    }
    for (TerminalTabButtonView* old : std::as_const(m_buttons)) {
        if (!buttons.contains(old)) {
            // The map entries go first, so no key is left pointing at a deleted button. Deletion
            // is deferred because the close may have been asked for by the button's own callback,
            // which is still running.
            m_opacities.remove(old);
            m_travel.remove(old);
            old->deleteLater();
        }
    }
    m_buttons = buttons;
    // A change made in an animation (the drop's move) moves the tabs with it.
    const std::optional<platform::Spring> animation = notch::currentAnimation();
    relayout(animation ? std::optional<notch::Motion>(*animation) : std::nullopt);
}

// Walks the tabs from left to right, leaving room for the drop gap, and records a start and an end
// x for each in m_travel. With a motion, a new travel starts from where the tabs are now. Without
// one, a travel already running continues towards the updated ends; if none is running, the tabs
// go straight to their places.
void TerminalTabBarView::relayout(const std::optional<notch::Motion>& motion) {
    const int count = int(m_buttons.size());
    auto* indicator = static_cast<InsertionIndicator*>(m_indicator);
    double x = stripPadding;
    // A gap equal to count lies after the last tab. An empty strip shows no indicator.
    const bool indicatorShown = m_insertionIndex && *m_insertionIndex >= 0 && *m_insertionIndex <= count && count > 0;
    // Advancing x by the bar's width and one spacing is what opens the gap: the tabs after it are
    // placed that much further right. The widget starts indicatorGlow to the left so that the bar
    // itself, not its glow, sits at x.
    const auto placeIndicator = [&] {
        m_indicator->move(int(x) - indicatorGlow, (barHeight - m_indicator->height()) / 2);
        m_indicator->raise();
        x += indicatorWidth + tabSpacing;
    };
    for (int i = 0; i < count; ++i) {
        if (indicatorShown && *m_insertionIndex == i)
            placeIndicator();
        TerminalTabButtonView* button = m_buttons.at(i);
        // x follows the visible tabs, while a button's geometry also includes its outer frame, so
        // the button starts that much earlier.
        const int to = int(x) - TerminalTabButtonView::frameOutset;
        // A tab on its way keeps where it started; a new tab starts at its place.
        const auto known = m_travel.constFind(button);
        int from = known == m_travel.cend() ? to : known->first;
        // Starting from the button's present place, not its recorded start, keeps a tab already in
        // motion from jumping when the target changes.
        if (motion && known != m_travel.cend())
            from = button->x();
        m_travel.insert(button, {from, to});
        // The frame is taken off both sides, so tabSpacing separates the visible tabs.
        x += button->sizeHint().width() - 2 * TerminalTabButtonView::frameOutset + tabSpacing;
    }
    if (indicatorShown && *m_insertionIndex == count)
        placeIndicator();
    if (!indicatorShown && m_insertionIndex)
        indicator->leave(std::nullopt); // a gap past the tabs left (one closed during the drag) shows nothing
    // The last step added a spacing with no tab after it, which is taken off before the right
    // padding is added. An empty strip is just its two paddings wide.
    const double end = count > 0 ? x - tabSpacing + stripPadding : 2 * stripPadding;
    m_strip->resize(int(std::ceil(end)), barHeight);

    if (motion) {
        QVariantAnimation* animation = notch::startMotion(m_layoutAnimation, *motion, 0.0, 1.0, this,
                                                          [this](const QVariant& v) { placeTabs(v.toDouble()); });
        connect(animation, &QAbstractAnimation::finished, this, [this, animation] {
            // An animation that has been replaced must not end the travel of its successor. The
            // captured pointer is only compared, never followed.
            if (m_layoutAnimation != animation)
                return;
            m_layoutAnimation = nullptr;
            // Start and end are made equal, so a later layout without a motion finds the tabs at
            // rest.
            for (auto& travel : m_travel)
                travel.first = travel.second;
            placeTabs(1);
        });
        // Places the tabs at their starts at once, so new buttons get a position and size before
        // the first animation step.
        placeTabs(0);
        return;
    }
    if (!m_layoutAnimation) {
        for (auto& travel : m_travel)
            travel.first = travel.second;
        placeTabs(1);
        return;
    }
    // If an end moves from 100 to 120 halfway through a travel from 0, the tab goes to 60 and
    // carries on.
    placeTabs(m_layoutAnimation->currentValue().toDouble()); // the running travel ends at the new places
}

// Interpolates between the recorded start and end: from 40 to 100 at progress 0.25 gives 55. The
// size is read again from the button's hint each time, and the button is centred vertically in the
// bar.
void TerminalTabBarView::placeTabs(double progress) {
    for (TerminalTabButtonView* button : std::as_const(m_buttons)) {
        const auto travel = m_travel.value(button);
        const QSize size = button->sizeHint();
        const double x = travel.first + (travel.second - travel.first) * progress;
        button->setGeometry(int(std::lround(x)), (barHeight - size.height()) / 2, size.width(), size.height());
    }
}

// Reads m_draggingId, so it must run after that has been set or cleared. With no drag in progress
// the tabs return to full opacity.
void TerminalTabBarView::dimTabs() {
    for (TerminalTabButtonView* button : std::as_const(m_buttons)) {
        const bool dragged = m_draggingId && button->session()->id() == *m_draggingId;
        if (notch::AnimatedNumber* opacity = m_opacities.value(button))
            opacity->moveTo(dragged ? draggedTabOpacity : 1.0, dimMotion);
    }
}

double TerminalTabBarView::floatingCopyPresence() const {
    // The copy being dragged takes precedence over one still fading from an earlier drop; with
    // neither, the presence is 0.
    const QWidget* shown = m_floatingCopy ? m_floatingCopy.data() : m_leavingCopy.data();
    const auto* copy = static_cast<const FloatingTabCopy*>(shown);
    return copy ? copy->presence() : 0;
}

double TerminalTabBarView::indicatorOpacity() const {
    return static_cast<const InsertionIndicator*>(m_indicator)->opacity();
}

double TerminalTabBarView::indicatorScale() const {
    return static_cast<const InsertionIndicator*>(m_indicator)->scale();
}

double TerminalTabBarView::tabOpacity(const TerminalTabButtonView* button) const {
    const notch::AnimatedNumber* opacity = m_opacities.value(button);
    return opacity ? opacity->value() : 1.0;
}

int TerminalTabBarView::insertionIndexFor(double x, int count) {
    // Slots have a nominal width here, whatever the real tabs measure. A pointer 1.4 slots past
    // the inset gives gap 1, and 1.5 gives gap 2. With three tabs the result stays within 0 to 3,
    // where 3 means after the last tab. The inner max keeps the upper bound from falling below the
    // lower, which std::clamp does not allow.
    const int k = int(std::round((x - leadingInset) / slotWidth)); // std::round: halves away from zero
    return std::clamp(k, 0, std::max(count, 0));
}

// Starts a drag: records the tab, arms the time limit, takes a picture of the tab for the floating
// copy and dims the original. The state must be set first, because dimTabs looks it up.
void TerminalTabBarView::setDragging(const TerminalSessionPtr& session) {
    m_draggingId = session->id();
    // The watchdog: a drag still held by this tab 3 s on is dropped (nothing cancels it; a later check
    // finds another drag or none and does nothing).
    const QUuid id = session->id();
    // The guarded pointer covers a bar destroyed before the time is up.
    QPointer<TerminalTabBarView> self(this);
    m_notchModel->scheduler().schedule(staleDragTimeout, this, [self, id] {
        if (self && self->m_draggingId == id)
            self->resetDrag();
    });
    // The lifted copy: the tab as a dragged tab shows itself (no close control, never hovered, its own scale).
    TerminalTabButtonView copy(m_notchModel, session, 0, false, true, {});
    // This button is never shown and no layout sizes it, so it gets its size by hand before
    // rendering.
    copy.resize(copy.sizeHint());
    const qreal dpr = devicePixelRatioF();
    // Allocated in device pixels: a tab 120 wide at a ratio of 2 needs 240. Setting the ratio
    // afterwards lets the picture report 120 again and the rendering fill all of it.
    QPixmap picture(copy.size() * dpr);
    picture.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, and the tab does not cover all of it.
    picture.fill(Qt::transparent);
    copy.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    // A copy left from an earlier drag is removed, so only one follows the pointer.
    delete m_floatingCopy.data();
    auto* floating = new FloatingTabCopy(picture, this);
    m_floatingCopy = floating;
    floating->show();
    floating->raise();
    floating->enter(dragStartMotion);
    dimTabs();
}

void TerminalTabBarView::handleDragChanged(const TerminalSessionPtr& session, const QPointF& translation,
                                           const QPointF& location) {
    // A drag begins once the pointer has gone further than the threshold along either axis; up to
    // then the movement may still be a click.
    if (!m_draggingId && (std::abs(translation.x()) > dragThreshold || std::abs(translation.y()) > dragThreshold))
        setDragging(session);
    // Also true while no drag has begun, so small movements stop here, as do reports from a tab
    // other than the dragged one.
    if (m_draggingId != session->id())
        return;
    const int i = positionOf(session->id());
    // The copy starts from the tab's nominal slot, i × slotWidth plus the inset, and adds the
    // pointer's travel. updateFloatingCopy allows for scrolling.
    m_dragOffset = QPointF(translation.x() + (i >= 0 ? i * slotWidth + leadingInset : 0), translation.y());
    updateFloatingCopy();
    const bool gapChanged = updateInsertionIndex(location, session);
    // An unchanged gap passes no motion, so a travel already under way is not restarted by each
    // pointer movement.
    relayout(gapChanged ? std::optional<notch::Motion>(dropTargetMotion) : std::nullopt);
    // Comes after relayout, which has already moved the indicator to its new gap, and uses the
    // same upper limit for showing it.
    if (gapChanged && m_insertionIndex <= int(m_buttons.size()) && !m_buttons.isEmpty())
        static_cast<InsertionIndicator*>(m_indicator)->enter(dropTargetMotion);
}

bool TerminalTabBarView::updateInsertionIndex(const QPointF& location, const TerminalSessionPtr&) {
    const int k = insertionIndexFor(location.x(), int(m_notchModel->terminalSessions().size()));
    // An unset gap differs from any number, so the first call of a drag reports a change.
    if (m_insertionIndex == k)
        return false;
    m_insertionIndex = k;
    return true;
}

void TerminalTabBarView::handleDragEnded(const TerminalSessionPtr& session) {
    const int from = positionOf(session->id());
    if (m_insertionIndex && from >= 0) {
        const int gap = *m_insertionIndex;
        // Gaps are counted with the dragged tab still in place, so taking it out shifts the later
        // ones down by one. Tab 0 dropped in gap 2 goes to index 1; tab 3 dropped in gap 1 goes to
        // 1. The gaps on either side of the tab give its own index, and nothing moves.
        const int to = from < gap ? gap - 1 : gap;
        if (to != from)
            notch::withAnimation(moveSpring, [&] { m_notchModel->moveSession(from, to); });
    }
    // Runs even when there was no move or the session has gone, so that no drag state is left
    // behind.
    resetDrag(resetMotion);
}

// The drag state is cleared first, because dimTabs and relayout read it to restore opacity and
// close the gap. With a motion the copy is handed to m_leavingCopy, fades out and deletes itself;
// without one it is deleted at once.
void TerminalTabBarView::resetDrag(const std::optional<notch::Motion>& motion) {
    m_draggingId.reset();
    m_dragOffset = QPointF();
    m_insertionIndex.reset();
    if (auto* copy = static_cast<FloatingTabCopy*>(m_floatingCopy.data())) {
        m_floatingCopy = nullptr;
        if (motion) {
            m_leavingCopy = copy;
            copy->leave(motion);
        } else {
            delete copy;
        }
    }
    static_cast<InsertionIndicator*>(m_indicator)->leave(motion ? std::optional<notch::Motion>(indicatorExitMotion)
                                                                : std::nullopt);
    dimTabs();
    // After a move the tabs are already on their way to their new places: the gap closes on that travel.
    relayout(isLayoutMoving() ? std::nullopt : motion);
}

void TerminalTabBarView::updateFloatingCopy() {
    auto* copy = static_cast<FloatingTabCopy*>(m_floatingCopy.data());
    if (!copy)
        return;
    // Offsets are from the bar's top-leading corner, in the strip's scrolled place.
    const QPointF stripOrigin = m_strip->mapTo(this, QPoint(0, 0));
    const int outset = TerminalTabButtonView::frameOutset;
    // The picture includes the tab's frame, so its corner lies that much above and to the left of
    // the visible tab.
    copy->placeAt(QPointF(m_dragOffset.x() + stripOrigin.x() - outset, m_dragOffset.y() - outset));
    copy->raise();
}

void TerminalTabBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A drag left over from an earlier showing is dropped.
    if (m_draggingId)
        resetDrag();
}

void TerminalTabBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without a motion, so a travel in progress is continued and not restarted.
    relayout();
}

bool TerminalTabBarView::eventFilter(QObject* watched, QEvent* event) {
    // Not consumed: the request still goes on to the strip.
    if (watched == m_strip && event->type() == QEvent::LayoutRequest)
        relayout();
    // The wheel scrolls the tabs sideways.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Sideways movement wins when there is some. A usual wheel step of -120 gives -30, so the
        // strip scrolls 30 pixels to the right; the scroll bar itself stops at its ends.
        const int delta = wheel->angleDelta().x() != 0 ? wheel->angleDelta().x() : wheel->angleDelta().y();
        QScrollBar* bar = m_scroll->horizontalScrollBar();
        bar->setValue(bar->value() - delta / 4);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvanta::terminal::ui
