#pragma once
// Scheduling class of the calling thread, as a stand-in for a thread's quality of service: background work
// runs as a batch thread (the scheduler gives it less eager wake-ups); interactive work as a normal thread.
// Both directions are allowed without privileges.
namespace orvanta::platform {

enum class ThreadQuality { userInteractive, utility, background };

// Applies the quality to the calling thread; false when the system refused.
bool setCurrentThreadQuality(ThreadQuality quality);
ThreadQuality currentThreadQuality();

} // namespace orvanta::platform
