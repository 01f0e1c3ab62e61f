#pragma once
// One terminal tab: its name, its split tree of panes and the pane that has the keyboard. The root node is
// never replaced; splits and closes change the tree in place. The focused pane's fields are offered here as
// well, recomputed at every read, with signals when they may have changed (another pane focused, the tree
// changed, or the focused pane's own field changed). Main thread only.
#include "terminal/PaneNode.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace orvanta::terminal {

class TerminalSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool hasBeenRenamed READ hasBeenRenamed WRITE setHasBeenRenamed NOTIFY hasBeenRenamedChanged)
    Q_PROPERTY(QUuid focusedPaneId READ focusedPaneId WRITE setFocusedPaneId NOTIFY focusedPaneIdChanged)

  public:
    TerminalSession(const QString& name, TerminalPanePtr initialPane);
    ~TerminalSession() override;

    QUuid id() const { return m_id; }
    QString name() const { return m_name; }
    void setName(const QString& name);
    bool hasBeenRenamed() const { return m_hasBeenRenamed; }
    void setHasBeenRenamed(bool renamed);
    const PaneNodePtr& rootPane() const { return m_rootPane; }
    QUuid focusedPaneId() const { return m_focusedPaneId; }
    void setFocusedPaneId(const QUuid& id);

    // Derived, from the tree at the time of the call.
    TerminalPanePtr focusedPane() const;
    std::vector<TerminalPanePtr> allPanes() const;
    std::optional<QString> cwd() const;
    std::optional<QString> currentCommand() const;
    std::optional<QString> lastCommand() const;
    std::optional<QString> currentLine() const;

  signals:
    void nameChanged(const QString& name);
    void hasBeenRenamedChanged(bool renamed);
    void focusedPaneIdChanged(const QUuid& id);
    // A node of the tree got another pane, axis or child (a split or a close).
    void treeChanged();
    // The derived values may have changed.
    void focusedPaneChanged();
    void cwdChanged();
    void currentCommandChanged();
    void lastCommandChanged();
    void currentLineChanged();

  private:
    void watchTree();
    void watchNode(const PaneNode* node);
    void watchFocusedPane();
    void emitFocusedFields();

    const QUuid m_id;
    QString m_name;
    bool m_hasBeenRenamed = false;
    const PaneNodePtr m_rootPane;
    QUuid m_focusedPaneId;

    std::vector<QMetaObject::Connection> m_treeConnections;
    std::vector<QMetaObject::Connection> m_paneConnections;
    const TerminalPane* m_watchedPane = nullptr;
};

using TerminalSessionPtr = std::shared_ptr<TerminalSession>;

} // namespace orvanta::terminal
