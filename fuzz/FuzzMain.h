#pragma once
// What every fuzz target sets up once: a private home and data folders (the settings target writes its file
// there), quiet logging, and the machine's memory read once.
#include "platform/PhysicalMemory.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/orvanta-fuzz-XXXXXX"));
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, home.path().toUtf8());
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    // Counting the memory blocks reads hundreds of files: once is enough.
    const std::uint64_t memory = orvanta::platform::systemPhysicalMemoryBytes();
    orvanta::platform::setMemoryProvider([memory] { return memory; });
    return 0;
}
