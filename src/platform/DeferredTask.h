#pragma once
// A piece of work to run once after a delay on the owner's thread, where a newer request of the same
// kind replaces the pending one ("save one second after the last change", "collapse after the pointer
// has been gone for 0.25 s"). Owned as a member or a QObject child, it dies with its owner and a
// pending piece of work dies with it, unrun.
#include <QObject>
#include <QTimer>

#include <functional>

namespace orvanta::platform {

class DeferredTask : public QObject {
    Q_OBJECT
  public:
    explicit DeferredTask(QObject* parent = nullptr);

    // Runs `work` after `delaySeconds` (0 or less: on the next turn of the event loop), replacing and
    // never running any work still pending.
    void schedule(double delaySeconds, std::function<void()> work);

    // Drops the pending work, if any.
    void cancel();

    // True from schedule() until the work starts or is cancelled; false while the work runs, so the
    // work may schedule its successor.
    bool isPending() const { return m_timer.isActive(); }

  private:
    void run();

    QTimer m_timer;
    std::function<void()> m_work;
};

} // namespace orvanta::platform
