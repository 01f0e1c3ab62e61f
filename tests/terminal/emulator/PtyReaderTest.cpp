// The pty reader's bounded hand-over, seen on a pipe.
#include "terminal/emulator/PtyReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace orvanta::terminal::emulator;

namespace {

template <typename Condition> bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(PtyReader, BytesReadBeforeAStopAreKeptEvenPastTheBound) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::atomic<int> told{0};
    {
        PtyReader reader(fds[0], 4, [&] { ++told; });
        ASSERT_EQ(::write(fds[1], "first", 5), 5); // past the bound at once
        ASSERT_TRUE(waitUntil([&] { return told == 1; }));
        ASSERT_EQ(::write(fds[1], "second", 6), 6); // read, then held: nobody takes
        ASSERT_TRUE(waitUntil([&] {
            int unread = -1;
            return ::ioctl(fds[0], FIONREAD, &unread) == 0 && unread == 0;
        }));
        // The program has ended: the reader stops, and everything read so far is still delivered, in order.
        reader.stop();
        QByteArray out;
        reader.take(out);
        EXPECT_EQ(out, "firstsecond");
    }
    ::close(fds[0]);
    ::close(fds[1]);
}
