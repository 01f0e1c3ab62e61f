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

// An action's title at most `width` wide in `font`: a command to try gives up its middle, so that the command's end
// stays in sight (its button's tooltip has all of it); other titles give up their end.
QString shownActionTitle(const AnalysisResult::QuickAction& action, const QFont& font, double width);

// The panel's quick action. Its tooltip is its title, as written.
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
