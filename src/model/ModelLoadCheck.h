#pragma once
// Whether llama.cpp can load a model file, found out before the application loads it: llama.cpp ends the process
// on many malformed files (GGML_ASSERT, GGML_ABORT), so its own loader first reads the file in a short-lived child
// process, the program orvanta-model-check beside the application's executable. A file that loaded is remembered
// by its identity, size and modification time: one child per file, not one per session.
// Blocking; any thread.
#include <QString>

#include <chrono>
#include <functional>

namespace orvanta::model {

inline constexpr const char* modelCheckProgramName = "orvanta-model-check";
// The check program's exit status for a file llama.cpp refuses; the reason is on its standard output.
inline constexpr int modelCheckRefusedStatus = 2;

struct ModelLoadVerdict {
    enum class Kind {
        loads,
        doesNotLoad,
        unknown, // not found out: cancelled, too slow, killed, or the check program could not run
    };
    Kind kind = Kind::unknown;
    QString reason; // why it does not load, or why that is unknown; for the user

    bool loads() const { return kind == Kind::loads; }
};

struct ModelLoadCheckOptions {
    // Asked while the child runs; once true the child is ended and the verdict is unknown.
    std::function<bool()> cancelled;
    // A loader that runs longer than this is ended: reading the header and mapping a few GB takes seconds.
    std::chrono::milliseconds timeout{std::chrono::minutes(3)};
    QString program; // empty: orvanta-model-check beside the running executable
};

ModelLoadVerdict checkModelLoads(const QString& path, const ModelLoadCheckOptions& options = {});

} // namespace orvanta::model
