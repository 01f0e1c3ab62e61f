// Plain llama.cpp decode speed at 1 and N threads: the reference our own model session is compared with.
// ORVANTA_BENCH_GGUF names a model to use instead of the tiny one; ORVANTA_BENCH_TOKENS the tokens to generate.
#include "model/LlamaRuntime.h"
#include "support/BareDecodeLoop.h"
#include "support/TinyGguf.h"

#include <QFile>
#include <QTemporaryDir>

#include <llama.h>

#include <cstdio>

using namespace orvanta::test;

int main() {
    if (!orvanta::model::LlamaRuntime::start()) {
        std::fprintf(stderr, "llama_decode: llama.cpp has no CPU backend\n");
        return 1;
    }
    QTemporaryDir dir;
    QString path = qEnvironmentVariable("ORVANTA_BENCH_GGUF");
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("tiny.gguf"));
        if (!writeTinyGguf(path)) {
            std::fprintf(stderr, "llama_decode: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    bool ok = false;
    int tokens = qEnvironmentVariableIntValue("ORVANTA_BENCH_TOKENS", &ok);
    if (!ok || tokens <= 0)
        tokens = 256;

    llama_model* model = llama_model_load_from_file(QFile::encodeName(path).constData(), llama_model_default_params());
    if (!model) {
        std::fprintf(stderr, "llama_decode: cannot load %s\n", qPrintable(path));
        return 1;
    }

    const int cores = physicalCoreCount();
    BareDecodeOptions options;
    options.generateTokens = 8; // warm-up: first-touch of weights and buffers
    options.threads = cores;
    int status = runBareDecodeLoop(model, options).ok ? 0 : 1;

    options.generateTokens = tokens;
    for (const auto& [threads, name] :
         {std::pair{1, "decode_tokens_per_s_1t"}, std::pair{cores, "decode_tokens_per_s_nt"}}) {
        options.threads = threads;
        const BareDecodeResult result = runBareDecodeLoop(model, options);
        if (!result.ok) {
            std::fprintf(stderr, "llama_decode: %s\n", result.error.c_str());
            status = 1;
            continue;
        }
        std::printf("%s %.1f tokens/s\n", name, result.generatedTokensPerSecond());
    }
    std::printf("decode_threads_nt %d threads\n", cores);
    llama_model_free(model);
    return status;
}
