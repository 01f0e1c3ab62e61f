#pragma once
// A node of a tab's split tree: a leaf shows one pane; a split node places two children side by side
// (horizontal) or one above the other (vertical). Splitting and closing change nodes in place, so a node keeps
// its id while its role changes. Nodes own their children and their pane; there are no parent links.
// Main thread only.
#include "terminal/TerminalPane.h"

#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace orvanta::terminal {

// horizontal: first child on the left, second on the right (the ratio divides the width);
// vertical: first on top, second below (the ratio divides the height).
enum class SplitAxis { horizontal, vertical };

class PaneNode;
using PaneNodePtr = std::shared_ptr<PaneNode>;

class PaneNode : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(double splitRatio READ splitRatio WRITE setSplitRatio NOTIFY splitRatioChanged)

  public:
    // A leaf holding `pane`.
    explicit PaneNode(TerminalPanePtr pane);
    // A split node.
    PaneNode(SplitAxis axis, PaneNodePtr first, PaneNodePtr second, double ratio);

    QUuid id() const { return m_id; }

    const TerminalPanePtr& pane() const { return m_pane; }
    // Notifies only when the new pane has another id.
    void setPane(TerminalPanePtr pane);
    std::optional<SplitAxis> splitAxis() const { return m_splitAxis; }
    void setSplitAxis(std::optional<SplitAxis> axis);
    // Every write notifies.
    const PaneNodePtr& firstChild() const { return m_firstChild; }
    void setFirstChild(PaneNodePtr child);
    const PaneNodePtr& secondChild() const { return m_secondChild; }
    void setSecondChild(PaneNodePtr child);
    // Share of the extent (without the divider) given to the first child.
    double splitRatio() const { return m_splitRatio; }
    void setSplitRatio(double ratio);

    bool isLeaf() const { return m_pane != nullptr; }

  signals:
    void paneChanged();
    void splitAxisChanged();
    void firstChildChanged();
    void secondChildChanged();
    void splitRatioChanged(double ratio);

  private:
    const QUuid m_id;
    TerminalPanePtr m_pane;
    std::optional<SplitAxis> m_splitAxis;
    PaneNodePtr m_firstChild;
    PaneNodePtr m_secondChild;
    double m_splitRatio = 0.5;
};

// Searches of a tree; none changes it. Depth first, node before children, first child before second.
TerminalPanePtr findPane(const QUuid& id, const PaneNodePtr& root);
// The panes in leaf order: left to right and top to bottom as drawn.
std::vector<TerminalPanePtr> allPanes(const PaneNodePtr& root);
PaneNodePtr findLeafNode(const QUuid& id, const PaneNodePtr& root);

struct PaneParent {
    PaneNodePtr parent;
    bool isFirst = false;
};
// The split node whose child is the leaf of this pane; nil for a root leaf or an unknown pane.
std::optional<PaneParent> findParentOfPane(const QUuid& id, const PaneNodePtr& root);

} // namespace orvanta::terminal
