#pragma once
// A plain llama.cpp generation loop, with nothing of ours in between: the reference that model tests
// and benchmarks measure our own session against.
#include <cstdint>
#include <string>
#include <vector>

struct llama_model;

namespace orvanta::test {

struct BareDecodeOptions {
    std::string prompt = "<|im_start|>user\nWrite something.<|im_end|>\n<|im_start|>assistant\n";
    int generateTokens = 32;
    // ggml's worker threads spin while they wait: with more threads than free cores (tests run in parallel)
    // a tiny model slows down a hundredfold.
    int threads = 1;
    int batchSize = 512;     // the context's n_batch; the prompt is fed in chunks of at most this many tokens
    std::uint32_t seed = 42; // seed of the sampler chain's distribution
    bool stopAtEndOfGeneration = false; // benchmarks keep going for an exact token count
};

struct BareDecodeResult {
    bool ok = false;
    std::string error;
    std::vector<std::int32_t> promptTokens;
    std::vector<std::int32_t> generated;
    double prefillSeconds = 0;
    double generateSeconds = 0;

    double generatedTokensPerSecond() const {
        return generateSeconds > 0 ? double(generated.size()) / generateSeconds : 0;
    }
};

// Threads for a multi-threaded reference run: the physical cores this process may use (what llama.cpp's
// own tools pick), else half the hardware threads; at least 1.
int physicalCoreCount();

// Runs one generation in a fresh context of `model`: tokenizes the prompt (special tokens parsed),
// decodes it in chunks of at most n_batch, then samples with the chain top-k → top-p → temperature →
// penalties → seeded distribution and decodes one token at a time.
BareDecodeResult runBareDecodeLoop(llama_model* model, const BareDecodeOptions& options = {});

} // namespace orvanta::test
