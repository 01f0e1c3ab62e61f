/*
 * Draws the pills of the chat header: two gauges, for context use and tool iterations, and a
 * picker for the attached terminal pane. The gauges take their numbers from the service and their
 * open or closed form from the panel state, and hand both to the shared GaugePill, which measures
 * and paints them. A click changes only the panel state or, through the picker's menu, the
 * service; the change signal then calls refresh, so a pill never updates itself directly from a
 * click. The picker keeps no copy of what it shows but reads the service and the notch model each
 * time it measures or paints.
 */
#include "agent/ui/StatusPills.h"

#include "agent/NotchTerminalDirectory.h"

#include "agent/AgentService.h"
#include "agent/ui/AgentHeader.h"
#include "agent/ui/ChatStyle.h"
#include "notch/NotchModel.h"
#include "platform/Symbols.h"
#include "terminal/PaneNode.h"
#include "terminal/TerminalPane.h"
#include "terminal/TerminalSession.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace orvanta::agent::ui {

namespace {

QColor alpha(QColor c, double a) {
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

// sizeHint and paintEvent both build on these two values, which keeps the measured width and the
// painted positions in step.
constexpr double ringSide = 10;
constexpr double gap = 4;

} // namespace

// A budget below 1 counts as nothing used, which also avoids dividing by zero. The result has no
// upper limit: 150 of 100 gives 1.5, which the percentage shows as 150 while the ring stops at a
// full circle.
double contextFraction(int used, int budget) {
    return budget < 1 ? 0.0 : double(used) / double(budget);
}

// The limits themselves belong to the calmer colour: 0.6 is still green and 0.85 still yellow.
platform::SystemColor contextColor(double fraction) {
    if (fraction > 0.85)
        return platform::SystemColor::red;
    if (fraction > 0.6)
        return platform::SystemColor::yellow;
    return platform::SystemColor::green;
}

// Cuts off instead of rounding, so 0.999 reads 99 and 100 appears only once the budget is really
// used up.
int contextPercent(double fraction) {
    return int(std::trunc(fraction * 100));
}

// Falls in a straight line from 0.33 (green) at no calls to 0 (red) at the limit; half the limit
// gives 0.165. The min holds counts past the limit at 0, since QColor takes no hue below that
// here.
double iterationHue(int count) {
    const double g = double(count) / toolIterationLimit;
    return g <= 0 ? 0.33 : (1 - std::min(g, 1.0)) * 0.33;
}

QColor iterationColor(int count) {
    return QColor::fromHsvF(float(iterationHue(count)), 0.8f, 0.9f, 1.0f);
}

// Without a focus policy a click on a pill does not take the keyboard focus from the widget that
// has it.
GaugePill::GaugePill(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void GaugePill::setGauge(const QColor& color, double fraction, bool expanded, const QString& text, const QFont& font) {
    // Compared before the fields are overwritten. These three are what sizeHint reads; a new
    // colour or fraction only needs a repaint, so the header is not laid out again for each change
    // of the numbers alone.
    const bool resized = text != m_text || font != m_font || expanded != m_expanded;
    m_color = color;
    m_fraction = fraction;
    m_expanded = expanded;
    m_text = text;
    m_font = font;
    if (resized)
        updateGeometry();
    update();
}

// Adds the parts from left to right: an expanded pill with text 60 wide needs 10 + 10 + 4 + 60 +
// 10 = 94. Rounding up keeps a fractional text width from being cut.
QSize GaugePill::sizeHint() const {
    const QFontMetricsF metrics(m_font);
    const double inset = m_expanded ? 10 : 8;
    const double w = inset * 2 + ringSide + gap + metrics.horizontalAdvance(m_text);
    const double h = 3 * 2 + std::max(ringSide, metrics.height());
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void GaugePill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(rect());
    paintRoundedBox(p, box, 6, alpha(m_color, m_expanded ? 0.12 : 0.05), alpha(m_color, m_expanded ? 0.3 : 0.08),
                    0.5);
    const double inset = m_expanded ? 10 : 8;
    // An outline is drawn centred on its path, so the ring is moved in by half its 1.5 pen on each
    // side and the stroke stays inside the ringSide square.
    const QRectF ring(inset + 0.75, (box.height() - ringSide) / 2 + 0.75, ringSide - 1.5, ringSide - 1.5);
    p.setPen(QPen(alpha(m_color, 0.15), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    const double part = std::clamp(m_fraction, 0.0, 1.0);
    // At zero the arc is left out altogether, because the round caps would still leave a dot at
    // the top.
    if (part > 0) {
        // Angles are in sixteenths of a degree, and a negative span runs clockwise: a part of 0.25
        // gives -1440, a quarter turn.
        QPen arc(alpha(m_color, 0.8), 1.5);
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        // From the top, clockwise.
        p.drawArc(ring, 90 * 16, -int(std::lround(part * 360 * 16)));
    }
    p.setPen(alpha(m_color, 0.8));
    p.setFont(m_font);
    // The rectangle is as wide as the whole pill though it starts further right; with left-aligned
    // text only its start matters.
    p.drawText(QRectF(inset + ringSide + gap, 0, box.width(), box.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

// Every source of the shown numbers leads to refresh: the panel state and the service directly,
// changes inside single messages through the frame timer.
ContextWindowPill::ContextWindowPill(const AgentViewContext& context, AgentPanelState* state, QWidget* parent)
    : GaugePill(parent), m_context(context), m_state(state) {
    setToolTip(QStringLiteral("Context window usage"));
    // Opening this pill closes the topic, so the two are not left open together by a click here;
    // closing it leaves the topic as it is.
    connect(this, &QAbstractButton::clicked, this, [this] {
        m_state->setIsContextExpanded(!m_state->isContextExpanded());
        if (m_state->isContextExpanded())
            m_state->setIsTopicExpanded(false);
    });
    connect(m_state, &AgentPanelState::isContextExpandedChanged, this, &ContextWindowPill::refresh);
    AgentService* service = m_context.service;
    // The loop variable has one type for the whole list, so a signal can join only if its
    // signature is the same as the others'.
    for (auto signal : {&AgentService::messagesChanged, &AgentService::isProcessingChanged,
                        &AgentService::activeLLMChanged, &AgentService::currentToolCallCountChanged,
                        &AgentService::contextTokenUsageChanged})
        connect(service, signal, this, &ContextWindowPill::refresh);
    m_frame.setSingleShot(true);
    m_frame.setInterval(frameMs);
    connect(&m_frame, &QTimer::timeout, this, &ContextWindowPill::refresh);
    // messagesChanged is connected a second time because new messages have to be watched too.
    // watchMessages does not refresh, so the constructor calls both.
    connect(service, &AgentService::messagesChanged, this, &ContextWindowPill::watchMessages);
    watchMessages();
    refresh();
}

// m_watch is the receiver of all connections to messages. Deleting it drops those of the previous
// list at once; otherwise each change of the list would connect the remaining messages again.
void ContextWindowPill::watchMessages() {
    delete m_watch;
    m_watch = new QObject(this);
    // A running timer is left alone, not restarted. Text that streams in without a pause therefore
    // still updates the pill once per interval, where restarting would put the update off until
    // the stream rests.
    const auto later = [this] {
        if (!m_frame.isActive())
            m_frame.start();
    };
    for (const AgentMessagePtr& m : m_context.service->messages())
        for (auto signal : {&AgentMessage::contentChanged, &AgentMessage::toolCallContentChanged,
                            &AgentMessage::isArchivedChanged})
            connect(m.get(), signal, m_watch, later);
}

// With 45000 of 200000 used, the fraction is 0.225: the ring is green and the expanded text reads
// "45000 / 200000 tokens (22%)". Collapsed, only the colour and the ring tell the use.
void ContextWindowPill::refresh() {
    const auto [used, budget] = m_context.service->contextTokenUsage();
    const double f = contextFraction(used, budget);
    const bool expanded = m_state->isContextExpanded();
    const QString text = expanded ? QStringLiteral("%1 / %2 tokens (%3%)").arg(used).arg(budget).arg(contextPercent(f))
                                  : QStringLiteral("Ctx");
    setGauge(named(contextColor(f)), f, expanded, text,
             expanded ? uiFont(9, QFont::Medium) : uiFont(10, QFont::Medium));
}

IterationsPill::IterationsPill(const AgentViewContext& context, AgentPanelState* state, QWidget* parent)
    : GaugePill(parent), m_context(context), m_state(state) {
    setToolTip(QStringLiteral("Tool call iterations"));
    connect(this, &QAbstractButton::clicked, this,
            [this] { m_state->setIsIterationsExpanded(!m_state->isIterationsExpanded()); });
    connect(m_state, &AgentPanelState::isIterationsExpandedChanged, this, &IterationsPill::refresh);
    connect(m_context.service, &AgentService::currentToolCallCountChanged, this, &IterationsPill::refresh);
    refresh();
}

// The count is shown as it is even past the limit; only the colour and the ring stop there.
void IterationsPill::refresh() {
    const int count = m_context.service->currentToolCallCount();
    const bool expanded = m_state->isIterationsExpanded();
    const QString counted = QStringLiteral("%1/%2").arg(count).arg(toolIterationLimit);
    setGauge(iterationColor(count), double(count) / toolIterationLimit, expanded,
             expanded ? QStringLiteral("Iterations: ") + counted : counted,
             expanded ? uiFont(9, QFont::Medium) : uiMonoFont(9, QFont::Medium));
}

// The notch model is optional. Without it the picker lists no terminals, and an attached pane goes
// by the general name "Terminal".
TerminalPickerPill::TerminalPickerPill(const AgentViewContext& context, QWidget* parent)
    : QAbstractButton(parent), m_context(context) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &TerminalPickerPill::openMenu);
    AgentService* service = m_context.service;
    connect(service, &AgentService::attachedTerminalPaneIdChanged, this, &TerminalPickerPill::refresh);
    connect(service, &AgentService::isProcessingChanged, this, &TerminalPickerPill::refresh);
    if (m_context.notchModel)
        connect(m_context.notchModel, &notch::NotchModel::terminalSessionsChanged, this, &TerminalPickerPill::refresh);
    refresh();
}

// Runs on each refresh, since the tabs and the attached pane may both have changed by then. As
// with the messages, replacing m_watch drops the old connections before new ones are made.
void TerminalPickerPill::watchPanes() {
    delete m_watch;
    m_watch = new QObject(this);
    if (!m_context.notchModel)
        return;
    const std::optional<QUuid> attached = m_context.service->attachedTerminalPaneId();
    for (const terminal::TerminalSessionPtr& tab : m_context.notchModel->terminalSessions()) {
        connect(tab.get(), &terminal::TerminalSession::treeChanged, m_watch, [this] { refresh(); });
        // Only the attached pane's name appears on the pill, so the other panes are not watched
        // for renaming. The check on attached comes first because the id is read from it.
        if (const terminal::TerminalPanePtr pane = attached ? terminal::findPane(*attached, tab->rootPane()) : nullptr)
            connect(pane.get(), &terminal::TerminalPane::nameChanged, m_watch, [this] { refresh(); });
    }
}

// Lists the panes tab by tab in one flat list. It is empty both without a model and without panes,
// and buildMenu treats the two alike.
QList<TerminalPickerPill::Entry> TerminalPickerPill::entries() const {
    QList<Entry> list;
    if (!m_context.notchModel)
        return list;
    const std::optional<QUuid> attached = m_context.service->attachedTerminalPaneId();
    for (const terminal::TerminalSessionPtr& tab : m_context.notchModel->terminalSessions()) {
        for (const terminal::TerminalPanePtr& pane : terminal::allPanes(tab->rootPane())) {
            Entry e;
            e.paneId = pane->id();
            e.title = paneTitle(*tab, pane->id());
            // Only the last part of the directory is kept: /home/me/project gives "project". A
            // pane with no known directory leaves the folder unset, and the menu then adds no
            // brackets.
            if (const std::optional<QString>& cwd = pane->cwd())
                e.folder = QFileInfo(*cwd).fileName();
            e.isCurrent = attached && *attached == pane->id();
            list << e;
        }
    }
    return list;
}

bool TerminalPickerPill::isAttached() const {
    return m_context.service->attachedTerminalPaneId().has_value();
}

// An id can be attached without its pane being found in any tab, so isAttached can be true while
// this returns the fallback.
QString TerminalPickerPill::attachedName() const {
    const std::optional<QUuid> attached = m_context.service->attachedTerminalPaneId();
    if (attached && m_context.notchModel)
        for (const terminal::TerminalSessionPtr& tab : m_context.notchModel->terminalSessions())
            if (const terminal::TerminalPanePtr pane = terminal::findPane(*attached, tab->rootPane()))
                return pane->name();
    return QStringLiteral("Terminal");
}

// Both sizeHint and paintEvent use this text, so whatever changes it must also ask for a new
// layout, as refresh does.
QString TerminalPickerPill::faceText() const {
    return isAttached() ? attachedName() : QStringLiteral("Attach");
}

// Takes a snapshot of the panes for one showing. With no panes it returns early with a single
// disabled entry, before the separator and the detach entry.
QMenu* TerminalPickerPill::buildMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    const QList<Entry> list = entries();
    if (list.isEmpty()) {
        menu->addAction(QStringLiteral("No terminals available"))->setEnabled(false);
        return menu;
    }
    AgentService* service = m_context.service;
    // The symbols take the menu's own text colour: the menu may be light where the chat is dark.
    const QColor ink = menu->palette().color(QPalette::WindowText);
    for (const Entry& e : list) {
        // Qt reads "&" as a mnemonic mark: names show it doubled.
        QString text = QString(e.title).replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (e.folder)
            text += QStringLiteral("  (") + QString(*e.folder).replace(QLatin1Char('&'), QStringLiteral("&&")) +
                    QLatin1Char(')');
        QAction* action = menu->addAction(
            platform::symbolIcon(e.isCurrent ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("terminal"), ink),
            text);
        action->setData(e.paneId);
        const QUuid id = e.paneId;
        const bool current = e.isCurrent;
        // The handler runs after the list is gone, so it holds copies of the id and the flag.
        // Choosing the pane that was attached when the menu was built detaches it; choosing
        // another attaches that one.
        QObject::connect(action, &QAction::triggered, service, [service, id, current] {
            if (current)
                service->detachTerminal();
            else
                service->attachTerminal(id);
        });
    }
    // With nothing attached this is the last item, and QMenu by default hides a separator at the
    // end of a menu.
    menu->addSeparator();
    if (isAttached()) {
        QAction* detach = menu->addAction(platform::symbolIcon(QStringLiteral("xmark.circle"), ink),
                                          QStringLiteral("Detach Terminal"));
        QObject::connect(detach, &QAction::triggered, service, [service] { service->detachTerminal(); });
    }
    return menu;
}

void TerminalPickerPill::openMenu() {
    // refresh also disables the pill while the assistant works; this check covers a direct call.
    if (m_context.service->isProcessing())
        return;
    QMenu* menu = buildMenu(this);
    // popup returns at once, so the menu must live on after this method. Each click builds a new
    // one, and without this attribute closed menus would pile up as children until the pill itself
    // is deleted.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

// The tooltip, the enabled state and the watched panes are all set anew whichever signal came. The
// width follows the name of the attached pane, hence updateGeometry and not just a repaint.
void TerminalPickerPill::refresh() {
    watchPanes();
    setEnabled(!m_context.service->isProcessing());
    setToolTip(isAttached() ? QStringLiteral("Attached to ") + attachedName() + QStringLiteral(" — click to change")
                            : QStringLiteral("Attach a terminal pane"));
    updateGeometry();
    update();
}

QSize TerminalPickerPill::sizeHint() const {
    const QFontMetricsF metrics(uiFont(10, QFont::Medium));
    const QSizeF symbol = platform::symbolSize(QStringLiteral("terminal"), 9);
    // The margin of 8, the symbol, the gap of 4 and the text must match the positions in
    // paintEvent, which repeats these numbers, as well as its font and symbol size.
    const double w = 8 * 2 + symbol.width() + 4 + metrics.horizontalAdvance(faceText());
    const double h = 3 * 2 + std::max(symbol.height(), metrics.height());
    return {int(std::ceil(w)), int(std::ceil(h))};
}

// Whether a pane is attached is read here at each paint; it decides the fill, the border, the ink
// and the filled or plain symbol together.
void TerminalPickerPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool attached = isAttached();
    const QRectF box(rect());
    paintRoundedBox(p, box, 6, attached ? named(SystemColor::green, 0.1) : white(0.05),
                    attached ? named(SystemColor::green, 0.3) : white(0.08), 0.5);
    const QColor ink = attached ? named(SystemColor::green, 0.8) : white(0.4);
    const QSizeF symbol = platform::symbolSize(QStringLiteral("terminal"), 9);
    platform::drawSymbol(p, attached ? QStringLiteral("terminal.fill") : QStringLiteral("terminal"),
                         QRectF(8, (box.height() - symbol.height()) / 2, symbol.width(), symbol.height()), ink, 9,
                         QFont::DemiBold);
    p.setFont(uiFont(10, QFont::Medium));
    p.setPen(ink);
    p.drawText(QRectF(8 + symbol.width() + 4, 0, box.width(), box.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, faceText());
}

// Gives the header one factory per slot, so it can make the pills without knowing their classes.
// The factories capture nothing, and each pill is a child of the parent it is given. The picker
// takes no panel state because it has no expanded form.
void registerStatusPills() {
    using Slot = AgentHeaderPills::Slot;
    AgentHeaderPills& pills = AgentHeaderPills::shared();
    pills.setFactory(Slot::terminalPicker, [](const AgentViewContext& context, AgentPanelState*, QWidget* parent) {
        return new TerminalPickerPill(context, parent);
    });
    pills.setFactory(Slot::contextWindow, [](const AgentViewContext& context, AgentPanelState* state,
                                             QWidget* parent) { return new ContextWindowPill(context, state, parent); });
    pills.setFactory(Slot::toolIterations, [](const AgentViewContext& context, AgentPanelState* state,
                                              QWidget* parent) { return new IterationsPill(context, state, parent); });
}

} // namespace orvanta::agent::ui
