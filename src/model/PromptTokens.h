#pragma once
// A ChatML prompt and its tokens as the model's own vocabulary gives them. The template's markers may form special
// tokens; text never does (text that came from a user, a file, a terminal or the web cannot forge a turn or a tool
// call). Tokenising only reads the vocabulary (llama.cpp's tokenizer API is thread-safe), so one tokenizer serves
// any thread; a long text takes time, so never the main thread's.
#include "model/ChatSession.h"

#include <cstdint>
#include <string>
#include <vector>

struct llama_vocab;

namespace orvanta::model {

// One part of a ChatML prompt as the session tokenises it.
struct ChatPromptPart {
    enum class Kind { marker, text, assistantText };
    std::string text;
    Kind kind = Kind::text;

    bool operator==(const ChatPromptPart&) const = default;
};

// System turn, history turns, the user turn with `input`, and the opened assistant turn (with the thinking markers
// the mode asks for).
std::vector<ChatPromptPart> buildChatPrompt(const std::string& systemPrompt, const std::vector<ChatTurn>& history,
                                            const std::string& input, ThinkingMode mode);

class PromptTokenizer {
  public:
    // Reads the texts of the vocabulary's special tokens; throws std::length_error on a vocabulary whose token
    // texts are said to be absurdly long.
    explicit PromptTokenizer(const llama_vocab* vocab);

    const llama_vocab* vocabulary() const { return m_vocab; }

    // A template marker: special tokens allowed.
    std::vector<std::int32_t> marker(const std::string& text) const;
    // Text: special tokens never form, not even the user-defined ones that match without special parsing.
    std::vector<std::int32_t> text(const std::string& text) const;
    // Every part by its kind (an assistant's text as text).
    std::vector<std::int32_t> prompt(const std::vector<ChatPromptPart>& parts) const;
    // The text of one token, special tokens rendered.
    std::string piece(std::int32_t token) const;

    // The template's share of the prompts with this system prompt.
    TemplateTokens templateTokens(const std::string& systemPrompt, ThinkingMode mode) const;

  private:
    std::vector<std::int32_t> raw(const std::string& text, bool parseSpecial) const;

    const llama_vocab* m_vocab;
    std::vector<std::string> m_specialTexts; // texts of the control and user-defined tokens
};

} // namespace orvanta::model
