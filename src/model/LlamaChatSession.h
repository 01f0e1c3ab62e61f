#pragma once
// The chat session over llama.cpp: one loaded model, one context, a sampler chain and the ChatML turns.
//
// Prompts are tokenised part by part: the template's markers may form special tokens, text never does (text that
// came from a user, a file, a terminal or the web cannot forge a turn or a tool call). The context keeps what it has
// evaluated; a prompt that begins with those tokens only evaluates the rest, so each model call of a run pays for
// its new turns, not for the whole history again.
#include "model/ChatSession.h"
#include "model/PromptTokens.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct llama_model;
struct llama_context;
struct llama_sampler;
struct llama_vocab;

namespace orvanta::model {

struct LlamaSessionOptions {
    // ggml's worker threads spin while they wait, so more threads than free cores slows everything down.
    int threads = 0; // 0: defaultSessionThreadCount()
    int batchSize = 512;
};

// A few threads: the physical cores, at most 4, at least 1.
int defaultSessionThreadCount();

class LlamaChatSession final : public ChatSession {
  public:
    // Loads the model in this process and makes the context; nothing when either fails (logged; `failure`, when
    // given, says why) or the parameters' stop was requested. llama.cpp ends the process on some malformed files:
    // sessions of the application come from the factory below. No exception of llama.cpp's leaves a session: one
    // ends the call it happened in and is reported to ModelLoadReports as the file's failure.
    static std::unique_ptr<LlamaChatSession>
    create(const SessionParameters& parameters, const LlamaSessionOptions& options = {}, QString* failure = nullptr);
    ~LlamaChatSession() override;
    LlamaChatSession(const LlamaChatSession&) = delete;
    LlamaChatSession& operator=(const LlamaChatSession&) = delete;

    bool respond(const std::string& input, ThinkingMode mode, const Consumer& consumer) override;
    std::string complete(const std::vector<PromptSegment>& prompt) override;
    // Empties the history. What the context has evaluated stays only as a prefix cache: the next prompt reuses the
    // tokens it shares with it from the start, which evaluates to the same as a fresh context.
    void reset() override;
    void replaceHistory(std::vector<ChatTurn> turns) override;
    std::vector<ChatTurn> history() const override;
    void stop() override;
    int countTokens(const std::string& text) const override;
    TemplateTokens templateTokens(ThinkingMode mode) const override;
    int contextSize() const override;

    // What the last respond or complete did, for tests and benchmarks.
    struct CallStats {
        std::vector<std::int32_t> promptTokens;
        int reusedTokens = 0;    // prompt tokens already in the context
        int evaluatedTokens = 0; // prompt tokens decoded by this call
        int generatedTokens = 0; // tokens sampled (the end-of-generation token included)
        bool promptFitted = true;
    };
    CallStats lastCallStats() const;

    const llama_vocab* vocabulary() const { return m_vocab; }

    // What every reply does first, on a prompt holding every kind of character: tokenise it, decode its first
    // tokens, sample one, render it and decode it; and render every token of the vocabulary. Why it failed;
    // nothing when it worked. The model check runs it in its child before a file is trusted.
    std::optional<QString> tryOut();

  private:
    class Generation;

    LlamaChatSession(const SessionParameters& parameters);
    static std::unique_ptr<LlamaChatSession> make(const SessionParameters& parameters,
                                                  const LlamaSessionOptions& options, QString& failure);

    std::vector<std::int32_t> tokenize(const std::vector<ChatPromptPart>& parts) const;
    bool evaluatePrompt(const std::vector<std::int32_t>& prompt, CallStats& stats);
    bool decode(const std::int32_t* tokens, int count, bool logitsForLast);
    void trimCacheToMemory();
    void rememberReply(const std::string& text, std::vector<std::int32_t> tokens);
    bool tryBegin();
    void finish();
    // An exception thrown by llama.cpp during `during`: logged and told as the file's failure.
    QString failedOnException(const char* during) const;

    SessionParameters m_parameters;
    llama_model* m_model = nullptr;
    llama_context* m_context = nullptr;
    llama_sampler* m_sampler = nullptr;
    llama_sampler* m_penalties = nullptr; // inside m_sampler
    const llama_vocab* m_vocab = nullptr;
    int m_contextSize = 0;
    int m_batchSize = 512;
    std::optional<PromptTokenizer> m_tokenizer;

    // Owned by the one call that runs (m_busy).
    std::vector<std::int32_t> m_cache; // tokens in the context's memory, in position order
    struct Reply {
        std::string text;
        std::vector<std::int32_t> tokens;
    };
    std::vector<Reply> m_recentReplies; // the exact tokens of recent replies, for prefix reuse

    mutable std::mutex m_mutex; // history, stats, the busy/stop pair and the template's share
    mutable std::optional<TemplateTokens> m_templateTokens[3]; // by thinking mode
    std::vector<ChatTurn> m_history;
    CallStats m_lastStats;
    bool m_busy = false;
    std::atomic<bool> m_stopRequested{false};
};

// Sessions of LlamaChatSession with these options, from files that passed the check in a child process first
// (ModelLoadCheck.h); a file that did not, or could not be checked, is reported to ModelLoadReports and gives no
// session. The parameters' stop ends the check and the load at once.
ChatSessionFactory makeLlamaChatSessionFactory(LlamaSessionOptions options = {});

} // namespace orvanta::model
