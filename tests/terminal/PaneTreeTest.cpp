// The tab and pane model: tree searches, the tab's derived fields and which writes notify.
#include "terminal/PaneNode.h"
#include "terminal/TerminalSession.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvanta::terminal;

namespace {
// Each call makes a new pane with an id of its own, so two panes with equal names are still
// different panes. The name only makes the order checks readable; the searches go by id.
TerminalPanePtr pane(const char* name) {
    return std::make_shared<TerminalPane>(QString::fromLatin1(name));
}

PaneNodePtr leaf(const TerminalPanePtr& p) {
    return std::make_shared<PaneNode>(p);
}

// The ratio is fixed at 0.5, as the searches do not depend on it. Both children are moved into the
// new node, but a caller that passes a named pointer such as `inner` keeps its own copy for later
// comparisons.
PaneNodePtr split(SplitAxis axis, PaneNodePtr first, PaneNodePtr second) {
    return std::make_shared<PaneNode>(axis, std::move(first), std::move(second), 0.5);
}

QStringList names(const std::vector<TerminalPanePtr>& panes) {
    QStringList out;
    for (const auto& p : panes)
        out << p->name();
    return out;
}
} // namespace

TEST(PaneTree, SearchesFollowLeafOrderAndFindParents) {
    // Root splits into an inner split (A, B) and a leaf C.
    const auto a = pane("A"), b = pane("B"), c = pane("C");
    const PaneNodePtr inner = split(SplitAxis::vertical, leaf(a), leaf(b));
    const PaneNodePtr root = split(SplitAxis::horizontal, inner, leaf(c));

    // The first child's subtree comes before the second's at each level: `inner` gives A and B,
    // then the root's second child gives C.
    EXPECT_EQ(names(allPanes(root)), QStringList({"A", "B", "C"}));
    EXPECT_EQ(findPane(b->id(), root), b);
    // This search returns the node that holds the pane, not the pane, so the result must be the
    // very node stored as the root's second child.
    EXPECT_EQ(findLeafNode(c->id(), root), root->secondChild());

    const auto parentOfB = findParentOfPane(b->id(), root);
    // The result may be empty, so ASSERT ends the test here before the arrows below would
    // dereference nothing.
    ASSERT_TRUE(parentOfB);
    // The parent is the nearest split, not the root: B hangs under `inner` as its second child,
    // while C further down hangs directly under the root.
    EXPECT_EQ(parentOfB->parent, inner);
    EXPECT_FALSE(parentOfB->isFirst);
    const auto parentOfC = findParentOfPane(c->id(), root);
    ASSERT_TRUE(parentOfC);
    EXPECT_EQ(parentOfC->parent, root);
    EXPECT_FALSE(parentOfC->isFirst);
    const auto parentOfA = findParentOfPane(a->id(), root);
    ASSERT_TRUE(parentOfA);
    EXPECT_EQ(parentOfA->parent, inner);
    EXPECT_TRUE(parentOfA->isFirst);

    // A fresh id matches no pane in the tree. The pane and leaf searches then give null and the
    // parent search an empty result.
    const QUuid unknown = QUuid::createUuid();
    EXPECT_EQ(findPane(unknown, root), nullptr);
    EXPECT_EQ(findLeafNode(unknown, root), nullptr);
    EXPECT_FALSE(findParentOfPane(unknown, root));

    // A single leaf: one pane, and the root is nobody's child.
    const PaneNodePtr single = leaf(a);
    EXPECT_EQ(names(allPanes(single)), QStringList({"A"}));
    EXPECT_FALSE(findParentOfPane(a->id(), single));
    EXPECT_TRUE(single->isLeaf());
    EXPECT_FALSE(root->isLeaf());
}

TEST(PaneTree, SessionDerivesItsFieldsFromTheFocusedPane) {
    const auto a = pane("A");
    // The session is built before the pane gets any values, so fields copied once in the
    // constructor would fail the checks below.
    TerminalSession session(QStringLiteral("Terminal 1"), a);
    a->setCwd(QStringLiteral("/tmp"));
    a->setCurrentCommand(QStringLiteral("make"));
    a->setLastCommand(QStringLiteral("ls"));
    a->setCurrentLine(QStringLiteral("[50%]"));
    EXPECT_EQ(session.focusedPane(), a);
    EXPECT_EQ(session.cwd(), QStringLiteral("/tmp"));
    EXPECT_EQ(session.currentCommand(), QStringLiteral("make"));
    EXPECT_EQ(session.lastCommand(), QStringLiteral("ls"));
    EXPECT_EQ(session.currentLine(), QStringLiteral("[50%]"));

    // A focus on a pane the tree does not hold gives nothing.
    session.setFocusedPaneId(QUuid::createUuid());
    EXPECT_EQ(session.focusedPane(), nullptr);
    // These four hold optional texts: the checks ask for no value at all, which is not the same as
    // an empty string.
    EXPECT_FALSE(session.cwd());
    EXPECT_FALSE(session.currentCommand());
    EXPECT_FALSE(session.lastCommand());
    EXPECT_FALSE(session.currentLine());
}

TEST(PaneTree, SessionsAreTheirOwnIdentity) {
    const TerminalSession first(QStringLiteral("Same"), pane("A"));
    const TerminalSession second(QStringLiteral("Same"), pane("B"));
    // Equal titles do not make equal sessions, and the root nodes have distinct ids too.
    EXPECT_NE(first.id(), second.id());
    EXPECT_NE(first.rootPane()->id(), second.rootPane()->id());
}

TEST(PaneTree, OnlyRealChangesNotify) {
    const auto a = pane("A");
    const PaneNodePtr node = leaf(a);
    // The spies must be connected before the first write, since they count only what is emitted
    // afterwards. `node` and `a` stay in local shared pointers, so the watched objects outlive the
    // writes.
    QSignalSpy paneChanged(node.get(), &PaneNode::paneChanged);
    QSignalSpy nameChanged(a.get(), &TerminalPane::nameChanged);
    QSignalSpy firstChanged(node.get(), &PaneNode::firstChildChanged);
    QSignalSpy ratioChanged(node.get(), &PaneNode::splitRatioChanged);

    node->setPane(a);
    a->setName(QStringLiteral("A"));
    // leaf() passes no ratio, so silence on this write also shows that a new leaf starts at 0.5.
    node->setSplitRatio(0.5);
    EXPECT_EQ(paneChanged.count(), 0);
    EXPECT_EQ(nameChanged.count(), 0);
    EXPECT_EQ(ratioChanged.count(), 0);

    node->setFirstChild(nullptr); // children notify on every write
    EXPECT_EQ(firstChanged.count(), 1);
    node->setPane(pane("B"));
    // The node has let go of `a` by now, but this spy watches the pane itself, so the rename still
    // counts.
    a->setName(QStringLiteral("Renamed"));
    node->setSplitRatio(0.3);
    EXPECT_EQ(paneChanged.count(), 1);
    EXPECT_EQ(nameChanged.count(), 1);
    EXPECT_EQ(ratioChanged.count(), 1);

    QSignalSpy cwdChanged(a.get(), &TerminalPane::cwdChanged);
    a->setCwd(QStringLiteral("/tmp"));
    // The first write goes from no folder to /tmp and notifies; the second repeats the value and
    // must stay silent, which leaves the count at 1.
    a->setCwd(QStringLiteral("/tmp"));
    EXPECT_EQ(cwdChanged.count(), 1);
}

TEST(PaneTree, SessionSignalsFollowTheFocusedPaneThroughTreeChanges) {
    const auto a = pane("A"), b = pane("B");
    TerminalSession session(QStringLiteral("Terminal 1"), a);
    QSignalSpy commandChanged(&session, &TerminalSession::currentCommandChanged);
    QSignalSpy treeChanged(&session, &TerminalSession::treeChanged);

    // Split the root in place and focus the new pane, as the model does.
    const PaneNodePtr& root = session.rootPane();
    // The root stays the same node and turns from a leaf into a split, with `a` moving down into a
    // new first leaf. The session therefore has to notice changes inside its root, not a replaced
    // root.
    root->setPane(nullptr);
    root->setSplitAxis(SplitAxis::horizontal);
    root->setFirstChild(leaf(a));
    root->setSecondChild(leaf(b));
    // The split takes several writes, and how many signals they add up to is left open.
    EXPECT_GT(treeChanged.count(), 0);
    session.setFocusedPaneId(b->id());
    // Drops whatever the split and the change of focus emitted, so that the counts below belong to
    // the two command writes alone.
    commandChanged.clear();

    a->setCurrentCommand(QStringLiteral("sleep 1")); // not focused
    EXPECT_EQ(commandChanged.count(), 0);
    b->setCurrentCommand(QStringLiteral("top"));
    EXPECT_EQ(commandChanged.count(), 1);
    EXPECT_EQ(session.currentCommand(), QStringLiteral("top"));

    // Nodes deeper in the tree are watched too.
    treeChanged.clear();
    // This leaf was attached after the session was built, so the session must have started
    // watching it on the way. Exactly one signal also rules out a node that is connected twice.
    root->secondChild()->setSplitAxis(SplitAxis::vertical);
    EXPECT_EQ(treeChanged.count(), 1);
}
