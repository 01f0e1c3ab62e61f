#pragma once
// A chat session over one loaded language model: ChatML prompt, a history of turns, streamed replies.
// The agent core talks to the model only through this interface, so its run loop can be driven by a
// scripted session in tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace orvanta::model {

enum class ThinkingMode { none, suppressed, enabled };

struct ChatTurn {
    enum class Role { user, assistant };
    Role role = Role::user;
    std::string text; // UTF-8

    bool operator==(const ChatTurn&) const = default;
};

// One part of a raw prompt. Only parts that are template markers may form special tokens; text that came from
// a user, a file, a terminal or the web can never forge a turn.
struct PromptSegment {
    std::string text;
    bool isTemplateMarker = false;
};

// The generated text of one respond, piece by piece. next() blocks until the next piece is ready and returns
// nothing once generation has ended (stop sequence, end of turn, full context, or stop()).
class TextStream {
public:
    virtual ~TextStream() = default;
    virtual std::optional<std::string> next() = 0;
};

struct SessionParameters {
    std::string modelPath;
    std::string systemPrompt;
    std::vector<ChatTurn> history;
    std::uint32_t seed = 0;
    int topK = 20;
    float topP = 0.95f;
    float temperature = 0.7f;
    float repetitionPenalty = 1.0f;
    int repetitionLookback = 64;
    float presencePenalty = 0.0f;
    bool fullSizeSlidingWindowCache = true;
    int historyLimit = 30;
    int contextSize = 2048;
    // Ends the making of the session (the file's check, its load) at once: no session then.
    std::stop_token stop;
};

// The template's share of a prompt, in tokens.
struct TemplateTokens {
    int base = 0;          // the system turn with its prompt, the input turn's markers and the opened reply
    int userTurn = 0;      // the markers around one user turn of the history
    int assistantTurn = 0; // the markers around one assistant turn of the history

    bool operator==(const TemplateTokens&) const = default;
};

class ChatSession {
public:
    virtual ~ChatSession() = default;

    // Reads the stream of one reply and returns the text to keep as the assistant turn.
    using Consumer = std::function<std::string(TextStream&)>;

    // Prompt = system turn, history, a user turn with input, an opened assistant turn. Runs the consumer once
    // with the stream, then appends the user and assistant turns (dropping the two oldest beyond the history
    // limit). Returns false at once, without calling the consumer, when the session is busy.
    virtual bool respond(const std::string& input, ThinkingMode mode, const Consumer& consumer) = 0;

    // Generates from a finished raw prompt (no template, no history) and returns the whole text; the history is
    // untouched. A busy session returns busyNotice().
    virtual std::string complete(const std::vector<PromptSegment>& prompt) = 0;

    // Empties the history; the model's cached context no longer shapes the next reply (an implementation may keep
    // it as a prefix cache, which evaluates to the same). Returns once both are done.
    virtual void reset() = 0;

    virtual void replaceHistory(std::vector<ChatTurn> turns) = 0;
    virtual std::vector<ChatTurn> history() const = 0;

    // Ends a running generation early; safe from any thread.
    virtual void stop() = 0;

    // A text's tokens where a prompt of this session holds it as text (a turn of the history, the input): the
    // model's own count, so a prompt of the template's share and these fits the context exactly when the session
    // finds it does. Safe from any thread; it takes time in proportion to the text, so never the main thread's.
    virtual int countTokens(const std::string& text) const = 0;
    // The template's share of this session's prompts opened in the given thinking mode.
    virtual TemplateTokens templateTokens(ThinkingMode mode) const = 0;

    // The context size actually created (it can be smaller than asked for after retries).
    virtual int contextSize() const = 0;

    static constexpr const char* busyNotice() { return "The model is busy with another request."; }
};

// Makes a session, or nothing when the model cannot be loaded, no context of that size can be made, or the
// parameters' stop was requested.
using ChatSessionFactory = std::function<std::unique_ptr<ChatSession>(const SessionParameters&)>;

} // namespace orvanta::model
