/*
 * Sets the calling thread's scheduling policy and remembers the quality per thread, changing it
 * only when the system accepted the policy.
 */
#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace orvanta::platform {

namespace {
thread_local ThreadQuality appliedQuality = ThreadQuality::userInteractive;
}

bool setCurrentThreadQuality(ThreadQuality quality) {
    sched_param param{};
    // Both policies require a static priority of 0.
    param.sched_priority = 0;
    const int policy = quality == ThreadQuality::userInteractive ? SCHED_OTHER : SCHED_BATCH;
    if (pthread_setschedparam(pthread_self(), policy, &param) != 0)
        return false;
    appliedQuality = quality;
    return true;
}

ThreadQuality currentThreadQuality() {
    return appliedQuality;
}

} // namespace orvanta::platform
