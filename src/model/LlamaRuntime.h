#pragma once
// The process-wide start of llama.cpp: log routing, CPU backends and backend init, done once.
#include <QString>

namespace orvanta::model {

class LlamaRuntime {
  public:
    // Starts llama.cpp on the first call; later calls return the first result at once. Thread-safe.
    // False when no CPU device could be loaded: no model can run then.
    static bool start();

    // Sends llama.cpp's and ggml's log lines to ours, once (start() does it too): for ggml's file reader, which
    // needs no backend.
    static void routeLogs();

    // The folder libllama was loaded from, where the backends are looked up. Empty when unknown. Starts.
    static QString libraryDirectory();

    // CPU devices registered by the start. Starts.
    static int cpuDeviceCount();

    // The first error line llama.cpp logged on this thread since the last call (which clears it), without the
    // name of the function that logged it: why a model did not load. Empty when there was none.
    static QString takeFirstError();
};

} // namespace orvanta::model
