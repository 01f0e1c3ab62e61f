#pragma once
// One quick action in the analysis panel, the panel's member of the quick-action family: its symbol, its
// title on one line and a chevron, on a faint rounded plate that brightens while the pointer is on it.
#include "analysis/AnalysisResult.h"
#include "analysis/QuickActions.h"

#include <QAbstractButton>
#include <QPointer>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::analysis::ui {

class AnimatedValue;

class QuickActionButton : public QAbstractButton {
    Q_OBJECT
  public:
    QuickActionButton(AnalysisResult::QuickAction action, notch::NotchModel* notchModel,
                      QuickActionServices services, QWidget* parent = nullptr);

    const AnalysisResult::QuickAction& action() const { return m_action; }
    bool isHovered() const { return m_isHovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void performAction();
    QFont titleFont() const;

    AnalysisResult::QuickAction m_action;
    QPointer<notch::NotchModel> m_notchModel;
    QuickActionServices m_services;
    bool m_isHovered = false;
    AnimatedValue* m_hover;
};

} // namespace orvanta::analysis::ui
