// The terminal tabs and panes of the notch: the tab list, the selection, the widget of every pane, and the
// operations that open, close, rename and switch tabs, split and close panes, move the pane focus and react
// when a shell ends.
#include "notch/NotchModel.h"

#include "platform/FirstFrame.h"
#include "platform/Logging.h"
#include "settings/AppSettings.h"
#include "terminal/NotchTerminal.h"
#include "terminal/ShellLaunch.h"
#include "terminal/TerminalAppearance.h"
#include "terminal/emulator/PtyProcess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <limits>

namespace orvanta::notch {

using terminal::NotchTerminal;
using terminal::PaneNode;
using terminal::SplitAxis;
using terminal::TerminalPane;
using terminal::TerminalPanePtr;
using terminal::TerminalSession;
using terminal::TerminalSessionPtr;

namespace {
QString defaultTabName(int number) {
    return QStringLiteral("Terminal ") + QString::number(number);
}

// In a window the user can see, so that it can take the keyboard.
bool isInWindow(const QWidget* widget) {
    return widget && widget->isVisible();
}
} // namespace

// The watches are cut first: deleting a widget emits destroyed, and their slot would alter these
// maps and signal from a model that is itself being destroyed. The exchange empties the widget map
// before the first deletion, so nothing called during it can find a half-deleted widget.
NotchModel::TerminalWidgets::~TerminalWidgets() {
    for (const auto& watch : std::as_const(watches))
        QObject::disconnect(watch);
    qDeleteAll(std::exchange(widgets, {}));
}

// The map owns the widget until takeTerminalWidget() hands it out. The watch covers a widget
// deleted by someone else, such as its Qt parent: the entry goes at once, so no dangling pointer
// stays behind, and the views are told.
void NotchModel::addTerminalWidget(const QUuid& paneId, NotchTerminal* widget) {
    m_terminals.widgets.insert(paneId, widget);
    m_terminals.watches.insert(paneId, connect(widget, &QObject::destroyed, this, [this, paneId] {
                                   m_terminals.widgets.remove(paneId);
                                   m_terminals.watches.remove(paneId);
                                   emit terminalsChanged();
                               }));
}

// Ownership passes to the caller. The watch is cut first, so the later deletion of the widget
// neither touches the map nor emits terminalsChanged a second time. An unknown pane id gives null.
NotchTerminal* NotchModel::takeTerminalWidget(const QUuid& paneId) {
    disconnect(m_terminals.watches.take(paneId));
    return m_terminals.widgets.take(paneId);
}

// Meant to run once per model: another call would make each connection below a second time. The
// list and the index are written directly, without their change signals.
void NotchModel::createFirstTerminalSession() {
    auto pane = std::make_shared<TerminalPane>(defaultTabName(1));
    auto session = std::make_shared<TerminalSession>(defaultTabName(1), pane);
    m_terminalSessions = {session};
    m_selectedSessionIndex = 0;
    // At launch the tab's terminal is made once the window is on screen: the collapsed notch does not show it,
    // and its font and shell would hold the window up.
    const bool deferred = platform::FirstFrame::isHolding();
    // Whether the window is being held has to be read before this call, because inside the
    // callback the hold is over. If the widget comes late, terminalsChanged tells views that were
    // already built without it.
    platform::FirstFrame::after(this, [this, pane, deferred] {
        addTerminalWidget(pane->id(), createTerminal(pane));
        if (deferred)
            emit terminalsChanged();
    });
    m_labelNumberI = 1;
    m_lastTerminalInitFailed = false;
    m_isRenamingCurrentTab = false;
    connect(this, &NotchModel::currentSessionStateChanged, this, &NotchModel::geometryChanged);
    connect(this, &NotchModel::terminalSessionsChanged, this, &NotchModel::watchCurrentSession);
    connect(this, &NotchModel::selectedSessionIndexChanged, this, &NotchModel::watchCurrentSession);
    connect(this, &NotchModel::currentSessionStateChanged, this, &NotchModel::followSearchTarget);
    // The connections above react only to later changes, and the first tab was set without a
    // signal, so it is hooked up by hand once.
    watchCurrentSession();
    if (const QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &NotchModel::endShellsBeforeQuit);

    m_currentLineTask.setScheduler(m_scheduler);
    m_currentLineClearTask.setScheduler(m_scheduler);
    // Chosen so that the epoch plus the scheduler's time gives the present: if the scheduler reads
    // 12.5 s, the epoch lies 12.5 s in the past, and currentLineNow() adds the 12500 ms back. From
    // here on the times follow the scheduler, not adjustments of the system clock.
    m_clockEpoch = QDateTime::currentDateTimeUtc().addMSecs(-qRound64(m_scheduler->now() * 1000.0));
    // The setting switches the monitor; a stop and a start from elsewhere as well leave one pass pending.
    connect(m_appSettings, &settings::AppSettings::enableCurrentLineDisplayChanged, this, [this](bool on) {
        // Stopping also clears the lines already published, which is what makes them disappear
        // when the setting is switched off.
        stopCurrentLineMonitoring();
        if (on)
            startCurrentLineMonitoring();
    });
    startCurrentLineMonitoring();
}

// ---- Members ----

void NotchModel::setTerminalSessions(const QList<TerminalSessionPtr>& sessions) {
    // The pointers are compared, so the same tabs in the same order are no change, whatever
    // happened inside them. Neither the selected index nor the widgets are adjusted here; the
    // caller has to keep them in step.
    if (m_terminalSessions == sessions)
        return;
    m_terminalSessions = sessions;
    emit terminalSessionsChanged();
}

// The index is not checked against the list. One that is out of range simply means no current tab,
// as currentTerminalSession() then returns null.
void NotchModel::setSelectedSessionIndex(int index) {
    assign(m_selectedSessionIndex, index, &NotchModel::selectedSessionIndexChanged);
}

void NotchModel::setIsRenamingCurrentTab(bool value) {
    assign(m_isRenamingCurrentTab, value, &NotchModel::isRenamingCurrentTabChanged);
}

// Callers have to test for null. It can occur for a moment inside closeSession(), where the list
// is already shorter while the index still points past its end.
TerminalSessionPtr NotchModel::currentTerminalSession() const {
    if (m_selectedSessionIndex < 0 || m_selectedSessionIndex >= m_terminalSessions.size())
        return nullptr;
    return m_terminalSessions.at(m_selectedSessionIndex);
}

NotchTerminal* NotchModel::currentTerminal() const {
    const TerminalSessionPtr session = currentTerminalSession();
    // Null also when the focused pane has no widget yet, as at launch before the first frame.
    return session ? m_terminals.widgets.value(session->focusedPaneId()) : nullptr;
}

std::optional<QString> NotchModel::currentCwd() const {
    const TerminalSessionPtr session = currentTerminalSession();
    return session ? session->cwd() : std::nullopt;
}

QStringList NotchModel::terminalSessionNames() const {
    QStringList names;
    for (const TerminalSessionPtr& session : m_terminalSessions)
        names << session->name();
    return names;
}

std::optional<QString> NotchModel::currentSessionLine() const {
    const TerminalSessionPtr session = currentTerminalSession();
    auto line = session ? session->currentLine() : std::nullopt;
    // An empty line is turned into no value, so that callers need only one test. The command below
    // is treated alike.
    return line && !line->isEmpty() ? line : std::nullopt;
}

std::optional<QString> NotchModel::currentSessionCommand() const {
    const TerminalSessionPtr session = currentTerminalSession();
    auto command = session ? session->currentCommand() : std::nullopt;
    return command && !command->isEmpty() ? command : std::nullopt;
}

void NotchModel::watchCurrentSession() {
    // The connections to the previous tab have to go first, or a change in a background tab would
    // still be reported as one of the current tab.
    for (const auto& c : m_currentSessionConnections)
        disconnect(c);
    m_currentSessionConnections.clear();
    if (const TerminalSessionPtr session = currentTerminalSession()) {
        auto changed = [this] { emit currentSessionStateChanged(); };
        const TerminalSession* s = session.get();
        m_currentSessionConnections = {
            connect(s, &TerminalSession::focusedPaneChanged, this, changed),
            connect(s, &TerminalSession::currentCommandChanged, this, changed),
            connect(s, &TerminalSession::currentLineChanged, this, changed),
            connect(s, &TerminalSession::cwdChanged, this, changed),
        };
    }
    // Sent even if the new tab itself reports nothing, because choosing another tab changes the
    // line, the command, the directory and the focused pane at once. It is also sent when no tab
    // is current.
    emit currentSessionStateChanged();
}

void NotchModel::setAssistantAttachment(AssistantAttachment attachment) {
    m_assistantAttachment = std::move(attachment);
    emit assistantAttachmentChanged();
}

std::optional<QUuid> NotchModel::assistantAttachedPaneId() const {
    return m_assistantAttachment.attachedTerminalPaneId ? m_assistantAttachment.attachedTerminalPaneId() : std::nullopt;
}

void NotchModel::detachAssistantFromTerminal() {
    if (m_assistantAttachment.detachTerminal)
        m_assistantAttachment.detachTerminal();
}

std::optional<QUuid> NotchModel::assistantAttachedSessionId() const {
    const std::optional<QUuid> paneId = assistantAttachedPaneId();
    if (!paneId)
        return std::nullopt;
    // All tabs are searched, not only the selected one, since the attached pane may be in the
    // background. If no tree contains it, the result is empty.
    for (const TerminalSessionPtr& session : m_terminalSessions) {
        if (terminal::findPane(*paneId, session->rootPane()))
            return session->id();
    }
    return std::nullopt;
}

// ---- Widgets and shells ----

NotchTerminal* NotchModel::createTerminal(const TerminalPanePtr& pane) {
    // The widget is returned unregistered: the caller has to pass it to addTerminalWidget(), which
    // the handling of the shell's end below relies on to find the pane.
    auto* widget = new NotchTerminal(pane, m_appSettings);
    const qint64 scrollback = m_appSettings->terminalScrollbackLines();
    // The setting is 64 bits wide and the capacity an int. Clamping turns a negative count into 0
    // and a count that is too large into the largest int, where a plain conversion could give a
    // wrong number.
    widget->screen()->setScrollbackCapacity(int(std::clamp<qint64>(scrollback, 0, std::numeric_limits<int>::max())));

    // The callbacks below may run after either object is gone; these pointers are then null, where
    // plain ones would dangle.
    QPointer<NotchModel> model(this);
    QPointer<NotchTerminal> weakWidget(widget);
    const QUuid paneId = pane->id();
    connectTerminalMouse(widget, paneId);
    widget->setOnCommandFinished([model, weakWidget, paneId](const QString& output, int exitCode) {
        if (!model)
            return;
        // The text comes from the widget at this moment; if the widget is gone, the signal still
        // goes out, without a command.
        const std::optional<QString> command = weakWidget ? weakWidget->lastCommand() : std::nullopt;
        emit model->terminalCommandFinished(paneId, output, command, exitCode);
    });
    // Queued, so that the click's own handler has returned before listeners react and may change
    // or remove the widget. The signal goes out before the bubbles are hidden.
    connect(widget, &NotchTerminal::statusBadgeClicked, this, [this, paneId](int exitCode, int bufferRow) {
        QMetaObject::invokeMethod(
            this,
            [this, paneId, exitCode, bufferRow] {
                emit terminalStatusBadgeClicked(paneId, exitCode, bufferRow);
                setShowAnalysisBubbles(false);
            },
            Qt::QueuedConnection);
    });
    // A paste that did not go out whole says so, as other outcomes the user cannot see in the terminal do.
    connect(widget, &NotchTerminal::pasteCancelled, this, [this] {
        showToastNotification(QStringLiteral("Paste cancelled: the rest of it was not sent."), 3.0);
    });
    connect(widget, &NotchTerminal::pasteRefused, this, [this] {
        showToastNotification(QStringLiteral("Paste not sent: more than %1 MB would be waiting.")
                                  .arg(terminal::emulator::PtyProcess::maxPasteBytes / (1024 * 1024)),
                              3.0);
    });
    terminal::applyTerminalAppearance(*widget, *m_appSettings, terminal::terminalFontFor(*m_appSettings));

    terminal::ShellLaunch launch =
        terminal::prepareShellLaunch(terminal::currentUserAccount(), QProcessEnvironment::systemEnvironment());
    // The widget keeps the startup files as well, so that retireWidget() can remove them when a
    // pane is closed before the end of its shell is reported.
    widget->setStartupFiles(launch.files);
    widget->setOnProcessTerminated([model, weakWidget, files = launch.files] {
        if (!model || !weakWidget)
            return;
        files->remove();
        // A pane the user closed is no longer listed: nothing is closed a second time.
        for (auto it = model->m_terminals.widgets.cbegin(); it != model->m_terminals.widgets.cend(); ++it) {
            if (it.value() == weakWidget) {
                const QUuid id = it.key();
                // Closing the pane changes the map this loop is walking and retires the widget
                // whose callback is running, so it waits until both are finished. Only the id is
                // carried over, and it is looked up again then.
                QMetaObject::invokeMethod(
                    model, [model, id] { model->handleTerminalProcessTerminated(id); }, Qt::QueuedConnection);
                break;
            }
        }
    });
    // At launch the shell starts once the window is on screen: forking it first would hold the window up.
    platform::FirstFrame::after(widget, [widget, weakWidget, launch] {
        if (terminal::startShell(*widget, launch))
            return;
        // A shell that cannot start ends at once, like one that exits.
        QMetaObject::invokeMethod(
            widget,
            [weakWidget] {
                // The inner call returns the stored handler, the outer one runs it. It is queued
                // because startShell() may fail before createTerminal() has returned: the widget
                // would not be registered yet, the handler would not find it, and the pane would
                // stay open.
                if (weakWidget && weakWidget->onProcessTerminated())
                    weakWidget->onProcessTerminated()();
            },
            Qt::QueuedConnection);
    });
    return widget;
}

void NotchModel::refreshTerminalFonts() {
    const std::optional<QFont> font = terminal::terminalFontFor(*m_appSettings);
    // Without a font there is nothing to apply, and the terminals stay as they are.
    if (!font)
        return;
    for (NotchTerminal* widget : std::as_const(m_terminals.widgets)) {
        terminal::applyTerminalAppearance(*widget, *m_appSettings, font);
        QPointer<NotchTerminal> weak(widget);
        QMetaObject::invokeMethod(
            widget,
            [weak] {
                if (weak)
                    weak->update();
            },
            Qt::QueuedConnection);
    }
}

void NotchModel::refreshCommandDividerSettings() {
    for (NotchTerminal* widget : std::as_const(m_terminals.widgets))
        widget->updateCommandDividerSettings();
}

void NotchModel::terminateShell(NotchTerminal* widget, const QString& sessionName, const QString& paneName,
                                bool logged) {
    // Until the shell is reaped its process id cannot name another process; once it is, nothing is sent.
    if (!widget->isShellRunning())
        return;
    const qint64 pid = widget->shellProcessId();
    if (logged)
        qCDebug(lcNotch, "Terminating shell process for Session: %s, Pane: %s, PID: %lld", qPrintable(sessionName),
                qPrintable(paneName), pid);
    // A hang-up first, as closing a terminal does: the shell passes it on to its jobs, except those it was told
    // to keep (disown), which "kill -9" alone would leave running. A shell that has not ended shortly after (too
    // slow, or deaf to hang-ups) may not have passed it on: it is killed, off the main thread, and every process
    // of its session is hung up in its place.
    m_endingShells.end(*widget->process(), shellHangUpGraceMs, [sessionName, paneName, logged](pid_t shell) {
        // Runs after the grace time, when the widget and its pane may be gone. It therefore works
        // with the process id it is given and with copies of the names.
        QString error;
        if (!terminal::runKill9(shell, &error) && logged)
            qCCritical(lcNotch, "Failed to terminate shell process for Session: %s, Pane: %s, Error: %s",
                       qPrintable(sessionName), qPrintable(paneName), qPrintable(error));
    });
}

void NotchModel::endShellsBeforeQuit() {
    // Each shell is told to end before the waiting starts, so they share one limit: the grace time
    // plus the time for the kill, not that sum for each shell.
    for (NotchTerminal* widget : std::as_const(m_terminals.widgets))
        terminateShell(widget, QString(), QString(), false);
    m_endingShells.waitForAll(std::chrono::milliseconds(shellHangUpGraceMs + shellKillWaitMs));
}

void NotchModel::retireWidget(NotchTerminal* widget, const QString& sessionName, const QString& paneName, bool logged) {
    // The widget should already be out of the map, through takeTerminalWidget(). The shell is
    // ended first, while the widget still provides its process; deleteLater() then leaves the
    // widget alive until control returns to the event loop, as the caller may have been reached
    // from one of its events.
    terminateShell(widget, sessionName, paneName, logged);
    // The shell is gone: its files need not wait for its end to be reported, nor for the widget to go.
    if (widget->startupFiles())
        widget->startupFiles()->remove();
    widget->deleteLater();
}

// ---- Tabs ----

void NotchModel::addNewSession() {
    // handleTerminalProcessTerminated() depends on this reset and sets the flag only after its
    // call to this method.
    assign(m_lastTerminalInitFailed, false, &NotchModel::lastTerminalInitFailedChanged);
    hideTerminalSearch();
    const int count = int(m_terminalSessions.size());
    // The number comes from a running counter and not from the number of tabs, so names are not
    // reused: with Terminal 1 to 3 open and the second closed, the next one is Terminal 4.
    const QString name = defaultTabName(m_labelNumberI + 1);
    auto pane = std::make_shared<TerminalPane>(name);
    auto session = std::make_shared<TerminalSession>(name, pane);
    m_terminalSessions.append(session);
    // The widget is registered before the signals, so that views reacting to the new tab find its
    // terminal.
    addTerminalWidget(pane->id(), createTerminal(pane));
    emit terminalSessionsChanged();
    emit terminalsChanged();
    // The former count is the index of the appended tab. It is selected only after the list has
    // grown, as it would have been out of range before.
    setSelectedSessionIndex(count);
    assign(m_labelNumberI, m_labelNumberI + 1, &NotchModel::labelNumberIChanged);
    updateTouchBar();
}

void NotchModel::closeSession(int index) {
    hideTerminalSearch();
    // The last tab cannot be closed, so a caller that wants to replace it has to add another
    // first. The search is hidden even if nothing is closed.
    if (index < 0 || index >= m_terminalSessions.size() || m_terminalSessions.size() < 2)
        return;
    // A copy of the pointer, which keeps the tab alive after it is removed from the list. Its name
    // and panes are still needed for ending the shells.
    const TerminalSessionPtr session = m_terminalSessions.at(index);
    const auto panes = session->allPanes();
    // The assistant is detached while the pane still has its widget and its place in the tab.
    if (const auto attached = assistantAttachedPaneId()) {
        const bool inTab =
            std::any_of(panes.begin(), panes.end(), [&](const TerminalPanePtr& p) { return p->id() == *attached; });
        if (inTab && m_assistantAttachment.detachTerminal)
            m_assistantAttachment.detachTerminal();
    }
    for (const TerminalPanePtr& pane : panes) {
        if (NotchTerminal* widget = takeTerminalWidget(pane->id()))
            retireWidget(widget, session->name(), pane->name(), true);
    }
    m_terminalSessions.removeAt(index);
    emit terminalSessionsChanged();
    emit terminalsChanged();
    const int selected = m_selectedSessionIndex;
    const int count = int(m_terminalSessions.size());
    // Keeps the same tab selected where possible. With A, B, C and B selected, closing A moves the
    // index from 1 to 0, still B. With C selected, closing A leaves index 2 past the end, and it
    // becomes 1, still C. Closing the selected B keeps index 1, which now means C.
    if (selected < count) {
        if (index < selected)
            setSelectedSessionIndex(selected - 1);
    } else {
        setSelectedSessionIndex(count - 1);
    }
    updateTouchBar();
}

void NotchModel::renameSession(int index, const QString& name) {
    if (index < 0 || index >= m_terminalSessions.size())
        return;
    const TerminalSessionPtr& session = m_terminalSessions.at(index);
    // An empty name falls back to the tab's position, not to the running number of
    // addNewSession(): index 2 becomes Terminal 3. The tab counts as renamed in this case too.
    session->setName(name.isEmpty() ? defaultTabName(index + 1) : name);
    session->setHasBeenRenamed(true);
    updateTouchBar();
}

void NotchModel::nextTab() {
    hideTerminalSearch();
    if (m_terminalSessions.isEmpty())
        return;
    // Wraps from the last tab to the first. With a single tab the index stays 0 and no change is
    // signalled.
    setSelectedSessionIndex(m_selectedSessionIndex < m_terminalSessions.size() - 1 ? m_selectedSessionIndex + 1 : 0);
    updateTouchBar();
}

void NotchModel::previousTab() {
    hideTerminalSearch();
    if (m_terminalSessions.isEmpty())
        return;
    setSelectedSessionIndex(m_selectedSessionIndex <= 0 ? int(m_terminalSessions.size()) - 1
                                                        : m_selectedSessionIndex - 1);
    updateTouchBar();
}

void NotchModel::handleTerminalProcessTerminated(const QUuid& paneId) {
    // This call arrives queued, so the pane may have been closed in the meantime; it is then found
    // in no tab and nothing is done.
    const auto it = std::find_if(m_terminalSessions.cbegin(), m_terminalSessions.cend(), [&](const auto& session) {
        return terminal::findPane(paneId, session->rootPane()) != nullptr;
    });
    if (it == m_terminalSessions.cend())
        return;
    // Copied out of the list, because adding or removing a tab below invalidates the iterator.
    const TerminalSessionPtr session = *it;
    // In a split tab only the pane whose shell ended goes; the tab and its other panes stay.
    if (session->allPanes().size() >= 2) {
        closePane(paneId, session);
        return;
    }
    // The only tab gets a successor first, since closeSession() refuses to close the last one. The
    // flag is set after addNewSession(), which clears it. If the successor's shell ends too, no
    // further tab is made and closeSession() leaves that tab in place, so a shell that cannot
    // start does not open tabs without end.
    if (m_terminalSessions.size() == 1 && !m_lastTerminalInitFailed) {
        addNewSession();
        assign(m_lastTerminalInitFailed, true, &NotchModel::lastTerminalInitFailedChanged);
    }
    // The index is looked up now because the list may just have changed.
    closeSession(int(m_terminalSessions.indexOf(session)));
}

void NotchModel::moveSession(int from, int to) {
    const int count = int(m_terminalSessions.size());
    if (from < 0 || from == to || from >= count || to < 0 || to >= count)
        return;
    // One change: the list and the index that keeps the selected tab selected are both written before anyone
    // is told, so no observer sees the index pointing at another tab for a moment (that would close the find
    // bar as if another tab had been chosen).
    const int s = m_selectedSessionIndex;
    // With A, B, C, D and B selected (index 1), moving A from 0 to 2 gives B, C, A, D, so the
    // selection goes to 0. Moving D from 3 to 0 gives D, A, B, C, and it goes to 2. A move
    // entirely on one side of the selected tab leaves the index as it is.
    int selected = s;
    if (from == s)
        selected = to;
    else if (from < s && s <= to)
        selected = s - 1;
    else if (to <= s && s < from)
        selected = s + 1;
    m_terminalSessions.move(from, to);
    m_selectedSessionIndex = selected;
    emit terminalSessionsChanged();
    if (selected != s)
        emit selectedSessionIndexChanged(selected);
    updateTouchBar();
}

// ---- Panes ----

void NotchModel::splitPane(SplitAxis axis) {
    const TerminalSessionPtr session = currentTerminalSession();
    if (!session)
        return;
    const terminal::PaneNodePtr leaf = terminal::findLeafNode(session->focusedPaneId(), session->rootPane());
    if (!leaf)
        return;
    auto pane = std::make_shared<TerminalPane>(session->name());
    // Registered before the tree changes, so whoever reads the new tree finds a terminal for the
    // new pane.
    addTerminalWidget(pane->id(), createTerminal(pane));
    emit terminalsChanged();

    // The leaf itself becomes the split node, so the link from its parent, or its place as root,
    // needs no change. The old pane is held here and moved into a new first child before the leaf
    // lets go of it; a node holds either a pane or two children.
    const TerminalPanePtr oldPane = leaf->pane();
    auto first = std::make_shared<PaneNode>(oldPane);
    auto second = std::make_shared<PaneNode>(pane);
    leaf->setPane(nullptr);
    leaf->setSplitAxis(axis);
    leaf->setFirstChild(first);
    leaf->setSecondChild(second);
    leaf->setSplitRatio(0.5);
    session->setFocusedPaneId(pane->id());

    // The old pane gives up the keyboard at once; the new one takes it once it is on screen.
    if (NotchTerminal* old = m_terminals.widgets.value(oldPane->id()); isInWindow(old))
        old->clearFocus();
    focusWidgetLater(pane->id());
}

// Expects a tab with at least two panes, which both callers in this file check. With a single pane
// the widget would go, while removePaneFromTree() keeps the pane.
void NotchModel::closePane(const QUuid& paneId, const TerminalSessionPtr& session) {
    if (!session)
        return;
    // No attachment compares unequal to any id, so nothing is detached in that case.
    if (assistantAttachedPaneId() == paneId && m_assistantAttachment.detachTerminal)
        m_assistantAttachment.detachTerminal();
    if (NotchTerminal* widget = takeTerminalWidget(paneId)) {
        retireWidget(widget, session->name(), QString(), false);
        emit terminalsChanged();
    }
    removePaneFromTree(paneId, session);
    // The panes are listed after the removal, so the focus goes to the first one that is left.
    // Closing a pane without the focus leaves the focus where it is.
    if (session->focusedPaneId() == paneId) {
        const auto panes = session->allPanes();
        if (!panes.empty()) {
            session->setFocusedPaneId(panes.front()->id());
            focusWidgetLater(panes.front()->id());
        }
    }
}

void NotchModel::removePaneFromTree(const QUuid& paneId, const TerminalSessionPtr& session) {
    const terminal::PaneNodePtr& root = session->rootPane();
    if (root->pane() && root->pane()->id() == paneId)
        return; // a tab's last pane stays
    const auto parent = terminal::findParentOfPane(paneId, root);
    if (!parent)
        return;
    // The sibling takes the parent's place: its fields move into the parent node, which keeps its id.
    const terminal::PaneNodePtr sibling =
        parent->isFirst ? parent->parent->secondChild() : parent->parent->firstChild();
    if (!sibling)
        return;
    const terminal::PaneNodePtr& node = parent->parent;
    // The local pointer keeps the sibling alive while its fields are copied, since replacing the
    // parent's children drops the links to it. If P is closed beside a split of Q and R, this node
    // takes over that split with its axis and ratio. If the sibling is a plain pane, the node
    // becomes a leaf without children.
    node->setPane(sibling->pane());
    node->setSplitAxis(sibling->splitAxis());
    node->setFirstChild(sibling->firstChild());
    node->setSecondChild(sibling->secondChild());
    node->setSplitRatio(sibling->splitRatio());
}

void NotchModel::closeFocusedPane() {
    const TerminalSessionPtr session = currentTerminalSession();
    if (session && session->allPanes().size() >= 2)
        closePane(session->focusedPaneId(), session);
}

namespace {
// The pane `step` places after the focused one, wrapping around; nothing with fewer than two panes.
std::optional<QUuid> neighbourPane(const TerminalSessionPtr& session, int step) {
    if (!session)
        return std::nullopt;
    const auto panes = session->allPanes();
    const int count = int(panes.size());
    if (count < 2)
        return std::nullopt;
    const auto it = std::find_if(panes.begin(), panes.end(),
                                 [&](const TerminalPanePtr& p) { return p->id() == session->focusedPaneId(); });
    // A focused id that is not among the panes gives no neighbour, so the focus does not jump to
    // an arbitrary pane.
    if (it == panes.end())
        return std::nullopt;
    const int i = int(it - panes.begin());
    // Adding the count keeps the sum from going negative for a step of -1, where the remainder
    // would be negative too: from pane 0 of 3, (0 - 1 + 3) % 3 is 2. Forward from pane 2, (2 + 1 +
    // 3) % 3 is 0.
    return panes[size_t((i + step + count) % count)]->id();
}
} // namespace

void NotchModel::focusNextPane() {
    const TerminalSessionPtr session = currentTerminalSession();
    // A null session yields no neighbour, so the session needs no test of its own here.
    if (const auto next = neighbourPane(session, 1)) {
        session->setFocusedPaneId(*next);
        // The focused pane changes in the session even if its widget is hidden; the keyboard moves
        // only if the widget is visible.
        if (NotchTerminal* widget = m_terminals.widgets.value(*next); isInWindow(widget))
            widget->setFocus(Qt::OtherFocusReason);
    }
}

void NotchModel::focusPreviousPane() {
    const TerminalSessionPtr session = currentTerminalSession();
    if (const auto previous = neighbourPane(session, -1)) {
        session->setFocusedPaneId(*previous);
        if (NotchTerminal* widget = m_terminals.widgets.value(*previous); isInWindow(widget))
            widget->setFocus(Qt::OtherFocusReason);
    }
}

void NotchModel::focusTerminal() {
    const TerminalSessionPtr session = currentTerminalSession();
    if (!session)
        return;
    NotchTerminal* widget = m_terminals.widgets.value(session->focusedPaneId());
    if (!widget)
        return;
    // The widget is chosen now and may be deleted within the 0.1 s; the pointer is then null and
    // fails the visibility test. A change of the focused pane during the wait does not change the
    // target.
    QPointer<NotchTerminal> target(widget);
    m_scheduler->schedule(0.1, this, [target] {
        if (isInWindow(target))
            target->setFocus(Qt::OtherFocusReason);
    });
}

void NotchModel::focusWidgetLater(const QUuid& paneId) {
    // Carries the id and not the widget, which is looked up when the time is over: a pane closed
    // by then is simply not found. The delay gives a pane just placed in a new split time to
    // appear, since only a visible widget is given the focus.
    m_scheduler->schedule(0.1, this, [this, paneId] {
        if (NotchTerminal* widget = m_terminals.widgets.value(paneId); isInWindow(widget))
            widget->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace orvanta::notch
