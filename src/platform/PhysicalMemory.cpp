/*
 * Works out how much memory the machine has, from the sysfs memory blocks or, when those give 0,
 * from sysconf. A provider set by setMemoryProvider() takes precedence over that system count and
 * is asked on each call, while the system count is kept after its first use. The mutex guards only
 * the stored provider.
 */
#include "platform/PhysicalMemory.h"

#include <QDir>
#include <QFile>

#include <mutex>
#include <unistd.h>

namespace orvanta::platform {
namespace {
std::mutex providerMutex;
MemoryProvider& currentProvider() {
    static MemoryProvider provider;
    return provider;
}

QByteArray readSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(64).trimmed();
}

std::uint64_t memoryFromBlocks(const QString& root) {
    bool ok = false;
    // The kernel writes the size in hex without a prefix: "8000000" is 134217728 bytes (128 MiB),
    // so 128 online blocks make 16 GiB.
    const std::uint64_t blockSize = readSmallFile(root + QLatin1String("/block_size_bytes")).toULongLong(&ok, 16);
    if (!ok || blockSize == 0)
        return 0;
    const QStringList blocks = QDir(root).entryList({QStringLiteral("memory*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    std::uint64_t online = 0;
    for (const QString& block : blocks) {
        // Blocks without an "online" file cannot be taken offline and are always present.
        const QByteArray state = readSmallFile(root + QLatin1Char('/') + block + QLatin1String("/online"));
        if (state.isEmpty() || state == "1")
            ++online;
    }
    return online * blockSize;
}
} // namespace

std::uint64_t systemPhysicalMemoryBytes() {
    if (const std::uint64_t fromBlocks = memoryFromBlocks(QStringLiteral("/sys/devices/system/memory")))
        return fromBlocks;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
}

std::uint64_t physicalMemoryBytes() {
    MemoryProvider provider;
    {
        // Copied under the lock and called after its release, so a provider that itself calls
        // setMemoryProvider() does not deadlock on this non-recursive mutex.
        std::lock_guard lock(providerMutex);
        provider = currentProvider();
    }
    if (provider)
        return provider();
    // Read once: the count walks every memory block of the machine, and the settings ask for it at launch.
    static const std::uint64_t installed = systemPhysicalMemoryBytes();
    return installed;
}

double physicalMemoryGiB() {
    return double(physicalMemoryBytes()) / (1024.0 * 1024.0 * 1024.0);
}

MemoryProvider setMemoryProvider(MemoryProvider provider) {
    std::lock_guard lock(providerMutex);
    return std::exchange(currentProvider(), std::move(provider));
}

} // namespace orvanta::platform
