// Our chat session against llama.cpp's plain decode loop on the same model and threads: generation speed through
// the stream, time to the first piece for a first call and for a call that extends it, the prompt tokens the second
// call evaluates, and the model's load time.
// ORVANTA_BENCH_GGUF names a model to use instead of the tiny one; ORVANTA_BENCH_TOKENS the tokens to generate;
// ORVANTA_BENCH_THREADS the decode threads (default 1 on the tiny model, the physical cores on another).
#include "model/LlamaChatSession.h"
#include "model/LlamaRuntime.h"
#include "support/BareDecodeLoop.h"
#include "support/TinyGguf.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <llama.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace orvanta::model;
using namespace orvanta::test;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int environmentInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// An agent-sized system prompt: the cost a second call must not pay again.
std::string systemPrompt() {
    std::string text = "You are a careful assistant on the user's computer. You act through tools.\n";
    for (int i = 0; i < 24; ++i)
        text += "Tool " + std::to_string(i) +
                ": reads or writes files, runs commands in the attached terminal, searches the web and reports back "
                "what it found, one result per line.\n";
    return text;
}

// The same sampling as the bare loop.
SessionParameters benchParameters(const QString& path, int contextSize) {
    SessionParameters p;
    p.modelPath = QFile::encodeName(path).toStdString();
    p.systemPrompt = systemPrompt();
    p.seed = 42;
    p.topK = 40;
    p.topP = 0.95f;
    p.temperature = 0.8f;
    p.repetitionPenalty = 1.1f;
    p.repetitionLookback = 64;
    p.presencePenalty = 0.1f;
    p.contextSize = contextSize;
    p.historyLimit = 1000;
    return p;
}

struct Throughput {
    int tokens = 0;
    double seconds = 0;
    double perSecond() const { return seconds > 0 ? tokens / seconds : 0; }
};

// Generates at least `tokens` through respond streams. The clock runs from the consumer's start (the prompt is
// evaluated by then) to the stream's end, so it covers sampling, decoding and everything of ours per token.
Throughput streamThroughput(LlamaChatSession& session, int tokens) {
    Throughput total;
    for (int call = 0; total.tokens < tokens && call < 64; ++call) {
        Clock::time_point start;
        double seconds = 0;
        const bool ran = session.respond("Write something.", ThinkingMode::none, [&](TextStream& stream) {
            start = Clock::now();
            std::string text;
            while (std::optional<std::string> piece = stream.next())
                text += *piece;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            return text;
        });
        if (!ran || !session.lastCallStats().promptFitted)
            break;
        total.tokens += session.lastCallStats().generatedTokens;
        total.seconds += seconds;
    }
    return total;
}

// Milliseconds from the call to the first piece; the consumer then reads `pieces` pieces and keeps them.
double timeToFirstPiece(LlamaChatSession& session, const std::string& input, int pieces) {
    const Clock::time_point start = Clock::now();
    double firstMs = -1;
    session.respond(input, ThinkingMode::none, [&](TextStream& stream) {
        std::string text;
        for (int i = 0; i < pieces; ++i) {
            std::optional<std::string> piece = stream.next();
            if (firstMs < 0)
                firstMs = millisecondsSince(start);
            if (!piece)
                break;
            text += *piece;
        }
        return text;
    });
    return firstMs;
}

int tokenCount(const llama_vocab* vocab, const std::string& text, bool special) {
    std::vector<llama_token> tokens(text.size() + 2);
    return llama_tokenize(vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), false, special);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!LlamaRuntime::start()) {
        std::fprintf(stderr, "model_session: llama.cpp has no CPU backend\n");
        return 1;
    }
    QTemporaryDir dir;
    QString path = qEnvironmentVariable("ORVANTA_BENCH_GGUF");
    const bool tiny = path.isEmpty();
    if (tiny) {
        path = dir.filePath(QStringLiteral("tiny.gguf"));
        if (!writeTinyGguf(path)) {
            std::fprintf(stderr, "model_session: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const int tokens = environmentInt("ORVANTA_BENCH_TOKENS", tiny ? 256 : 64);
    const int threads = environmentInt("ORVANTA_BENCH_THREADS", tiny ? 1 : physicalCoreCount());
    LlamaSessionOptions options;
    options.threads = threads;

    const Clock::time_point loadStart = Clock::now();
    std::unique_ptr<LlamaChatSession> session = LlamaChatSession::create(benchParameters(path, 8192), options);
    const double loadMs = millisecondsSince(loadStart);
    if (!session) {
        std::fprintf(stderr, "model_session: cannot load %s\n", qPrintable(path));
        return 1;
    }

    // Time to first piece, then what the second call evaluates.
    const double ttftFirst = timeToFirstPiece(*session, "List the files in my home folder.", 24);
    const std::string secondInput = "<tool_response>notes.txt\nphotos\nprojects</tool_response>";
    const double ttftSecond = timeToFirstPiece(*session, secondInput, 24);
    const int evaluated = session->lastCallStats().evaluatedTokens;
    const llama_vocab* vocab = session->vocabulary();
    const int newTokens = tokenCount(vocab, "<|im_end|>\n<|im_start|>user\n", true) +
                          tokenCount(vocab, secondInput, false) +
                          tokenCount(vocab, "<|im_end|>\n<|im_start|>assistant\n", true);

    // Generation speed, ours and the bare loop's, alternating; the best of each.
    llama_model* model = llama_model_load_from_file(QFile::encodeName(path).constData(), llama_model_default_params());
    if (!model) {
        std::fprintf(stderr, "model_session: cannot load %s\n", qPrintable(path));
        return 1;
    }
    BareDecodeOptions bareOptions;
    bareOptions.threads = threads;
    bareOptions.prompt = "<|im_start|>system\n" + systemPrompt() +
                         "<|im_end|>\n<|im_start|>user\nWrite something.<|im_end|>\n<|im_start|>assistant\n";
    bareOptions.generateTokens = 8; // warm-up
    int status = runBareDecodeLoop(model, bareOptions).ok ? 0 : 1;
    bareOptions.generateTokens = tokens;
    // llama.cpp's decode slows down with the context's size, used or not: give ours the bare loop's context.
    const int bareContext = tokenCount(vocab, bareOptions.prompt, true) + tokens + 1;
    double bare = 0;
    double ours = 0;
    for (int round = 0; round < 5; ++round) {
        const BareDecodeResult reference = runBareDecodeLoop(model, bareOptions);
        if (!reference.ok) {
            std::fprintf(stderr, "model_session: %s\n", reference.error.c_str());
            status = 1;
            break;
        }
        bare = std::max(bare, reference.generatedTokensPerSecond());
        std::unique_ptr<LlamaChatSession> fresh = LlamaChatSession::create(benchParameters(path, bareContext), options);
        if (!fresh) {
            status = 1;
            break;
        }
        ours = std::max(ours, streamThroughput(*fresh, tokens).perSecond());
    }
    llama_model_free(model);

    std::printf("stream_tokens_per_s %.1f tokens/s\n", ours);
    std::printf("bare_tokens_per_s %.1f tokens/s\n", bare);
    std::printf("stream_vs_bare_ratio %.3f x\n", bare > 0 ? ours / bare : 0.0);
    std::printf("ttft_first_ms %.2f ms\n", ttftFirst);
    std::printf("ttft_second_ms %.2f ms\n", ttftSecond);
    std::printf("second_call_tokens_evaluated %d tokens\n", evaluated);
    std::printf("second_call_new_tokens %d tokens\n", newTokens);
    std::printf("load_ms %.2f ms\n", loadMs);
    std::printf("bench_threads %d threads\n", threads);
    return status;
}
