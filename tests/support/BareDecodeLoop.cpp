/*
 * Runs one text generation straight against llama.cpp and times its two stages apart. The prompt
 * becomes tokens, the tokens fill a fresh context chunk by chunk, and from then on each sampled
 * token is decoded to give the logits for the next. Failures come back as `error` text with `ok`
 * left false, and the result may then hold partial data. A separate helper counts physical cores
 * for callers that want a thread count.
 */
#include "support/BareDecodeLoop.h"

#include <QFile>

#include <llama.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace orvanta::test {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ContextFree {
    void operator()(llama_context* c) const { llama_free(c); }
};
struct SamplerFree {
    void operator()(llama_sampler* s) const { llama_sampler_free(s); }
};

// The chain takes ownership of each sampler added to it, so freeing the chain frees them too.
// Samplers run in the order they are added, and the seeded distribution must come last because it
// is the one that picks the token.
std::unique_ptr<llama_sampler, SamplerFree> samplerChain(const llama_vocab* vocab, std::uint32_t seed) {
    std::unique_ptr<llama_sampler, SamplerFree> chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(40));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(0.95f, 1));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(0.8f));
    llama_sampler_chain_add(chain.get(),
                            llama_sampler_init_penalties(llama_vocab_n_tokens(vocab), 64, 1.1f, 0.0f, 0.1f));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(seed));
    return chain;
}

} // namespace

int physicalCoreCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Core ids repeat from one package to the next, so only the pair identifies a core. Hardware
    // threads of one core give the same pair and the set keeps it once: 8 allowed CPUs with two
    // threads per core leave 4 entries.
    std::set<std::pair<QByteArray, QByteArray>> cores; // (package, core)
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed))
                continue;
            const QString topology = QStringLiteral("/sys/devices/system/cpu/cpu%1/topology/").arg(cpu);
            QFile package(topology + QStringLiteral("physical_package_id"));
            QFile core(topology + QStringLiteral("core_id"));
            if (!package.open(QIODevice::ReadOnly) || !core.open(QIODevice::ReadOnly)) {
                // A partial count would be too low, so one unreadable file drops it and leads to
                // the estimate below.
                cores.clear();
                break;
            }
            cores.insert({package.readAll().trimmed(), core.readAll().trimmed()});
        }
    }
    if (!cores.empty())
        return int(cores.size());
    // hardware_concurrency() may return 0 when the number is unknown, and 1 / 2 is 0 as well;
    // max() turns both into 1.
    return std::max(1, int(std::thread::hardware_concurrency() / 2));
}

BareDecodeResult runBareDecodeLoop(llama_model* model, const BareDecodeOptions& options) {
    BareDecodeResult result;
    const llama_vocab* vocab = llama_model_get_vocab(model);

    const auto promptLength = std::int32_t(options.prompt.size());
    result.promptTokens.resize(size_t(promptLength) + 1);
    const std::int32_t n = llama_tokenize(vocab, options.prompt.data(), promptLength, result.promptTokens.data(),
                                          std::int32_t(result.promptTokens.size()), false, true);
    // llama_tokenize gives a negative number when the buffer is too small, so this catches that as
    // well as an empty prompt.
    if (n <= 0) {
        result.error = "the prompt gives no tokens";
        return result;
    }
    result.promptTokens.resize(size_t(n));

    llama_context_params params = llama_context_default_params();
    // The context must hold the prompt and each generated token: 20 prompt tokens and 32 to
    // generate make 53.
    params.n_ctx = std::uint32_t(n + options.generateTokens + 1);
    params.n_batch = std::uint32_t(options.batchSize);
    params.n_ubatch = std::uint32_t(options.batchSize);
    params.n_threads = options.threads;
    params.n_threads_batch = options.threads;
    params.no_perf = true;
    std::unique_ptr<llama_context, ContextFree> ctx(llama_init_from_model(model, params));
    if (!ctx) {
        result.error = "no context";
        return result;
    }
    auto chain = samplerChain(vocab, options.seed);

    // A batch larger than n_batch aborts the process inside llama_decode.
    const auto maxBatch = std::int32_t(llama_n_batch(ctx.get()));
    const Clock::time_point prefillStart = Clock::now();
    // With 1200 tokens and a batch of 512 the chunks are 512, 512 and 176. They must go in order,
    // since the context continues positions from what it already holds.
    for (std::int32_t at = 0; at < n; at += maxBatch) {
        const std::int32_t count = std::min(maxBatch, n - at);
        if (llama_decode(ctx.get(), llama_batch_get_one(result.promptTokens.data() + at, count)) != 0) {
            result.error = "prompt decode failed";
            return result;
        }
    }
    result.prefillSeconds = secondsSince(prefillStart);

    const Clock::time_point generateStart = Clock::now();
    for (int i = 0; i < options.generateTokens; ++i) {
        // Index -1 reads the logits of the last decoded token: the end of the prompt in the first
        // round, the previous token after that.
        llama_token token = llama_sampler_sample(chain.get(), ctx.get(), -1); // also accepts the token
        result.generated.push_back(token);
        // The end token is already in `generated`, so it counts in the result, but it is not
        // decoded.
        if (options.stopAtEndOfGeneration && llama_vocab_is_eog(vocab, token))
            break;
        if (llama_decode(ctx.get(), llama_batch_get_one(&token, 1)) != 0) {
            result.error = "token decode failed";
            return result;
        }
    }
    result.generateSeconds = secondsSince(generateStart);
    result.ok = true;
    return result;
}

} // namespace orvanta::test
