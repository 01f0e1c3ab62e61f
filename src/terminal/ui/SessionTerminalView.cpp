/*
 * Assembles the terminal page: an area with one split view per session, a tab bar, a bottom
 * toolbar, and three overlays floating over the area. The notch model is the shared state; its
 * signals make the area match its views to the sessions, the toolbar follow the current directory,
 * the overlays come and go, and the keyboard focus move to the selected tab. Focus requests are
 * delayed and check their target again when they run. The keyboard monitor lives from the page's
 * show to its hide.
 */
#include "terminal/ui/SessionTerminalView.h"

#include "notch/NotchContextMenu.h"
#include "notch/NotchModel.h"
#include "platform/FileManager.h"
#include "terminal/NotchTerminal.h"
#include "terminal/ui/AssistiveTerminalPanel.h"
#include "terminal/ui/CWDButton.h"
#include "terminal/ui/OverlaySlot.h"
#include "terminal/ui/SplitViews.h"
#include "terminal/ui/TerminalContextMenu.h"
#include "terminal/ui/TerminalKeyMonitor.h"
#include "terminal/ui/TerminalPageRegistry.h"
#include "terminal/ui/TerminalSearchOverlayView.h"
#include "terminal/ui/TerminalTabBarView.h"
#include "terminal/ui/TerminalToolbarButtons.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanta::terminal::ui {

using notch::NotchPage;

// ---- Terminal area ----

TerminalAreaView::TerminalAreaView(notch::NotchModel* notchModel, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel) {
    // Only a change of the session list creates or deletes views. The other three signals just
    // choose which existing view is visible.
    connect(notchModel, &notch::NotchModel::terminalSessionsChanged, this, &TerminalAreaView::syncSessions);
    connect(notchModel, &notch::NotchModel::selectedSessionIndexChanged, this, &TerminalAreaView::updateVisibility);
    connect(notchModel, &notch::NotchModel::isExpandedChanged, this, &TerminalAreaView::updateVisibility);
    connect(notchModel, &notch::NotchModel::pageChanged, this, &TerminalAreaView::updateVisibility);
    // The signals report later changes only, so sessions that already exist are picked up here.
    syncSessions();
}

SplitPaneView* TerminalAreaView::splitViewFor(const QUuid& sessionId) const {
    for (const auto& [id, view] : m_splitViews) {
        if (id == sessionId)
            return view;
    }
    // Null tells syncSessions() that the session is new and needs a view.
    return nullptr;
}

QRect TerminalAreaView::tabRect() const {
    return rect().adjusted(tabSidePadding, tabTopPadding, -tabSidePadding, 0);
}

// Builds the new list in the model's order, reusing the view of each session already known, so a
// reordered tab keeps its widgets. The old list has to stay in place until the lookups and
// deletions are done.
void TerminalAreaView::syncSessions() {
    std::vector<std::pair<QUuid, SplitPaneView*>> views;
    for (const TerminalSessionPtr& session : m_notchModel->terminalSessions()) {
        SplitPaneView* view = splitViewFor(session->id());
        if (!view) {
            view = new SplitPaneView(m_notchModel, session->rootPane(), session->id(), this);
            // resizeEvent() reaches only the views already listed, so a new one gets its rectangle
            // here.
            view->setGeometry(tabRect());
        }
        views.emplace_back(session->id(), view);
    }
    for (const auto& [id, view] : m_splitViews) {
        // Sessions are matched by id and not by position, since closing one tab shifts the index
        // of those after it.
        const bool kept = std::any_of(views.begin(), views.end(), [&](const auto& entry) { return entry.first == id; });
        if (!kept)
            delete view;
    }
    m_splitViews = std::move(views);
    // Later tabs lie in front, under the overlays.
    for (auto it = m_splitViews.rbegin(); it != m_splitViews.rend(); ++it)
        it->second->lower();
    // Indexes may have shifted and new views are not shown yet, so visibility is worked out again.
    // The repaint is for the text that appears once no session is left.
    updateVisibility();
    update();
}

double TerminalAreaView::terminalOpacity(int idx) const {
    const bool shown = m_notchModel->isExpanded() && m_notchModel->page() == NotchPage::terminal &&
                       idx == m_notchModel->selectedSessionIndex();
    // updateVisibility() compares the result with exactly 1.0, so any other value means hidden.
    // Changing the shown value here would hide every tab.
    return shown ? 1.0 : 0.001;
}

void TerminalAreaView::updateVisibility() {
    // A tab that is not to be seen is hidden outright: it keeps its views and widgets, draws nothing and
    // takes no input.
    for (int i = 0; i < int(m_splitViews.size()); ++i)
        m_splitViews[size_t(i)].second->setVisible(terminalOpacity(i) == 1.0);
}

void TerminalAreaView::paintEvent(QPaintEvent*) {
    // The text is painted only when there are no sessions; otherwise the split views cover the
    // area.
    if (!m_notchModel->terminalSessions().isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QWidget::font();
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.6f));
    p.drawText(rect(), Qt::AlignCenter, emptyStateText());
}

void TerminalAreaView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (const auto& entry : m_splitViews)
        entry.second->setGeometry(tabRect());
}

// ---- Bottom toolbar ----

BottomToolbarView::BottomToolbarView(notch::NotchModel* notchModel, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel) {
    connect(notchModel, &notch::NotchModel::currentSessionStateChanged, this, &BottomToolbarView::refresh);
    refresh();
}

// Replaces the button group and owns the new one as a child. The test for the same pointer
// matters: without it the group passed in would be deleted and then used.
void BottomToolbarView::setToolbarButtons(QWidget* buttons) {
    if (m_toolbarButtons == buttons)
        return;
    delete m_toolbarButtons.data();
    m_toolbarButtons = buttons;
    if (buttons) {
        buttons->setParent(this);
        // setParent() hides a widget, so it has to be shown again explicitly.
        buttons->show();
    }
    // updateGeometry() tells the enclosing layout that the size hint may have changed, while
    // relayout() places the children within the present size. Neither does the other's work.
    updateGeometry();
    relayout();
}

bool BottomToolbarView::event(QEvent* event) {
    // The button group changed size (buttons shown or hidden by the settings).
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        relayout();
    }
    return QWidget::event(event);
}

// Keeps the directory chip in step with the model: no directory removes it, a changed one updates
// the existing chip, and the first one creates it.
void BottomToolbarView::refresh() {
    const std::optional<QString> cwd = m_notchModel->currentCwd();
    if (!cwd) {
        // The member is set to null before the chip is destroyed, so code reached during the
        // deletion does not see a dying widget.
        delete std::exchange(m_cwdButton, nullptr);
        return;
    }
    if (m_cwdButton) {
        m_cwdButton->setCwd(*cwd);
    } else {
        // The chip opens the directory it shows.
        m_cwdButton = new CWDButton(
            *cwd, [this] { openDirectory(m_cwdButton->cwd()); }, this);
        // A child made after its parent is on screen stays hidden until it is shown.
        m_cwdButton->show();
    }
    relayout();
}

int BottomToolbarView::contentHeight() const {
    int height = buttonRowHeight;
    if (m_cwdButton)
        height = std::max(height, m_cwdButton->chipSizeHint().height());
    // The 4 points are the 2 left free above and below the group, matching the 2 on each side in
    // relayout().
    if (m_toolbarButtons)
        height = std::max(height, m_toolbarButtons->sizeHint().height() + 4);
    return height;
}

QSize BottomToolbarView::sizeHint() const {
    // The width of 0 leaves the width to the layout. The edge padding is added once and relayout()
    // centres within the content height alone, so the padding ends up below the row.
    return {0, contentHeight() + edgePadding};
}

void BottomToolbarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Works from the right: the buttons get their full preferred width first and the chip what
// remains.
void BottomToolbarView::relayout() {
    const int content = contentHeight();
    int trailing = width() - edgePadding;
    if (m_toolbarButtons) {
        const QSize group = m_toolbarButtons->sizeHint();
        // With trailing at 400 and a group 100 wide, trailing becomes 296 and the group starts at
        // 298, leaving 2 points on either side.
        trailing -= group.width() + 4;
        m_toolbarButtons->setGeometry(QRect(QPoint(trailing + 2, (content - group.height()) / 2), group));
    }
    if (m_cwdButton) {
        const QSize chip = m_cwdButton->chipSizeHint();
        const int left = edgePadding + chipLeadingPadding;
        // The spacer between the chip and the buttons keeps at least its minimum length.
        const int room = trailing - 3 * spacing - left;
        // The chip shrinks to the room but not below its minimum. With a preferred width of 200
        // and a minimum of 60, a room of 150 gives 150 and a room of 40 gives 60, which then eats
        // into the gap before the buttons.
        const int minimum = m_cwdButton->minimumChipSize().width();
        m_cwdButton->setChipGeometry(
            QRect(left, (content - chip.height()) / 2, std::max(std::min(chip.width(), room), minimum), chip.height()));
    }
}

void BottomToolbarView::openDirectory(const QString& cwd) {
    m_notchModel->collapse(true, true);
    // The folder is opened after a delay, once the collapse has been requested. The path is
    // captured by value, so the call does not depend on the chip, which may have changed or gone
    // by then.
    m_notchModel->scheduler().schedule(1.0, m_notchModel, [cwd] { platform::openFolder(cwd); });
}

// ---- Page ----

SessionTerminalView::SessionTerminalView(notch::NotchModel* notchModel, KeyMonitorToken* keyMonitor, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_keyMonitor(keyMonitor ? keyMonitor : &m_ownKeyMonitor),
      m_terminalArea(new TerminalAreaView(notchModel, this)), m_tabBar(makeTabBar()),
      m_bottomToolbar(new BottomToolbarView(notchModel, this)),
      m_searchOverlay(new OverlaySlot(
          m_terminalArea, OverlaySlot::Edge::bottom, 0, [this](QWidget* parent) { return makeSearchOverlay(parent); },
          TerminalSearchOverlayView::shadowOutset, this)),
      m_analysisOverlay(new OverlaySlot(
          m_terminalArea, OverlaySlot::Edge::trailing, 40,
          [notchModel](QWidget* parent) -> QWidget* {
              // The factory is looked up when the overlay is first needed, not when the page is
              // built. If none is set the slot gets null and shows nothing, and it asks again the
              // next time its flag goes from off to on.
              const auto& factory = TerminalPageRegistry::shared().analysisOverlay();
              return factory ? factory(notchModel, parent) : nullptr;
          },
          TerminalPageRegistry::shared().analysisOverlayOutset(), this)),
      m_assistanceOverlay(new OverlaySlot(
          m_terminalArea, OverlaySlot::Edge::trailing, 40,
          [notchModel](QWidget* parent) { return new AssistiveTerminalPanel(notchModel, parent); },
          AssistiveTerminalPanel::shadowOutset, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the area has a stretch factor, so it takes the height the two bars leave. The overlays
    // are children of the area and take no part in this layout.
    layout->addWidget(m_terminalArea, 1);
    layout->addWidget(m_tabBar);
    layout->addWidget(m_bottomToolbar);

    // These connections come before the first setPresent() below, because a slot whose flag is
    // already set makes its view, and emits viewCreated, inside that call.
    for (OverlaySlot* slot : {m_searchOverlay, m_analysisOverlay, m_assistanceOverlay})
        connect(slot, &OverlaySlot::viewCreated, this, &SessionTerminalView::restackOverlays);
    m_bottomToolbar->setToolbarButtons(new TerminalToolbarButtons(notchModel));
    connect(notchModel, &notch::NotchModel::isTerminalSearchingChanged, m_searchOverlay, &OverlaySlot::setPresent);
    // The signals carry changes only, so the state the model is already in has to be applied once
    // by hand. The same holds for the other two slots below.
    m_searchOverlay->setPresent(notchModel->isTerminalSearching());
    connect(notchModel, &notch::NotchModel::isShowAnalysisChanged, m_analysisOverlay, &OverlaySlot::setPresent);
    connect(notchModel, &notch::NotchModel::isShowAssistiveTerminalChanged, m_assistanceOverlay,
            &OverlaySlot::setPresent);
    m_analysisOverlay->setPresent(notchModel->isShowAnalysis());
    m_assistanceOverlay->setPresent(notchModel->isShowAssistiveTerminal());

    connect(notchModel, &notch::NotchModel::isExpandedChanged, this, &SessionTerminalView::handleTerminalExpansion);
    connect(notchModel, &notch::NotchModel::selectedSessionIndexChanged, this,
            &SessionTerminalView::handleSessionIndexChange);
    connect(notchModel, &notch::NotchModel::pageChanged, this, &SessionTerminalView::handlePageChange);
}

SessionTerminalView::~SessionTerminalView() {
    // The token may belong to the caller and outlive the page, so the monitor is dropped here and
    // not left to the token's own destruction.
    m_keyMonitor->reset();
}

// Raising the views in a fixed order gives the same stacking whichever was made last: search
// lowest, analysis above it, assistance on top. Slots without a view are skipped.
void SessionTerminalView::restackOverlays() {
    for (OverlaySlot* slot : {m_searchOverlay, m_analysisOverlay, m_assistanceOverlay}) {
        if (QWidget* view = slot->view())
            view->raise();
    }
}

bool SessionTerminalView::isTerminalPageShowing() const {
    return m_notchModel->isExpanded() && m_notchModel->page() == NotchPage::terminal;
}

void SessionTerminalView::handleTerminalExpansion(bool isExpanded) {
    if (isExpanded && m_notchModel->page() == NotchPage::terminal)
        focusTabLater(m_notchModel->currentTerminalSession());
}

void SessionTerminalView::handleSessionIndexChange(int newSelectedIndex) {
    const auto& sessions = m_notchModel->terminalSessions();
    // The index is checked against the list because at() requires a valid one, and a selection may
    // be reported as negative or past the end.
    if (isTerminalPageShowing() && newSelectedIndex >= 0 && newSelectedIndex < sessions.size())
        focusTabLater(sessions.at(newSelectedIndex));
}

void SessionTerminalView::handlePageChange(NotchPage page) {
    if (page == NotchPage::terminal && m_notchModel->isExpanded())
        focusTabLater(m_notchModel->currentTerminalSession());
}

void SessionTerminalView::focusTabLater(const TerminalSessionPtr& session) {
    if (!session)
        return;
    // A weak pointer keeps the pending request from holding a closed session alive; if the tab is
    // gone when the call runs, nothing happens.
    std::weak_ptr<TerminalSession> weak = session;
    notch::NotchModel* model = m_notchModel;
    model->scheduler().schedule(0.1, this, [model, weak] {
        const TerminalSessionPtr tab = weak.lock();
        if (!tab)
            return;
        // The pane is looked up when the call runs, so a change of the focused pane during the
        // delay is respected. value() gives null for an id without a widget.
        NotchTerminal* widget = model->terminals().value(tab->focusedPaneId());
        // If the user switches from tab A to tab B within the delay, A's request finds its
        // terminal hidden and leaves the focus to B's request.
        if (widget && widget->isVisible())
            widget->setFocus(Qt::OtherFocusReason);
    });
}

void SessionTerminalView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. showEvent() and hideEvent() both skip them, so the monitor is set up and dropped
    // in matching pairs.
    if (event->spontaneous())
        return;
    setupKeyboardShortcuts();
    m_terminalArea->updateVisibility();
    // The page can be shown when it is already current and expanded, in which case no model signal
    // would ask for the focus.
    if (isTerminalPageShowing())
        focusTabLater(m_notchModel->currentTerminalSession());
}

void SessionTerminalView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Dropping the monitor with the page keeps its shortcuts from acting while the page is out of
    // sight.
    m_keyMonitor->reset();
}

// Clicks on parts of the page that take none themselves stop here and do nothing.
void SessionTerminalView::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void SessionTerminalView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

QMenu* SessionTerminalView::makeContextMenu() {
    return notch::makeNotchContextMenu(m_notchModel, notch::NotchMenuCopy::terminal, this,
                                       [this](QMenu* menu) { populateTerminalContextMenu(*menu); });
}

void SessionTerminalView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu();
    // popup() returns at once, so the menu cannot be deleted here; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// ---- Tab bar, shortcuts, menu, find bar ----

TerminalTabBarView* SessionTerminalView::makeTabBar() {
    // This runs in the constructor's initialiser list, so it may use only members that are
    // initialised before the tab bar.
    return new TerminalTabBarView(m_notchModel, this);
}

void SessionTerminalView::setupKeyboardShortcuts() {
    // The old monitor is destroyed before the new one is built. With the assignment alone,
    // make_unique would run first and two monitors would exist for a moment.
    m_keyMonitor->reset();
    *m_keyMonitor = std::make_unique<TerminalKeyMonitor>(m_notchModel);
}

void SessionTerminalView::populateTerminalContextMenu(QMenu& menu) {
    addTerminalPageCommands(menu, m_notchModel);
}

QWidget* SessionTerminalView::makeSearchOverlay(QWidget* parent) {
    // The slot deletes its view after it has left, so a search opened after that gets a fresh one
    // from here.
    return new TerminalSearchOverlayView(m_notchModel, parent);
}

} // namespace orvanta::terminal::ui
