#pragma once
// Keeping the chat list at its newest content: ScrollViewRef watches whether the list's scroll area is near its
// bottom (within 100 points, or everything visible) and reports only the flips, from the scroll bar's value and
// range changes; it scrolls to the end, with a 0.15 s ease-out or at once. StreamingScrollAnchor turns the
// changes of the growing last message into scroll requests, at most one every 0.08 s, the first at once and the
// last of a burst never lost. The jump-to-latest button shows while the user reads further up.
#include "platform/Scheduler.h"

#include <QAbstractButton>
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <limits>

class QScrollArea;
class QVariantAnimation;

namespace orvanta::agent::ui {

class ScrollViewRef : public QObject {
    Q_OBJECT
  public:
    static constexpr double nearBottomThreshold = 100;

    explicit ScrollViewRef(QObject* parent = nullptr);

    void setScrollView(QScrollArea* scrollView);
    QScrollArea* scrollView() const { return m_scrollView; }
    bool didFindScrollView() const { return m_didFindScrollView; }
    bool lastNearBottom() const { return m_lastNearBottom; }

    bool isNearBottom(double threshold = nearBottomThreshold) const;
    void scrollToEnd(bool animated);
    bool isAnimating() const;

    // Told when the near-bottom state flips.
    std::function<void(bool)> onNearBottomChanged;
    // Run before scrolling, so that the content is laid out first.
    std::function<void()> beforeScroll;

  private:
    void check();

    QPointer<QScrollArea> m_scrollView;
    bool m_didFindScrollView = false;
    bool m_lastNearBottom = true;
    QVariantAnimation* m_animation;
};

class StreamingScrollAnchor : public QObject {
    Q_OBJECT
  public:
    StreamingScrollAnchor(platform::Scheduler& scheduler, double throttleInterval, std::function<void()> onContentChanged,
                          QObject* parent = nullptr);

    void throttledScroll();
    bool hasPendingScroll() const { return m_throttleTask.isPending(); }

  private:
    platform::Scheduler& m_scheduler;
    double m_throttleInterval;
    std::function<void()> m_onContentChanged;
    platform::ScheduledTask m_throttleTask;
    double m_lastScrollTime = -std::numeric_limits<double>::infinity();
};

// The round button at the bottom of the list: "arrow.down" on the ultra-thin material, with a soft shadow. It
// comes and goes by scaling from 0.8 with a fade.
class JumpToLatestButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double presence READ presence WRITE setPresence)
  public:
    static constexpr int side = 28;
    explicit JumpToLatestButton(QWidget* parent = nullptr);

    // Shows or hides it with its 0.2 s transition.
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    double presence() const { return m_presence; }
    void setPresence(double presence);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap picture(double dpr);

    bool m_shown = false;
    double m_presence = 0;
    QVariantAnimation* m_transition;
    QPixmap m_picture; // the button at full presence, drawn once per device pixel ratio
};

} // namespace orvanta::agent::ui
