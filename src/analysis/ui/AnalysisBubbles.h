#pragma once
// The row of bubbles the notch shows under itself after the automatic analysis found something new: a close
// button, the main bubble naming the kind of finding (it opens the analysis panel on the terminal page), and,
// 0.3 s later, up to three of the finding's quick actions. The pointer resting on the row holds off its
// dismissal; leaving it grants a full 15 s again.
//
// The row paints every bubble itself (so a bubble can grow on hover and enter from the leading edge past its
// own rectangle); each bubble is a transparent button widget that takes the clicks and the hover.
#include "analysis/AnalysisResult.h"
#include "analysis/QuickActions.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::analysis::ui {

class AnimatedValue;

// One bubble of the row: where it sits, and its hover. Painted by the row.
class BubbleButton : public QAbstractButton {
    Q_OBJECT
  public:
    enum class Kind { close, main, action };

    BubbleButton(Kind kind, QWidget* parent);
    Kind kind() const { return m_kind; }
    bool isHovered() const { return m_hovered; }

  signals:
    void hoverChanged(bool hovered);

  protected:
    void paintEvent(QPaintEvent*) override {}
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    Kind m_kind;
    bool m_hovered = false;
};

// A quick action of the finding, the bubble member of the quick-action family.
class AnalysisBubblesButton : public BubbleButton {
    Q_OBJECT
  public:
    AnalysisBubblesButton(AnalysisResult::QuickAction action, notch::NotchModel* notchModel,
                          QuickActionServices services, QWidget* parent);
    const AnalysisResult::QuickAction& action() const { return m_action; }

  private:
    void performAction();

    AnalysisResult::QuickAction m_action;
    QPointer<notch::NotchModel> m_notchModel;
    QuickActionServices m_services;
};

class AnalysisBubbles : public QWidget {
    Q_OBJECT
  public:
    static constexpr int maxActions = 3;
    static constexpr double actionsDelay = 0.3;

    AnalysisBubbles(notch::NotchModel* notchModel, QuickActionServices services, QWidget* parent = nullptr);
    ~AnalysisBubbles() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    BubbleButton* closeButton() const { return m_close.button; }
    BubbleButton* mainBubble() const { return m_main.button; }
    // The quick actions shown, in order (also while they enter; not once they leave).
    QList<AnalysisBubblesButton*> actionButtons() const;
    bool showActions() const { return m_showActions; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Item {
        BubbleButton* button = nullptr;
        AnimatedValue* hover = nullptr;    // 0 at rest, 1 hovered
        AnimatedValue* presence = nullptr; // 0 away, 1 in place
        bool leaving = false;
    };

    Item makeItem(BubbleButton* button);
    void appeared();
    void setShowActions(bool show);
    void updateActions();
    void removeItem(Item item);
    void mainBubbleClicked();
    void relayout();
    QSizeF naturalSize(const Item& item, double titleWidth) const;
    QString titleOf(const Item& item) const;
    QString symbolOf(const Item& item) const;
    double maxRowWidth() const;
    void paintItem(QPainter& painter, const Item& item) const;

    QPointer<notch::NotchModel> m_notchModel;
    QuickActionServices m_services;
    Item m_close;
    Item m_main;
    QList<Item> m_actions;
    bool m_showActions = false;
    bool m_hovered = false;
    quint64 m_appearance = 0; // which appearance the pending reveal of the actions belongs to
    QSize m_size;
};

} // namespace orvanta::analysis::ui
