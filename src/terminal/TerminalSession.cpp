/*
 * Keeps a session's split tree and its focused pane under watch with two separate sets of signal
 * connections. A change in a tree node rewires the tree set, announces the change and then looks
 * the focused pane up again. Only when that lookup gives a different pane do the pane connections
 * move and the derived fields get announced. The getters store nothing: they find the focused pane
 * by its id on every call.
 */
#include "terminal/TerminalSession.h"

namespace orvanta::terminal {

TerminalSession::TerminalSession(const QString& name, TerminalPanePtr initialPane)
    : m_id(QUuid::createUuid()), m_name(name), m_rootPane(std::make_shared<PaneNode>(initialPane)),
      m_focusedPaneId(initialPane ? initialPane->id() : QUuid()) {
    watchTree();
    watchFocusedPane();
}

// Disconnecting comes before the members go. The root node outlives the connection lists during
// destruction, so a pane dying with the tree would otherwise run the destroyed handler on a vector
// that no longer exists.
TerminalSession::~TerminalSession() {
    for (const auto& c : m_treeConnections)
        disconnect(c);
    for (const auto& c : m_paneConnections)
        disconnect(c);
}

void TerminalSession::setName(const QString& name) {
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged(m_name);
}

void TerminalSession::setHasBeenRenamed(bool renamed) {
    if (m_hasBeenRenamed == renamed)
        return;
    m_hasBeenRenamed = renamed;
    emit hasBeenRenamedChanged(renamed);
}

void TerminalSession::setFocusedPaneId(const QUuid& id) {
    if (m_focusedPaneId == id)
        return;
    m_focusedPaneId = id;
    // The new id is already stored here, so a listener that reads cwd() gets the new pane's value,
    // although the pane connections move only afterwards.
    emit focusedPaneIdChanged(id);
    watchFocusedPane();
}

TerminalPanePtr TerminalSession::focusedPane() const {
    return findPane(m_focusedPaneId, m_rootPane);
}

std::vector<TerminalPanePtr> TerminalSession::allPanes() const {
    // The qualifier is needed: the member of the same name hides the free function.
    return terminal::allPanes(m_rootPane);
}

std::optional<QString> TerminalSession::cwd() const {
    const auto pane = focusedPane();
    return pane ? pane->cwd() : std::nullopt;
}

std::optional<QString> TerminalSession::currentCommand() const {
    const auto pane = focusedPane();
    return pane ? pane->currentCommand() : std::nullopt;
}

std::optional<QString> TerminalSession::lastCommand() const {
    const auto pane = focusedPane();
    return pane ? pane->lastCommand() : std::nullopt;
}

std::optional<QString> TerminalSession::currentLine() const {
    const auto pane = focusedPane();
    return pane ? pane->currentLine() : std::nullopt;
}

void TerminalSession::watchTree() {
    for (const auto& c : m_treeConnections)
        disconnect(c);
    m_treeConnections.clear();
    watchNode(m_rootPane.get());
}

void TerminalSession::watchNode(const PaneNode* node) {
    if (!node)
        return;
    // Structure changes come in bursts (a close writes four fields); each rewires the small tree.
    auto changed = [this] {
        // Rewiring comes first, so new children are watched before listeners hear of the change.
        // The focused pane is looked up last, since the same id may now lead to another pane or to
        // none.
        watchTree();
        emit treeChanged();
        watchFocusedPane();
    };
    m_treeConnections.push_back(connect(node, &PaneNode::paneChanged, this, changed));
    m_treeConnections.push_back(connect(node, &PaneNode::splitAxisChanged, this, changed));
    m_treeConnections.push_back(connect(node, &PaneNode::firstChildChanged, this, changed));
    m_treeConnections.push_back(connect(node, &PaneNode::secondChildChanged, this, changed));
    watchNode(node->firstChild().get());
    watchNode(node->secondChild().get());
}

void TerminalSession::watchFocusedPane() {
    const TerminalPanePtr pane = focusedPane();
    // A split elsewhere in the tree ends here, without signals for fields that did not change.
    if (pane.get() == m_watchedPane)
        return;
    for (const auto& c : m_paneConnections)
        disconnect(c);
    m_paneConnections.clear();
    m_watchedPane = pane.get();
    if (pane) {
        m_paneConnections.push_back(connect(pane.get(), &TerminalPane::cwdChanged, this, &TerminalSession::cwdChanged));
        m_paneConnections.push_back(
            connect(pane.get(), &TerminalPane::currentCommandChanged, this, &TerminalSession::currentCommandChanged));
        m_paneConnections.push_back(
            connect(pane.get(), &TerminalPane::lastCommandChanged, this, &TerminalSession::lastCommandChanged));
        m_paneConnections.push_back(
            connect(pane.get(), &TerminalPane::currentLineChanged, this, &TerminalSession::currentLineChanged));
        // A pane that leaves the tree while focused must not be watched after it is gone.
        m_paneConnections.push_back(connect(pane.get(), &QObject::destroyed, this, [this] {
            // The pointer is only compared, never followed, but a new pane could be allocated at
            // the same address; it would then pass for the watched one and never be connected.
            m_watchedPane = nullptr;
            m_paneConnections.clear();
        }));
    }
    emitFocusedFields();
}

// Sent without comparing old and new values, since a different pane may differ in all of them.
void TerminalSession::emitFocusedFields() {
    emit focusedPaneChanged();
    emit cwdChanged();
    emit currentCommandChanged();
    emit lastCommandChanged();
    emit currentLineChanged();
}

} // namespace orvanta::terminal
