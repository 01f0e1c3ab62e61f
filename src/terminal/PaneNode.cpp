/*
 * Builds the tree of split panes, edits its nodes in place and searches it. Setters store the new
 * value and then emit, so a slot that reads the node back sees the change. The searches recurse
 * from a root handle and take a null one for an empty tree, so callers need no check of their own.
 */
#include "terminal/PaneNode.h"

namespace orvanta::terminal {

PaneNode::PaneNode(TerminalPanePtr pane) : m_id(QUuid::createUuid()), m_pane(std::move(pane)) {}

PaneNode::PaneNode(SplitAxis axis, PaneNodePtr first, PaneNodePtr second, double ratio)
    : m_id(QUuid::createUuid()), m_splitAxis(axis), m_firstChild(std::move(first)), m_secondChild(std::move(second)),
      m_splitRatio(ratio) {}

void PaneNode::setPane(TerminalPanePtr pane) {
    // Compared before the move, while m_pane still holds the old pane. The new pointer is stored
    // either way, so another object that counts as the same pane replaces the old one without a
    // signal.
    const bool same = samePane(m_pane.get(), pane.get());
    m_pane = std::move(pane);
    if (!same)
        emit paneChanged();
}

void PaneNode::setSplitAxis(std::optional<SplitAxis> axis) {
    if (m_splitAxis == axis)
        return;
    m_splitAxis = axis;
    emit splitAxisChanged();
}

void PaneNode::setFirstChild(PaneNodePtr child) {
    m_firstChild = std::move(child);
    emit firstChildChanged();
}

void PaneNode::setSecondChild(PaneNodePtr child) {
    m_secondChild = std::move(child);
    emit secondChildChanged();
}

void PaneNode::setSplitRatio(double ratio) {
    // An exact comparison: writing back the ratio just announced ends here, so a two-way binding
    // does not loop.
    if (m_splitRatio == ratio)
        return;
    m_splitRatio = ratio;
    emit splitRatioChanged(ratio);
}

TerminalPanePtr findPane(const QUuid& id, const PaneNodePtr& root) {
    const PaneNodePtr leaf = findLeafNode(id, root);
    return leaf ? leaf->pane() : nullptr;
}

namespace {
void collectPanes(const PaneNode* node, std::vector<TerminalPanePtr>& out) {
    if (!node)
        return;
    // A pane ends the descent, so the children of such a node are not visited.
    if (node->pane()) {
        out.push_back(node->pane());
        return;
    }
    collectPanes(node->firstChild().get(), out);
    collectPanes(node->secondChild().get(), out);
}
} // namespace

std::vector<TerminalPanePtr> allPanes(const PaneNodePtr& root) {
    std::vector<TerminalPanePtr> out;
    collectPanes(root.get(), out);
    return out;
}

PaneNodePtr findLeafNode(const QUuid& id, const PaneNodePtr& root) {
    if (!root)
        return nullptr;
    if (root->pane() && root->pane()->id() == id)
        return root;
    if (auto found = findLeafNode(id, root->firstChild()))
        return found;
    return findLeafNode(id, root->secondChild());
}

std::optional<PaneParent> findParentOfPane(const QUuid& id, const PaneNodePtr& root) {
    if (!root)
        return std::nullopt;
    const std::pair<const PaneNodePtr*, bool> children[] = {{&root->firstChild(), true}, {&root->secondChild(), false}};
    for (const auto& [child, isFirst] : children) {
        const PaneNodePtr& node = *child;
        if (!node)
            continue;
        // The match is made one level above the leaf, where the parent is still at hand. The root
        // itself is not compared, hence no result for a root leaf.
        if (node->pane() && node->pane()->id() == id)
            return PaneParent{root, isFirst};
        if (!node->pane()) {
            if (auto found = findParentOfPane(id, node))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace orvanta::terminal
