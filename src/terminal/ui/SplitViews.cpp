/*
 * Shows a split tree as nested widgets and moves each pane's terminal widget to the view that
 * should show it. A SplitPaneView rebuilds its content when its node changes role, and a
 * SplitContainerView holds two more of them, so the widgets mirror the nodes. A divider drag makes
 * a round trip: the divider emits a translation, the container writes a ratio to the node, and the
 * node's signal brings the new layout back. Terminal widgets follow a shared list of views per
 * pane, whose last entry is the host; refresh() compares the model with that list.
 */
#include "terminal/ui/SplitViews.h"

#include "notch/NotchModel.h"
#include "settings/AppSettings.h"
#include "terminal/NotchTerminal.h"
#include "terminal/TerminalView.h"

#include <QHash>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace orvanta::terminal::ui {

namespace {
// The live views of each pane, oldest first. Two views of one pane live together while a page that leaves
// fades out beside the one that replaces it; the newest one shows the widget.
QHash<QUuid, QList<PaneTerminalView*>>& paneViews() {
    // One table shared by all pane views. Looking a pane up with [] adds an empty list when there
    // is none, so the destructor removes the entry once its list is empty.
    static QHash<QUuid, QList<PaneTerminalView*>> views;
    return views;
}

// Null when the model no longer lists the tab, so callers check before use.
TerminalSessionPtr sessionWithId(const notch::NotchModel& model, const QUuid& id) {
    for (const TerminalSessionPtr& session : model.terminalSessions()) {
        if (session->id() == id)
            return session;
    }
    return nullptr;
}
} // namespace

// ---- SplitPaneView ----

SplitPaneView::SplitPaneView(notch::NotchModel* notchModel, PaneNodePtr node, const QUuid& sessionId, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_node(std::move(node)), m_sessionId(sessionId) {
    const PaneNode* n = m_node.get();
    // A split or close may reach the node as several separate changes; sync() runs after each and
    // shows nothing while the node has neither a pane nor a complete split.
    for (auto signal : {&PaneNode::paneChanged, &PaneNode::splitAxisChanged, &PaneNode::firstChildChanged,
                        &PaneNode::secondChildChanged})
        connect(n, signal, this, &SplitPaneView::sync);
    sync();
}

void SplitPaneView::sync() {
    const TerminalPanePtr& pane = m_node->pane();
    const std::optional<SplitAxis> axis = m_node->splitAxis();
    // A pane takes precedence: a node that has one is shown as a leaf whatever its axis and
    // children say.
    const bool isSplit = !pane && axis && m_node->firstChild() && m_node->secondChild();
    // Content that still matches is kept, so a signal that changes nothing visible does not take
    // the terminal widget out of its view and put it back.
    if (pane && m_paneView && m_paneView->pane() == pane)
        return;
    if (isSplit && m_containerView && m_containerView->axis() == *axis &&
        m_containerView->first() == m_node->firstChild() && m_containerView->second() == m_node->secondChild())
        return;
    // The old views go first, so that they hand their terminal widgets back before the new ones take them.
    delete std::exchange(m_paneView, nullptr);
    // Deleting a container also deletes the views nested in it, so every pane view below it hands
    // its terminal back here too.
    delete std::exchange(m_containerView, nullptr);
    QWidget* content = nullptr;
    if (pane) {
        content = m_paneView = new PaneTerminalView(m_notchModel, pane, m_sessionId, this);
    } else if (isSplit) {
        content = m_containerView = new SplitContainerView(m_notchModel, *axis, m_node->firstChild(),
                                                           m_node->secondChild(), m_node, m_sessionId, this);
    }
    if (content) {
        // The new child gets no resize event from this view until the next resize, and a child
        // added to a visible parent stays hidden until shown, so both are done here.
        content->setGeometry(rect());
        content->show();
    }
}

void SplitPaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_paneView)
        m_paneView->setGeometry(rect());
    if (m_containerView)
        m_containerView->setGeometry(rect());
}

// ---- PaneDividerView ----

PaneDividerView::PaneDividerView(SplitAxis axis, QWidget* parent) : QWidget(parent), m_axis(axis) {
    setAttribute(Qt::WA_Hover);
}

QColor PaneDividerView::handleColor() const {
    // Dragging is tested first, so the handle stays at its brightest while the pointer is also
    // hovering.
    const double alpha = isDragging() ? 0.6 : m_isHovered ? 0.4 : 0.2;
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

void PaneDividerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF band = rect();
    const QColor handle = handleColor();
    QColor line = handle;
    // The band is fainter than the dots: 0.2 × 0.3 = 0.06 at rest, 0.18 during a drag.
    line.setAlphaF(handle.alphaF() * 0.3f);
    // Strongest at the middle of the divider's length, fading out at both ends.
    const bool columnBand = m_axis == SplitAxis::horizontal;
    // A horizontal split puts its children side by side, so its divider is a tall column and the
    // gradient runs down it; otherwise it runs left to right.
    QLinearGradient gradient(band.topLeft(), columnBand ? band.bottomLeft() : band.topRight());
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.5, line);
    gradient.setColorAt(1, Qt::transparent);
    p.fillRect(band, gradient);

    constexpr double diameter = 2.5;
    constexpr double spacing = 3;
    constexpr double length = 3 * diameter + 2 * spacing;
    const QPointF centre = band.center();
    p.setPen(Qt::NoPen);
    p.setBrush(handle);
    for (int i = 0; i < 3; ++i) {
        // The three dots span 3 × 2.5 + 2 × 3 = 13.5 points, so their centres lie at −5.5, 0 and
        // 5.5 from the middle.
        const double along = -length / 2 + diameter / 2 + i * (diameter + spacing);
        const QPointF c = columnBand ? centre + QPointF(0, along) : centre + QPointF(along, 0);
        p.drawEllipse(c, diameter / 2, diameter / 2);
    }
}

void PaneDividerView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_isHovered = true;
    update();
}

void PaneDividerView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_isHovered = false;
    update();
}

void PaneDividerView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Ignoring the press lets Qt offer it to the parent widget, so other buttons are not
        // swallowed by the divider.
        event->ignore();
        return;
    }
    m_drag.press(event->globalPosition());
}

void PaneDividerView::mouseMoveEvent(QMouseEvent* event) {
    // Read before move(), which can start the drag; comparing the two repaints the handle once at
    // the start and not on each later move.
    const bool wasDragging = m_drag.isDragging();
    if (const std::optional<QPointF> moved = m_drag.move(event->globalPosition())) {
        if (!wasDragging)
            update();
        emit dragChanged(axisComponent(m_axis, *moved));
    }
}

void PaneDividerView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_drag.isPressed())
        return;
    if (m_drag.release()) {
        update();
        emit dragEnded();
    }
}

// ---- SplitContainerView ----

SplitContainerView::SplitContainerView(notch::NotchModel* notchModel, SplitAxis axis, PaneNodePtr first,
                                       PaneNodePtr second, PaneNodePtr node, const QUuid& sessionId, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_axis(axis), m_first(std::move(first)), m_second(std::move(second)),
      m_node(std::move(node)), m_sessionId(sessionId),
      m_firstView(new SplitPaneView(notchModel, m_first, sessionId, this)), m_divider(new PaneDividerView(axis, this)),
      m_secondView(new SplitPaneView(notchModel, m_second, sessionId, this)) {
    connect(m_node.get(), &PaneNode::splitRatioChanged, this, [this] {
        remember();
        relayout();
    });
    // When a resize begins, m_cached already holds the extents from before it, because remember()
    // skips while the flag is set. With a ratio of 0.5, 408 points give 200 and 200; growing to
    // 608 keeps both at 200, and the end of the resize gives 300 and 300.
    connect(notchModel, &notch::NotchModel::isTerminalResizingChanged, this, [this] {
        remember();
        relayout();
    });
    connect(m_divider, &PaneDividerView::dragChanged, this, &SplitContainerView::dividerDragged);
    // Without the reset the next drag would start from the extent of this one.
    connect(m_divider, &PaneDividerView::dragEnded, this, [this] { m_dragStartFirst.reset(); });
}

double SplitContainerView::total() const {
    return axisExtent(m_axis, size());
}

SplitExtents SplitContainerView::laidOut() const {
    return laidOutExtents(total(), m_node->splitRatio(), m_notchModel->isTerminalResizing(), m_cached);
}

// Outside a panel resize the remembered extents follow the ratio-based ones, so that a resize starts from
// the extents on screen (also after a divider drag or an earlier resize, which change no size here).
void SplitContainerView::remember() {
    if (!m_notchModel->isTerminalResizing())
        m_cached = ratioExtents(total(), m_node->splitRatio());
}

void SplitContainerView::relayout() {
    const SplitRects rects = splitRects(m_axis, size(), laidOut());
    m_firstView->setGeometry(rects.first);
    m_divider->setGeometry(rects.divider);
    m_secondView->setGeometry(rects.second);
}

void SplitContainerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    remember();
    relayout();
}

void SplitContainerView::dividerDragged(double translation) {
    // Translations count from the press, so they are added to the extent stored at the first one.
    // Adding them to the current extent would count earlier movement again: after moves to 10 and
    // then 20, the first 10 would be in twice.
    if (!m_dragStartFirst)
        m_dragStartFirst = laidOut().first;
    if (const std::optional<double> ratio = draggedRatio(*m_dragStartFirst, translation, total()))
        m_node->setSplitRatio(*ratio);
}

// ---- PaneTerminalView ----

PaneTerminalView::PaneTerminalView(notch::NotchModel* notchModel, TerminalPanePtr pane, const QUuid& sessionId,
                                   QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_pane(std::move(pane)), m_sessionId(sessionId) {
    notch::NotchModel* model = notchModel;
    connect(model, &notch::NotchModel::terminalsChanged, this, &PaneTerminalView::refresh);
    connect(model->appSettings(), &settings::AppSettings::enableTypingConfettiEffectChanged, this,
            &PaneTerminalView::refresh);
    // What the keyboard rule of the hosting view reads.
    connect(model, &notch::NotchModel::isTerminalResizingChanged, this, &PaneTerminalView::refresh);
    connect(model, &notch::NotchModel::isExpandedChanged, this, &PaneTerminalView::refresh);
    connect(model, &notch::NotchModel::pageChanged, this, &PaneTerminalView::refresh);
    connect(model, &notch::NotchModel::selectedSessionIndexChanged, this, &PaneTerminalView::refresh);
    connect(model, &notch::NotchModel::terminalSessionsChanged, this, &PaneTerminalView::refresh);
    // The session is looked up once, here; if the tab is not in the model now, focus changes in it
    // do not trigger a refresh.
    if (const TerminalSessionPtr session = sessionWithId(*model, sessionId))
        connect(session.get(), &TerminalSession::focusedPaneIdChanged, this, &PaneTerminalView::refresh);
    // The view made last shows the widget: the one before lets it go.
    QList<PaneTerminalView*>& views = paneViews()[m_pane->id()];
    if (!views.isEmpty())
        views.last()->release();
    // Must come before refresh(), which takes the widget only if this view is last in the list.
    views.append(this);
    refresh();
}

PaneTerminalView::~PaneTerminalView() {
    QList<PaneTerminalView*>& views = paneViews()[m_pane->id()];
    views.removeOne(this);
    // The terminal has to leave before QWidget's destructor runs, since that deletes remaining
    // children and would destroy a widget the model owns. The view is already off the list, so the
    // older one can become host below.
    release();
    // An older view of the pane still on screen shows the widget again.
    if (views.isEmpty())
        paneViews().remove(m_pane->id());
    else
        views.last()->refresh();
}

bool PaneTerminalView::isHost() const {
    const QList<PaneTerminalView*>& views = paneViews()[m_pane->id()];
    return !views.isEmpty() && views.last() == this;
}

void PaneTerminalView::refresh() {
    NotchTerminal* widget = isHost() ? m_notchModel->terminals().value(m_pane->id()) : nullptr;
    const bool confetti = m_notchModel->appSettings()->enableTypingConfettiEffect();
    // True when the model has a different widget or none, when this view has stopped being host,
    // or when another parent has taken the widget. Otherwise repeated signals leave the widget
    // where it is.
    if (widget != m_terminal || (widget && widget->parent() != this)) {
        release();
        if (widget) {
            m_terminal = makeTerminalView(widget, confetti);
            widget->setParent(this);
            widget->setGeometry(rect());
            // Clicks land on the terminal and not on this view, so the filter is how the view
            // learns of them.
            widget->installEventFilter(this);
            // Changing a widget's parent hides it, so it must be shown again.
            widget->show();
        }
    }
    // Runs on each refresh, also when the widget stayed the same; m_terminal may be null here.
    updateTerminalView(*m_notchModel, m_terminal, m_pane, confetti);
}

void PaneTerminalView::release() {
    NotchTerminal* widget = std::exchange(m_terminal, nullptr);
    if (!widget)
        return;
    // Done even if a newer view already holds the widget, or this view would go on reacting to its
    // clicks.
    widget->removeEventFilter(this);
    // A newer view of the pane may have taken it; only this view's own child is handed back.
    if (widget->parent() != this)
        return;
    // A widget without a parent is a window of its own, so it is hidden before it is detached.
    widget->hide();
    widget->setParent(nullptr);
}

bool PaneTerminalView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_terminal && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Whether the pane's program gets this click is settled before the click focuses the pane.
        m_terminal->latchMouseReportingForPress();
        paneTapped(); // the terminal handles the click as well
    }
    return QWidget::eventFilter(watched, event);
}

void PaneTerminalView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        paneTapped();
    // Accepted for every button, so presses on the pane's own area do not travel on to the parent
    // views.
    event->accept();
}

void PaneTerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_terminal)
        m_terminal->setGeometry(rect());
}

void PaneTerminalView::paneTapped() {
    const TerminalSessionPtr session = sessionWithId(*m_notchModel, m_sessionId);
    if (!session)
        return;
    // Setting the focused pane can run refresh() through focusedPaneIdChanged, so the widget is
    // looked up only afterwards.
    session->setFocusedPaneId(m_pane->id());
    NotchTerminal* widget = m_notchModel->terminals().value(m_pane->id());
    // Qt remembers a focus request on a hidden widget and grants it when the widget appears; the
    // check keeps a late one from taking the keyboard.
    if (widget && widget->isVisible())
        widget->setFocus(Qt::MouseFocusReason);
}

} // namespace orvanta::terminal::ui
