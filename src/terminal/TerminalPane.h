#pragma once
// One pane of a terminal tab: its name, the working directory its shell reported, the command running in it,
// the last one that finished, and the line shown for it in the collapsed notch. Panes are shared: the tab's
// split tree, the pane's terminal widget and the views hold them. Main thread only; writing the value a field
// already holds notifies nobody.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace orvanta::terminal {

class TerminalPane : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

  public:
    explicit TerminalPane(const QString& name);

    QUuid id() const { return m_id; }

    QString name() const { return m_name; }
    void setName(const QString& name);

    // Working directory last reported by the shell (OSC 7). Text only: nothing opens or runs it.
    const std::optional<QString>& cwd() const { return m_cwd; }
    void setCwd(const std::optional<QString>& cwd);

    // The command running now; nil between commands.
    const std::optional<QString>& currentCommand() const { return m_currentCommand; }
    void setCurrentCommand(const std::optional<QString>& command);

    const std::optional<QString>& lastCommand() const { return m_lastCommand; }
    void setLastCommand(const std::optional<QString>& command);

    // The line shown for this pane in the collapsed notch, and the bookkeeping of the rule that picks it.
    const std::optional<QString>& currentLine() const { return m_currentLine; }
    void setCurrentLine(const std::optional<QString>& line);
    QDateTime lastLineUpdateTime() const { return m_lastLineUpdateTime; }
    void setLastLineUpdateTime(const QDateTime& time);
    QString lastLineContent() const { return m_lastLineContent; }
    void setLastLineContent(const QString& content);
    int lineUpdateCount() const { return m_lineUpdateCount; }
    void setLineUpdateCount(int count);

  signals:
    void nameChanged(const QString& name);
    void cwdChanged();
    void currentCommandChanged();
    void lastCommandChanged();
    void currentLineChanged();
    void lastLineUpdateTimeChanged();
    void lastLineContentChanged();
    void lineUpdateCountChanged(int count);

  private:
    const QUuid m_id;
    QString m_name;
    std::optional<QString> m_cwd;
    std::optional<QString> m_currentCommand;
    std::optional<QString> m_lastCommand;
    std::optional<QString> m_currentLine;
    QDateTime m_lastLineUpdateTime;
    QString m_lastLineContent;
    int m_lineUpdateCount = 0;
};

using TerminalPanePtr = std::shared_ptr<TerminalPane>;

// Panes are equal when their ids are.
inline bool samePane(const TerminalPane* a, const TerminalPane* b) {
    return a == b || (a && b && a->id() == b->id());
}

} // namespace orvanta::terminal
