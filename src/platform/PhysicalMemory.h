#pragma once
// Installed physical memory. MemTotal under-reports it (the kernel's own reservations), which would flip
// memory thresholds such as 16 GiB, so the online memory blocks are counted instead.
#include <cstdint>
#include <functional>

namespace orvanta::platform {

using MemoryProvider = std::function<std::uint64_t()>;

// Bytes of installed memory from the current provider (the system one unless a test set another).
std::uint64_t physicalMemoryBytes();
double physicalMemoryGiB();

// Replaces the provider; an empty function restores the system one. Returns the previous provider.
MemoryProvider setMemoryProvider(MemoryProvider provider);

// The system provider: online blocks in /sys/devices/system/memory × block size, else pages × page size.
std::uint64_t systemPhysicalMemoryBytes();

} // namespace orvanta::platform
