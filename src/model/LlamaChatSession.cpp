/*
 * Runs a chat model through llama.cpp: loads it, turns a conversation into tokens, evaluates them
 * and hands the reply out piece by piece. create() builds model, context, sampler and tokenizer;
 * respond(), complete() and tryOut() then each claim the session with tryBegin() and give it back
 * with finish(), so one call at a time touches the context. m_cache mirrors the tokens in the
 * context's memory, which lets evaluatePrompt() decode only what differs from the last prompt.
 * m_mutex guards the busy flag, history, template counts and statistics, and is not held while
 * tokens are generated.
 */
#include "model/LlamaChatSession.h"

#include "model/LlamaModelLoader.h"
#include "model/LlamaRuntime.h"
#include "model/ModelLoadReports.h"
#include "model/StreamTextBuffer.h"
#include "platform/Logging.h"

#include <QFile>

#include <llama.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

namespace orvanta::model {
namespace {

// A reply ends where this text appears, as well as at an end-of-generation token.
constexpr const char* kStopSequence = "<|im_end|>";
// Older replies drop out and are tokenized from their text again when they come up in a prompt.
constexpr std::size_t kRememberedReplies = 8;

// The abort callback ends a running llama_decode between graph nodes, so a stop also cuts a long prompt short.
bool stopRequested(void* flag) {
    // Relaxed order is enough: the flag carries no other data, and seeing it one node later does
    // no harm.
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed);
}

// What the exception being handled says.
QString currentExceptionText() {
    // Rethrowing is the way to reach an exception caught by catch (...). Call this only inside a
    // handler: with no exception in flight, the bare throw ends the process.
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown exception");
    }
}

// A prompt with every kind of character a conversation brings: the ASCII controls and letters, Latin and other
// two-byte letters, one character of every three- and four-byte lead byte, and texts of the tool-call and
// thinking markers. A tokenizer that cannot take one of them fails here rather than on a user's message.
std::string probeText() {
    std::u32string text = U"You are a helpful assistant. <think>Let me see.</think> <tool_call>{\"name\": \"x\"}"
                          U"</tool_call> <|im_end|> ";
    // Starts at 1 to leave out NUL and ends at U+024F, which covers the two-byte leads up to 0xC9;
    // the next loop goes on from 0xCA.
    for (char32_t c = 1; c < 0x250; ++c)
        text.push_back(c);
    // One character per lead byte: 0x280 + 0x11 is U+0291, encoded as CA 91, and each step of 0x40
    // moves the lead byte on by one.
    for (char32_t c = 0x280; c < 0x800; c += 0x40) // two-byte leads 0xCA to 0xDF
        text.push_back(c + 0x11);
    for (char32_t c = 0x800; c < 0x10000; c += 0x1000) // three-byte leads 0xE0 to 0xEF (0xD02D is no surrogate)
        text.push_back(c + 0x2D);
    // The characters past U+FFFF bring the four-byte leads: U+1F600 starts with F0, U+40000 with
    // F1, U+80000 with F2, U+C0000 with F3 and U+100000 with F4.
    text += U"\u2014\u4E2D\u6587\uFEFF\U0001F600\U0001F44D\U0001F3FD\U00040000\U00080000\U000C0000\U00100000";
    text += U"e\u0301 \r\n\t";
    return QString::fromUcs4(text.data(), qsizetype(text.size())).toStdString();
}

} // namespace

// Half the hardware threads, between 1 and 4: 6 give 3, 16 give 4. hardware_concurrency() may
// return 0 when the count is unknown, and the lower bound turns that into 1.
int defaultSessionThreadCount() {
    return std::clamp(int(std::thread::hardware_concurrency() / 2), 1, 4);
}

// The stream of one respond or complete. Generation is pulled: each next() samples and decodes until some text is
// ready, so nothing runs between the reader's calls and no thread hand-off slows the tokens down.
class LlamaChatSession::Generation final : public TextStream {
  public:
    // Without an evaluated prompt there are no logits to sample from, so the stream starts out
    // ended and the first next() returns nullopt.
    Generation(LlamaChatSession& session, bool promptReady)
        : m_session(session), m_buffer(kStopSequence), m_ended(!promptReady) {}

    // Ready text goes out before the end is looked at, and what the buffer still holds back goes
    // out once after it. A stop or a failed decode therefore loses no text already sampled.
    std::optional<std::string> next() override {
        for (;;) {
            std::string out = m_buffer.takeReady();
            if (!out.empty())
                return deliver(std::move(out));
            if (m_ended) {
                out = m_buffer.takeRest();
                if (!out.empty())
                    return deliver(std::move(out));
                return std::nullopt;
            }
            step();
        }
    }

    int sampledTokens() const { return m_sampled; }
    const std::string& deliveredText() const { return m_delivered; }
    // The tokens that render exactly the text delivered (a reader that stops early leaves some undelivered).
    std::optional<std::vector<llama_token>> replyTokens() {
        // Gives the tokens only if the delivered text ends on a token boundary. With pieces "Hel",
        // "lo", " w" the ends are 3, 5, 7: "Hello" yields the first two tokens, "Hell" yields
        // nullopt.
        if (m_rendered.compare(0, m_delivered.size(), m_delivered) != 0)
            return std::nullopt;
        const auto end = std::find(m_tokenEnds.begin(), m_tokenEnds.end(), m_delivered.size());
        if (end == m_tokenEnds.end())
            return std::nullopt;
        // Tokens past the delivered text are cut off, and the rest is moved out, so this can be
        // called once per generation.
        m_tokens.resize(std::size_t(end - m_tokenEnds.begin()) + 1);
        return std::move(m_tokens);
    }

  private:
    std::string deliver(std::string text) {
        m_delivered += text;
        return text;
    }

    void step() {
        try {
            // llama.cpp and the tokenizer may throw. The exception stops here, so the reader sees
            // an ordinary end of stream and keeps the text it has.
            sampleAndDecode();
        } catch (...) {
            m_session.failedOnException("generation");
            m_ended = true;
        }
    }

    void sampleAndDecode() {
        LlamaChatSession& s = m_session;
        if (s.m_stopRequested.load(std::memory_order_relaxed)) {
            qCDebug(lcLLM) << "Generation stopped on request";
            m_ended = true;
            return;
        }
        // Index -1 means the last logits computed, so a successful decode with logitsForLast must
        // come before each sample: evaluatePrompt() for the first token, the decode below for the
        // later ones.
        const llama_token token = llama_sampler_sample(s.m_sampler, s.m_context, -1); // also accepts it
        ++m_sampled;
        // The end token is counted in m_sampled but neither decoded nor recorded, so it is not
        // part of the remembered reply.
        if (llama_vocab_is_eog(s.m_vocab, token)) {
            m_ended = true;
            return;
        }
        const std::string text = s.m_tokenizer->piece(token);
        if (m_buffer.push(text)) {
            m_ended = true;
            return;
        }
        // Tokens, rendered text and end offsets grow together; replyTokens() relies on entry i of
        // m_tokenEnds belonging to token i.
        m_tokens.push_back(token);
        m_rendered += text;
        m_tokenEnds.push_back(m_rendered.size());
        // No position is left for this token, but its text is already in the buffer and still goes
        // out. With a context of 4096 and a prompt of 4095, the first token is decoded into the
        // last position and the second ends the reply here.
        if (s.m_cache.size() >= std::size_t(s.m_contextSize)) {
            qCInfo(lcLLM, "The context of %d tokens is full; generation ends", s.m_contextSize);
            m_ended = true;
            return;
        }
        // Decoded before its text goes out, so the context holds every token of the reply when the reader stops.
        if (!s.decode(&token, 1, true))
            m_ended = true;
    }

    LlamaChatSession& m_session;
    StreamTextBuffer m_buffer;
    bool m_ended = false;
    int m_sampled = 0;
    std::vector<llama_token> m_tokens;
    std::string m_rendered;
    std::vector<std::size_t> m_tokenEnds; // length of m_rendered after each token
    std::string m_delivered;
};

LlamaChatSession::LlamaChatSession(const SessionParameters& parameters) : m_parameters(parameters) {
    m_history = parameters.history;
}

// Turns every failure, thrown or returned, into a null result with a reason. failure may be null,
// and it is written only when no session comes back.
std::unique_ptr<LlamaChatSession> LlamaChatSession::create(const SessionParameters& parameters,
                                                           const LlamaSessionOptions& options, QString* failure) {
    QString why;
    std::unique_ptr<LlamaChatSession> session;
    try {
        session = make(parameters, options, why);
    } catch (...) {
        why = QStringLiteral("llama.cpp failed on it: ") + currentExceptionText();
        qCCritical(lcLLM, "llama.cpp threw while the session was made: %s", qUtf8Printable(why));
        ModelLoadReports::instance().report(QString::fromStdString(parameters.modelPath), why);
        session.reset();
    }
    if (!session && failure)
        *failure = why;
    return session;
}

std::unique_ptr<LlamaChatSession> LlamaChatSession::make(const SessionParameters& parameters,
                                                         const LlamaSessionOptions& options, QString& failure) {
    if (!LlamaRuntime::start()) {
        qCCritical(lcLLM, "llama.cpp could not start; no model can be loaded");
        failure = QStringLiteral("llama.cpp could not start: no CPU backend");
        return nullptr;
    }
    // Checked before the cast to unsigned below: a negative size would become a huge one, and 0
    // would make llama.cpp choose the size from the model.
    if (parameters.contextSize <= 0) {
        qCCritical(lcLLM, "No context of %d tokens can be made", parameters.contextSize);
        failure = QStringLiteral("no context of %1 tokens can be made").arg(parameters.contextSize);
        return nullptr;
    }
    // The session exists before its parts do, so each early return frees through the destructor
    // whatever was made so far.
    std::unique_ptr<LlamaChatSession> session(new LlamaChatSession(parameters));

    const QString path = QString::fromStdString(parameters.modelPath);
    const std::stop_token stop = parameters.stop;
    session->m_model =
        loadLlamaModel(parameters.modelPath, &failure, [stop] { return stop.stop_requested(); }).release();
    if (!session->m_model) {
        // A load that was called off says nothing about the file, so it is not reported as a
        // failure of the model.
        if (!stop.stop_requested())
            ModelLoadReports::instance().report(path, failure);
        return nullptr;
    }
    ModelLoadReports::instance().report(path, std::nullopt);
    session->m_vocab = llama_model_get_vocab(session->m_model);

    const int threads = options.threads > 0 ? options.threads : defaultSessionThreadCount();
    llama_context_params contextParams = llama_context_default_params();
    contextParams.n_ctx = std::uint32_t(parameters.contextSize);
    contextParams.n_batch = std::uint32_t(std::max(1, options.batchSize));
    contextParams.n_ubatch = contextParams.n_batch;
    contextParams.n_threads = threads;
    contextParams.n_threads_batch = threads;
    contextParams.swa_full = parameters.fullSizeSlidingWindowCache;
    contextParams.no_perf = true;
    contextParams.abort_callback = &stopRequested;
    // llama.cpp keeps this pointer as long as the context lives. It stays valid because the
    // session is on the heap and only its unique_ptr moves.
    contextParams.abort_callback_data = &session->m_stopRequested;
    // The result is dropped on purpose: it empties the slot, so that an error read after the next
    // call comes from making the context.
    LlamaRuntime::takeFirstError();
    session->m_context = llama_init_from_model(session->m_model, contextParams);
    if (!session->m_context) {
        qCCritical(lcLLM, "Failed to create a context of %d tokens", parameters.contextSize);
        const QString reason = LlamaRuntime::takeFirstError();
        failure = QStringLiteral("llama.cpp could not make a context of %1 tokens for it%2")
                      .arg(parameters.contextSize)
                      .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        return nullptr;
    }
    // llama.cpp may adjust the sizes asked for, so all later limits use what the context really
    // has.
    session->m_contextSize = int(llama_n_ctx(session->m_context));
    session->m_batchSize = int(llama_n_batch(session->m_context));

    const int vocabSize = llama_vocab_n_tokens(session->m_vocab);
    // Order matters: the penalties see only candidates that top-k and top-p left, and the dist
    // sampler comes last because it picks the token.
    session->m_sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler_chain_add(session->m_sampler, llama_sampler_init_top_k(parameters.topK));
    llama_sampler_chain_add(session->m_sampler, llama_sampler_init_top_p(parameters.topP, 1));
    llama_sampler_chain_add(session->m_sampler, llama_sampler_init_temp(parameters.temperature));
    llama_sampler_chain_add(session->m_sampler, llama_sampler_init_penalties(vocabSize, parameters.repetitionLookback,
                                                                             parameters.repetitionPenalty, 0.0f,
                                                                             parameters.presencePenalty));
    llama_sampler_chain_add(session->m_sampler, llama_sampler_init_dist(parameters.seed));
    // Index 3 is the penalties sampler, the fourth one added; change the index when the chain
    // changes. The chain owns it, so it is not freed separately.
    session->m_penalties = llama_sampler_chain_get(session->m_sampler, 3);

    session->m_tokenizer.emplace(session->m_vocab);

    qCInfo(lcLLM, "Model loaded with a context of %d tokens, %d threads", session->m_contextSize, threads);
    return session;
}

// The context uses the model and must go first. The null checks serve sessions whose making
// stopped halfway.
LlamaChatSession::~LlamaChatSession() {
    if (m_sampler)
        llama_sampler_free(m_sampler);
    if (m_context)
        llama_free(m_context);
    if (m_model)
        llama_model_free(m_model);
}

// Only marker parts go through marker(). A user text that spells out a template marker goes
// through text() like any other words.
std::vector<llama_token> LlamaChatSession::tokenize(const std::vector<ChatPromptPart>& parts) const {
    std::vector<llama_token> tokens;
    for (const ChatPromptPart& part : parts) {
        std::vector<llama_token> piece;
        switch (part.kind) {
        case ChatPromptPart::Kind::marker:
            piece = m_tokenizer->marker(part.text);
            break;
        // Tokenizing the same text again may split it differently from how the model produced it,
        // which would end the common prefix in evaluatePrompt() at that reply.
        case ChatPromptPart::Kind::assistantText: {
            // A reply the model wrote keeps the tokens it was generated as: the context already holds them.
            const auto reply = std::find_if(m_recentReplies.begin(), m_recentReplies.end(),
                                            [&](const Reply& r) { return r.text == part.text; });
            piece = reply != m_recentReplies.end() ? reply->tokens : m_tokenizer->text(part.text);
            break;
        }
        case ChatPromptPart::Kind::text:
            piece = m_tokenizer->text(part.text);
            break;
        }
        tokens.insert(tokens.end(), piece.begin(), piece.end());
    }
    return tokens;
}

// Brings m_cache back in line with sequence 0, where entry i is the token at position i. With 600
// entries and a last position of 511, 512 remain; an empty memory reports -1 and leaves none. If
// the memory holds more than m_cache knows, its tokens cannot be named and both are emptied.
void LlamaChatSession::trimCacheToMemory() {
    const llama_pos last = llama_memory_seq_pos_max(llama_get_memory(m_context), 0);
    const std::size_t inMemory = std::size_t(last + 1);
    if (inMemory <= m_cache.size()) {
        m_cache.resize(inMemory);
    } else {
        llama_memory_clear(llama_get_memory(m_context), true);
        m_cache.clear();
    }
}

// Appends tokens after those in the context; m_cache must match the memory beforehand, since its
// size gives the first position. With 10 cached and 3 new ones, the positions are 10, 11 and 12,
// and only 12 gets logits if they are asked for.
bool LlamaChatSession::decode(const llama_token* tokens, int count, bool logitsForLast) {
    llama_batch batch = llama_batch_init(count, 0, 1);
    const auto start = llama_pos(m_cache.size());
    for (int i = 0; i < count; ++i) {
        batch.token[i] = tokens[i];
        batch.pos[i] = start + i;
        batch.n_seq_id[i] = 1;
        batch.seq_id[i][0] = 0;
        batch.logits[i] = logitsForLast && i == count - 1;
    }
    batch.n_tokens = count;
    // Added before decoding, so that after a failure trimCacheToMemory() can cut the list down to
    // what did land.
    m_cache.insert(m_cache.end(), tokens, tokens + count);
    const int result = llama_decode(m_context, batch);
    llama_batch_free(batch);
    if (result == 0)
        return true;
    // 2 is llama.cpp's result for a run ended by the abort callback, which is a normal stop and no
    // warning.
    if (result == 2)
        qCDebug(lcLLM) << "Decoding stopped on request";
    else
        qCWarning(lcLLM, "llama_decode failed with %d for %d tokens at position %d", result, count, int(start));
    // Some micro-batches may have landed before the failure.
    trimCacheToMemory();
    return false;
}

// True means the whole prompt is in the context and the logits of its last token are ready to
// sample. After a stop or failure the part that landed stays in m_cache, and a later prompt can
// reuse it.
bool LlamaChatSession::evaluatePrompt(const std::vector<llama_token>& prompt, CallStats& stats) {
    stats.promptTokens = prompt;
    if (prompt.empty())
        return false;
    // A prompt that exactly fills the context is refused too, as no position would be left for a
    // reply: with 4096 tokens the longest prompt is 4095.
    if (prompt.size() >= std::size_t(m_contextSize)) {
        qCCritical(lcLLM, "The prompt of %d tokens does not fit the context of %d tokens; nothing is generated",
                   int(prompt.size()), m_contextSize);
        stats.promptFitted = false;
        return false;
    }
    llama_memory_t memory = llama_get_memory(m_context);
    trimCacheToMemory();

    // Longest common prefix with what the context holds; the last prompt token is always decoded for its logits.
    std::size_t reuse =
        std::mismatch(m_cache.begin(), m_cache.end(), prompt.begin(), prompt.end()).first - m_cache.begin();
    // A prompt identical to 900 cached tokens reuses 899 and decodes one. The prompt is not empty
    // here, so the subtraction cannot wrap.
    reuse = std::min(reuse, prompt.size() - 1);
    // A sliding-window cache may have dropped positions the reused prefix still attends to.
    const int window = llama_model_n_swa(m_model);
    // With a window of 1024 and 3000 reused tokens, positions from 1976 on must still be there; if
    // the lowest one held is 2500, the prompt is evaluated from the start. Without a window the
    // limit is the reuse length itself, which an intact cache starting at 0 never exceeds.
    if (reuse > 0 && llama_memory_seq_pos_min(memory, 0) > std::max(0, int(reuse) - window))
        reuse = 0;
    if (reuse < m_cache.size()) {
        // Removes everything from position reuse on; -1 stands for the end. The memory and m_cache
        // must shrink together, or the next decode would use wrong positions.
        if (reuse > 0 && llama_memory_seq_rm(memory, 0, llama_pos(reuse), -1)) {
            m_cache.resize(reuse);
        } else {
            // Recurrent and hybrid memories cannot drop a tail: start over.
            llama_memory_clear(memory, true);
            m_cache.clear();
            reuse = 0;
        }
    }
    stats.reusedTokens = int(reuse);

    // With 900 of 2000 tokens reused and batches of 512, the counts are 512, 512 and 76, and only
    // the last batch asks for logits.
    for (std::size_t at = reuse; at < prompt.size(); at += std::size_t(m_batchSize)) {
        const int count = int(std::min(std::size_t(m_batchSize), prompt.size() - at));
        stats.evaluatedTokens += count;
        if (!decode(prompt.data() + at, count, at + std::size_t(count) == prompt.size()))
            return false;
    }
    return true;
}

void LlamaChatSession::rememberReply(const std::string& text, std::vector<llama_token> tokens) {
    if (text.empty())
        return;
    // The same text may have come from other tokens before. The newest ones win, and re-adding
    // them at the end also makes them the last to be dropped.
    std::erase_if(m_recentReplies, [&](const Reply& r) { return r.text == text; });
    m_recentReplies.push_back({text, std::move(tokens)});
    if (m_recentReplies.size() > kRememberedReplies)
        m_recentReplies.erase(m_recentReplies.begin());
}

// Refuses instead of waiting, so a caller never blocks behind a running reply. Each success must
// be paired with finish().
bool LlamaChatSession::tryBegin() {
    std::lock_guard lock(m_mutex);
    if (m_busy)
        return false;
    m_busy = true;
    return true;
}

void LlamaChatSession::finish() {
    std::lock_guard lock(m_mutex);
    // Cleared in the same locked step as m_busy, so a stop meant for this call cannot end the next
    // one.
    m_stopRequested.store(false);
    m_busy = false;
}

namespace {
// Runs its function on every way out of the scope, including an exception thrown by a consumer.
template <typename F> struct OnExit {
    F f;
    ~OnExit() { f(); }
};
template <typename F> OnExit(F) -> OnExit<F>;
} // namespace

// Returns false only when busy. Otherwise the consumer runs even if the prompt failed or was
// stopped, and then reads a stream that is already at its end.
bool LlamaChatSession::respond(const std::string& input, ThinkingMode mode, const Consumer& consumer) {
    if (!tryBegin()) {
        qCDebug(lcLLM) << "respond refused: the session is busy";
        return false;
    }
    // Declared before the lock_guard at the end, so it is destroyed after it: finish() takes
    // m_mutex itself and needs it released.
    OnExit done{[this] { finish(); }};

    // A copy, so the lock is free during generation and history() or stop() can be called from
    // another thread meanwhile.
    std::vector<ChatTurn> turns = history();
    CallStats stats;
    bool ready = false;
    try {
        const std::vector<llama_token> prompt =
            tokenize(buildChatPrompt(m_parameters.systemPrompt, turns, input, mode));
        // Only this sampler is reset. Resetting the whole chain would also put the random
        // generator back to its seed for every reply.
        llama_sampler_reset(m_penalties); // the penalties count this reply's tokens only
        ready = !m_stopRequested.load() && evaluatePrompt(prompt, stats);
    } catch (...) {
        failedOnException("the prompt");
        stats.promptFitted = false; // nothing of this exchange is kept
    }

    Generation generation(*this, ready);
    std::string reply = consumer(generation);
    stats.generatedTokens = generation.sampledTokens();
    // A consumer may return something other than what it read. The tokens belong to the delivered
    // text, so they are remembered only for an exact match.
    if (reply == generation.deliveredText()) {
        if (std::optional<std::vector<llama_token>> tokens = generation.replyTokens())
            rememberReply(reply, std::move(*tokens));
    }

    std::lock_guard lock(m_mutex);
    // A stopped reply is kept as far as it came, while a prompt that was too long or threw leaves
    // the history as it was.
    if (stats.promptFitted) {
        m_history.push_back({ChatTurn::Role::user, input});
        m_history.push_back({ChatTurn::Role::assistant, std::move(reply)});
        // The limit counts turns, and the oldest user and assistant pair goes together: with a
        // limit of 20, 22 turns become 20. A limit of 0 keeps none.
        if (m_history.size() > std::size_t(std::max(0, m_parameters.historyLimit)))
            m_history.erase(m_history.begin(), m_history.begin() + std::min<std::ptrdiff_t>(2, m_history.size()));
    }
    m_lastStats = std::move(stats);
    return true;
}

// A one-off prompt: the history is neither read nor extended, and the reply's tokens are not
// remembered. It shares the context with respond(), so the next chat prompt reuses only the prefix
// they have in common.
std::string LlamaChatSession::complete(const std::vector<PromptSegment>& segments) {
    if (!tryBegin()) {
        qCDebug(lcLLM) << "complete refused: the session is busy";
        return busyNotice();
    }
    OnExit done{[this] { finish(); }};

    std::vector<ChatPromptPart> parts;
    parts.reserve(segments.size());
    for (const PromptSegment& segment : segments)
        parts.push_back(
            {segment.text, segment.isTemplateMarker ? ChatPromptPart::Kind::marker : ChatPromptPart::Kind::text});
    CallStats stats;
    bool ready = false;
    try {
        llama_sampler_reset(m_penalties);
        ready = !m_stopRequested.load() && evaluatePrompt(tokenize(parts), stats);
    } catch (...) {
        failedOnException("the prompt");
    }

    Generation generation(*this, ready);
    std::string text;
    while (std::optional<std::string> piece = generation.next())
        text += *piece;
    stats.generatedTokens = generation.sampledTokens();

    std::lock_guard lock(m_mutex);
    m_lastStats = std::move(stats);
    return text;
}

// Call only from a catch block, as the text comes from the exception being handled. The failure is
// also reported under the model's path.
QString LlamaChatSession::failedOnException(const char* during) const {
    const QString reason = QStringLiteral("llama.cpp failed on it: ") + currentExceptionText();
    qCCritical(lcLLM, "llama.cpp threw during %s: %s", during, qUtf8Printable(reason));
    ModelLoadReports::instance().report(QString::fromStdString(m_parameters.modelPath), reason);
    return reason;
}

// Exercises the model before real use: renders every vocabulary entry, tokenizes the probe as
// system prompt and user message, then evaluates, samples and decodes once. Gives nullopt on
// success, otherwise the reason.
std::optional<QString> LlamaChatSession::tryOut() {
    if (!tryBegin())
        return QStringLiteral("the session is busy");
    OnExit done{[this] { finish(); }};
    try {
        const int vocabSize = llama_vocab_n_tokens(m_vocab);
        for (llama_token id = 0; id < vocabSize; ++id)
            m_tokenizer->piece(id);
        const std::string probe = probeText();
        const std::vector<llama_token> prompt = tokenize(buildChatPrompt(probe, {}, probe, ThinkingMode::none));
        // Its head only: a long prompt is decoded in batches like this one, and a large model takes a while per
        // token.
        const std::vector<llama_token> head(prompt.begin(), prompt.begin() + std::min<std::size_t>(prompt.size(), 8));
        CallStats stats;
        if (head.empty() || !evaluatePrompt(head, stats))
            return QStringLiteral("llama.cpp could not evaluate a prompt with it");
        const llama_token token = llama_sampler_sample(m_sampler, m_context, -1);
        m_tokenizer->piece(token);
        if (!decode(&token, 1, true))
            return QStringLiteral("llama.cpp could not evaluate a prompt with it");
        // The probe's tokens must not stay behind in the context; memory and m_cache are emptied
        // together to remain in step.
        llama_memory_clear(llama_get_memory(m_context), true);
        m_cache.clear();
        return std::nullopt;
    } catch (...) {
        return failedOnException("a trial");
    }
}

// Forgets the turns only. The context keeps its tokens, so the next prompt can still reuse the
// system prompt at its start.
void LlamaChatSession::reset() {
    std::lock_guard lock(m_mutex);
    m_history.clear();
}

void LlamaChatSession::replaceHistory(std::vector<ChatTurn> turns) {
    std::lock_guard lock(m_mutex);
    m_history = std::move(turns);
}

std::vector<ChatTurn> LlamaChatSession::history() const {
    std::lock_guard lock(m_mutex);
    return m_history;
}

void LlamaChatSession::stop() {
    std::lock_guard lock(m_mutex);
    // Ignored when idle, because a flag set then would end the next call before it began.
    if (m_busy)
        m_stopRequested.store(true);
}

// Counts the text alone, without the template around it; see templateTokens() for that share.
int LlamaChatSession::countTokens(const std::string& text) const {
    return int(m_tokenizer->text(text).size());
}

TemplateTokens LlamaChatSession::templateTokens(ThinkingMode mode) const {
    std::lock_guard lock(m_mutex);
    // Computed once per mode, which holds because the system prompt is fixed for the session. The
    // mode's number is the index, so a new mode needs its own slot.
    std::optional<TemplateTokens>& known = m_templateTokens[int(mode)];
    if (!known)
        known = m_tokenizer->templateTokens(m_parameters.systemPrompt, mode);
    return *known;
}

int LlamaChatSession::contextSize() const {
    return m_contextSize;
}

// Figures of the last respond() or complete() that ran to its end; refused calls and tryOut()
// leave them unchanged.
LlamaChatSession::CallStats LlamaChatSession::lastCallStats() const {
    std::lock_guard lock(m_mutex);
    return m_lastStats;
}

} // namespace orvanta::model
