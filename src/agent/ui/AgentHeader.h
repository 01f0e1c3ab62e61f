#pragma once
// The row at the top of the chat panel: the brand (icon and title; in the notch both show only once the
// conversation has a message), the three status pills (terminal picker, context window, tool iterations), the
// topics button with its popup, the autopilot switch, the stop button while a request runs and the clear button.
// The pills plug in through AgentHeaderPills; without a registration their slots stay empty.
#include "agent/ui/AgentPanelState.h"
#include "agent/ui/AgentViewContext.h"

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVariantAnimation;

namespace orvanta::agent::ui {

class ChipButton;
class LoadingIndicator;

class AgentHeaderPills {
  public:
    enum class Slot { terminalPicker, contextWindow, toolIterations };
    using Factory = std::function<QWidget*(const AgentViewContext& context, AgentPanelState* state, QWidget* parent)>;

    static AgentHeaderPills& shared();
    void setFactory(Slot slot, Factory factory) { m_factories.insert(slot, std::move(factory)); }
    Factory factory(Slot slot) const { return m_factories.value(slot); }
    void clear() { m_factories.clear(); }

  private:
    QHash<Slot, Factory> m_factories;
};

// A topic as the popup shows it: its first 80 characters, then "..." when there are more.
QString topicPopupText(const QString& topic);
// The topics button's tooltip text.
QString topicsToolTipText(const QStringList& topics, bool isUpdating);

// The brand icon: the product mark, fading with the conversation in the notch.
class BrandButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit BrandButton(QWidget* parent = nullptr);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    QSize sizeHint() const override { return {20, 20}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double m_opacity = 1;
};

class TopicsButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit TopicsButton(QWidget* parent = nullptr);
    void setState(int count, bool updating, bool expanded);
    bool isUpdating() const { return m_updating; }
    QString labelText() const;
    LoadingIndicator* indicator() const { return m_indicator; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_count = 0;
    bool m_updating = false;
    bool m_expanded = false;
    LoadingIndicator* m_indicator = nullptr;
};

class TopicsPopup : public QWidget {
    Q_OBJECT
  public:
    explicit TopicsPopup(QWidget* parent = nullptr);
    void setTopics(const QStringList& topics);
    QStringList shownLines() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QStringList m_topics;
};

class AgentHeader : public QWidget {
    Q_OBJECT
  public:
    // `popupHost` is the panel, over which the topics popup floats.
    AgentHeader(const AgentViewContext& context, AgentPanelState* state, QWidget* popupHost, QWidget* parent = nullptr);

    BrandButton* brandButton() const { return m_brand; }
    QString titleText() const;
    double brandOpacity() const;
    TopicsButton* topicsButton() const { return m_topics; }
    TopicsPopup* topicsPopup() const { return m_popup; }
    ChipButton* autopilotButton() const { return m_autopilot; }
    ChipButton* stopButton() const { return m_stop; }
    ChipButton* clearButton() const { return m_clear; }
    QWidget* pillSlot(AgentHeaderPills::Slot slot) const { return m_slots.value(slot); }

    // Places the popup under the topics button (after the host's layout).
    void placePopup();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void refresh();
    void refreshBrand(bool animated);

    AgentViewContext m_context;
    AgentPanelState* m_state;
    QWidget* m_popupHost;
    QHBoxLayout* m_row;
    BrandButton* m_brand;
    QWidget* m_title;
    TopicsButton* m_topics;
    TopicsPopup* m_popup;
    ChipButton* m_autopilot;
    ChipButton* m_stop;
    ChipButton* m_clear;
    QHash<AgentHeaderPills::Slot, QWidget*> m_slots;
    QVariantAnimation* m_brandFade;
    bool m_hasMessages = false;
};

} // namespace orvanta::agent::ui
