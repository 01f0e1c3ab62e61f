#pragma once
// Work the application's first frame does not need (a shell to start, a service to ask, a bus to join) waits
// until that frame is on screen, so that the window comes up first. Start-up holds the work; the overlay
// window lets it go when it is first exposed, or a time limit does. Without a hold, work runs at once. Main
// thread only.
#include <QObject>

#include <functional>

namespace orvanta::platform {

class FirstFrame {
  public:
    // From now on after() holds work until shown(), or until `limitSeconds` have passed.
    static void hold(double limitSeconds = 1.0);
    // The first frame is on screen: what waits runs on the next turn of the event loop, in the order it came.
    static void shown();
    // Runs `work` now, or, while start-up holds it, after the first frame; never once `context` is gone.
    static void after(const QObject* context, std::function<void()> work);
    static bool isHolding();
};

} // namespace orvanta::platform
