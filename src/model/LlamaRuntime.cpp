#include "model/LlamaRuntime.h"

#include "platform/Logging.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <dlfcn.h>
#include <ggml-backend.h>
#include <llama.h>

#include <mutex>
#include <string>
#include <utility>

namespace orvanta::model {
namespace {

struct RuntimeState {
    bool ready = false;
    int cpuDevices = 0;
    QString libraryDirectory;
};

RuntimeState& state() {
    static RuntimeState s;
    return s;
}

// llama.cpp and ggml log in fragments (CONT pieces, progress dots); lines are assembled per thread so
// that each reaches the log once and whole.
struct PendingLine {
    std::string text;
    ggml_log_level level = GGML_LOG_LEVEL_DEBUG;
};

// The first error line of this thread since takeFirstError() last ran.
thread_local std::string firstError;

void emitLine(const PendingLine& line) {
    if (line.text.empty())
        return;
    if (line.level == GGML_LOG_LEVEL_ERROR && firstError.empty())
        firstError = line.text;
    const QString text = QString::fromUtf8(line.text.data(), qsizetype(line.text.size()));
    if (line.level == GGML_LOG_LEVEL_WARN || line.level == GGML_LOG_LEVEL_ERROR)
        qCWarning(lcLLM).noquote() << "llama.cpp:" << text;
    else
        qCDebug(lcLLM).noquote() << "llama.cpp:" << text;
}

void logCallback(ggml_log_level level, const char* text, void*) {
    thread_local PendingLine pending;
    if (level != GGML_LOG_LEVEL_CONT) {
        // A new message: whatever was left unterminated belongs to the previous one.
        emitLine(pending);
        pending.text.clear();
        pending.level = level;
    }
    for (const char* p = text; p && *p; ++p) {
        if (*p == '\n') {
            emitLine(pending);
            pending.text.clear();
        } else {
            pending.text.push_back(*p);
        }
    }
}

QString findLibraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&llama_backend_init), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

int countCpuDevices() {
    int count = 0;
    for (size_t i = 0; i < ggml_backend_dev_count(); ++i)
        if (ggml_backend_dev_type(ggml_backend_dev_get(i)) == GGML_BACKEND_DEVICE_TYPE_CPU)
            ++count;
    return count;
}

void startOnce() {
    RuntimeState& s = state();
    LlamaRuntime::routeLogs();

    s.libraryDirectory = findLibraryDirectory();
    // The CPU backends are separate libraries (one per instruction set) beside libllama. ggml's default
    // search looks beside the executable and in the current folder instead: never load code from there.
    // A llama.cpp built with its backends inside already has its CPU device.
    if (countCpuDevices() == 0 && !s.libraryDirectory.isEmpty())
        ggml_backend_load_all_from_path(QFile::encodeName(s.libraryDirectory).constData());
    llama_backend_init();

    s.cpuDevices = countCpuDevices();
    s.ready = s.cpuDevices > 0;
    if (s.ready)
        qCInfo(lcLLM).noquote() << "llama.cpp" << llama_version() << "ready with" << ggml_backend_dev_count()
                                << "device(s), backends from" << s.libraryDirectory;
    else
        qCWarning(lcLLM).noquote() << "llama.cpp has no CPU device: no ggml-cpu backend could be loaded from"
                                   << (s.libraryDirectory.isEmpty() ? QStringLiteral("(unknown folder)")
                                                                    : s.libraryDirectory);
}

std::once_flag startFlag;
std::once_flag logFlag;

} // namespace

bool LlamaRuntime::start() {
    std::call_once(startFlag, &startOnce);
    return state().ready;
}

void LlamaRuntime::routeLogs() {
    std::call_once(logFlag, [] { llama_log_set(&logCallback, nullptr); });
}

QString LlamaRuntime::libraryDirectory() {
    start();
    return state().libraryDirectory;
}

int LlamaRuntime::cpuDeviceCount() {
    start();
    return state().cpuDevices;
}

QString LlamaRuntime::takeFirstError() {
    const std::string line = std::exchange(firstError, std::string());
    QString text = QString::fromUtf8(line.data(), qsizetype(line.size())).trimmed();
    // Without the name of the function that logged it ("gguf_init_from_reader: invalid magic characters: …").
    static const QRegularExpression functionName(QStringLiteral("^\\w+: "));
    return text.remove(functionName);
}

} // namespace orvanta::model
