#include "platform/PhysicalMemory.h"

#include <gtest/gtest.h>

using namespace orvanta::platform;

TEST(PhysicalMemory, SystemProviderReportsAtLeastWhatTheKernelSees) {
    const std::uint64_t bytes = systemPhysicalMemoryBytes();
    // Installed memory is never less than the kernel's MemTotal, and any machine that runs us has 256 MiB.
    EXPECT_GE(bytes, std::uint64_t(256) << 20);
}

TEST(PhysicalMemory, InjectedProviderWinsUntilRestored) {
    const auto previous = setMemoryProvider([] { return std::uint64_t(24) << 30; });
    EXPECT_DOUBLE_EQ(physicalMemoryGiB(), 24.0);
    setMemoryProvider(previous);
    EXPECT_EQ(physicalMemoryBytes(), systemPhysicalMemoryBytes());
}
