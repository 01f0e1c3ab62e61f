#pragma once
// The view-local flags of one chat panel that its header and its pills share: which of the topics popup, the
// context pill's long form and the iterations pill's long form is open. Never saved.
#include <QObject>

namespace orvanta::agent::ui {

class AgentPanelState : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    bool isTopicExpanded() const { return m_isTopicExpanded; }
    void setIsTopicExpanded(bool value) {
        if (value == m_isTopicExpanded)
            return;
        m_isTopicExpanded = value;
        emit isTopicExpandedChanged(value);
    }
    bool isContextExpanded() const { return m_isContextExpanded; }
    void setIsContextExpanded(bool value) {
        if (value == m_isContextExpanded)
            return;
        m_isContextExpanded = value;
        emit isContextExpandedChanged(value);
    }
    bool isIterationsExpanded() const { return m_isIterationsExpanded; }
    void setIsIterationsExpanded(bool value) {
        if (value == m_isIterationsExpanded)
            return;
        m_isIterationsExpanded = value;
        emit isIterationsExpandedChanged(value);
    }

  signals:
    void isTopicExpandedChanged(bool value);
    void isContextExpandedChanged(bool value);
    void isIterationsExpandedChanged(bool value);

  private:
    bool m_isTopicExpanded = false;
    bool m_isContextExpanded = false;
    bool m_isIterationsExpanded = false;
};

} // namespace orvanta::agent::ui
