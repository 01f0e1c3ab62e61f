#pragma once
// Whether llama.cpp can run a model file, found out before the application opens it: llama.cpp ends the process
// on many malformed files (GGML_ASSERT, GGML_ABORT) and throws on others, so the file is first tried in a
// short-lived child process, the program orvanta-model-check beside the application's executable, which does
// what a session does (load, make a context, tokenise, decode). The verdict is remembered for the file as it is
// (device, inode, size, modification and change times): one child per file and run, unless the file changes.
// Blocking; any thread.
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace orvanta::model {

inline constexpr const char* modelCheckProgramName = "orvanta-model-check";
// The check program's exit status for a file llama.cpp refuses; the reason is on its standard output.
inline constexpr int modelCheckRefusedStatus = 2;
// Its exit status when llama.cpp cannot run here at all (no CPU backend): the installation's fault.
inline constexpr int modelCheckUnusableStatus = 3;

struct ModelLoadVerdict {
    enum class Kind {
        loads,
        doesNotLoad, // the file's fault: llama.cpp refused it, aborted or crashed on it
        cannotCheck, // the check could not run or finish (missing program, time limit, killed): not the file's
        cancelled,
    };
    Kind kind = Kind::cancelled;
    // Why it does not load, or what keeps the check from running and how to mend that; for the user.
    QString reason;

    bool loads() const { return kind == Kind::loads; }
};

struct ModelLoadCheckOptions {
    // Asked while the child runs; once true the child is ended at once and the verdict is `cancelled`.
    std::function<bool()> cancelled;
    // A child that runs longer than this is ended. None: the setting below.
    std::optional<std::chrono::milliseconds> timeout;
    QString program; // empty: the setting below
};

ModelLoadVerdict checkModelLoads(const QString& path, const ModelLoadCheckOptions& options = {});

// The check program and time limit of every check whose options leave them unset. Tests set stand-ins.
struct ModelCheckSetting {
    QString program; // empty: orvanta-model-check beside the running executable
    // Mapping a few GB and decoding a few tokens takes seconds; a slow disk, a minute.
    std::chrono::milliseconds timeout{std::chrono::minutes(3)};
};
// Returns the previous setting. Any thread.
ModelCheckSetting setModelCheckSetting(const ModelCheckSetting& setting);

// Renames a checked file (rename(2)); its verdict goes with it, although the rename changed its change time.
// 0, or the error of the rename.
int renameCheckedModelFile(const QString& from, const QString& to);

} // namespace orvanta::model
