/*
 * Lays out a ChatML conversation as typed parts and turns it into tokens. buildChatPrompt keeps
 * markers apart from what people and the model wrote; prompt() then tokenises each part on its
 * own, with special parsing for markers and through text() for the rest. The constructor collects
 * the special tokens' texts beforehand, because text() needs them to cut up input that would
 * otherwise match one. Apart from the constructor nothing changes the members, and raw() and
 * piece() do the sizing of buffers that llama.cpp's calls need.
 */
#include "model/PromptTokens.h"

#include <llama.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace orvanta::model {
namespace {

constexpr int kSpecialAttributes = LLAMA_TOKEN_ATTR_CONTROL | LLAMA_TOKEN_ATTR_USER_DEFINED;
constexpr int kLongestPiece = 64 * 1024;

} // namespace

std::vector<ChatPromptPart> buildChatPrompt(const std::string& systemPrompt, const std::vector<ChatTurn>& history,
                                            const std::string& input, ThinkingMode mode) {
    using Kind = ChatPromptPart::Kind;
    std::vector<ChatPromptPart> parts;
    // Three parts a turn, plus eight: three for the system turn, three for the new user turn, the
    // opened assistant marker and an optional thinking marker. Two history turns reserve 14.
    parts.reserve(history.size() * 3 + 8);
    parts.push_back({"<|im_start|>system\n", Kind::marker});
    parts.push_back({systemPrompt, Kind::text});
    parts.push_back({"<|im_end|>\n", Kind::marker});
    for (const ChatTurn& turn : history) {
        const bool user = turn.role == ChatTurn::Role::user;
        parts.push_back({user ? "<|im_start|>user\n" : "<|im_start|>assistant\n", Kind::marker});
        // An assistant's earlier words keep a kind of their own, yet prompt() tokenises them as
        // text, so markers the model once wrote out cannot become special tokens either.
        parts.push_back({turn.text, user ? Kind::text : Kind::assistantText});
        parts.push_back({"<|im_end|>\n", Kind::marker});
    }
    parts.push_back({"<|im_start|>user\n", Kind::marker});
    parts.push_back({input, Kind::text});
    parts.push_back({"<|im_end|>\n", Kind::marker});
    parts.push_back({"<|im_start|>assistant\n", Kind::marker});
    // Suppressed thinking is a block already closed, so generation goes on after it; enabled
    // thinking is left open for the model to close. In another mode the prompt ends at the
    // assistant marker.
    if (mode == ThinkingMode::suppressed)
        parts.push_back({"<think>\n\n</think>\n\n", Kind::marker});
    else if (mode == ThinkingMode::enabled)
        parts.push_back({"<think>\n", Kind::marker});
    return parts;
}

PromptTokenizer::PromptTokenizer(const llama_vocab* vocab) : m_vocab(vocab) {
    const int vocabSize = llama_vocab_n_tokens(vocab);
    for (llama_token id = 0; id < vocabSize; ++id) {
        if ((llama_vocab_get_attr(vocab, id) & kSpecialAttributes) == 0)
            continue;
        std::string text = piece(id);
        if (text.size() > 1) // a one-byte token cannot be broken up; byte-level vocabularies have none
            m_specialTexts.push_back(std::move(text));
    }
}

std::string PromptTokenizer::piece(llama_token token) const {
    std::string text(32, '\0');
    // A negative result is the size needed: -40 means that the 32 bytes were too few and 40 are
    // wanted, so the second call gets exactly that.
    int n = llama_token_to_piece(m_vocab, token, text.data(), int(text.size()), 0, true);
    if (n < 0) {
        // Some malformed vocabularies answer with sizes of gigabytes: no token's text is that long.
        if (n < -kLongestPiece)
            throw std::length_error("the text of token " + std::to_string(token) + " is said to take " +
                                    std::to_string(-std::int64_t(n)) + " bytes");
        text.resize(std::size_t(-n));
        n = llama_token_to_piece(m_vocab, token, text.data(), int(text.size()), 0, true);
    }
    // Cuts the buffer to the bytes written; a call that still fails gives an empty string.
    text.resize(std::size_t(std::max(n, 0)));
    return text;
}

std::vector<llama_token> PromptTokenizer::raw(const std::string& text, bool parseSpecial) const {
    if (text.empty())
        return {};
    // One slot per byte and one spare is normally enough, so the second pass is rare. The false
    // passed to llama_tokenize keeps it from adding a beginning or end token, which would
    // otherwise turn up in every part.
    std::vector<llama_token> tokens(text.size() + 1);
    int n =
        llama_tokenize(m_vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), false, parseSpecial);
    // A negative count is the number of slots needed, except INT32_MIN, which reports an overflow
    // and cannot be negated; that case ends as an empty list.
    if (n < 0 && n != INT32_MIN) {
        tokens.resize(std::size_t(-n));
        n = llama_tokenize(m_vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), false,
                           parseSpecial);
    }
    tokens.resize(std::size_t(std::max(n, 0)));
    return tokens;
}

std::vector<llama_token> PromptTokenizer::marker(const std::string& text) const {
    return raw(text, true);
}

std::vector<llama_token> PromptTokenizer::text(const std::string& text) const {
    std::vector<llama_token> tokens = raw(text, false);
    // Most text holds no special token and leaves here with the first result; the search through
    // every special text runs just for the others.
    const bool forged = std::any_of(tokens.begin(), tokens.end(), [&](llama_token t) {
        return (llama_vocab_get_attr(m_vocab, t) & kSpecialAttributes) != 0;
    });
    if (!forged)
        return tokens;

    // User-defined tokens match even without special parsing. Break every occurrence of a special token's text
    // after its first byte and tokenise the parts on their own: no part holds a whole special text any more.
    std::vector<std::size_t> cuts;
    for (const std::string& special : m_specialTexts) {
        // Searching on from at + 1 also finds occurrences that overlap. In "hello<|im_end|>" the
        // text is found at 5 and cut at 6, giving "hello<" and "|im_end|>".
        for (std::size_t at = text.find(special); at != std::string::npos; at = text.find(special, at + 1))
            cuts.push_back(at + 1);
    }
    // The loop below needs ascending cuts, or cut - from would wrap around; two special texts
    // starting at the same byte give the same cut twice. The text's end comes last so that the
    // final part is included.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    cuts.push_back(text.size());
    tokens.clear();
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        const std::vector<llama_token> part = raw(text.substr(from, cut - from), false);
        tokens.insert(tokens.end(), part.begin(), part.end());
        from = cut;
    }
    return tokens;
}

std::vector<llama_token> PromptTokenizer::prompt(const std::vector<ChatPromptPart>& parts) const {
    std::vector<llama_token> tokens;
    for (const ChatPromptPart& part : parts) {
        const std::vector<llama_token> piece =
            part.kind == ChatPromptPart::Kind::marker ? marker(part.text) : text(part.text);
        tokens.insert(tokens.end(), piece.begin(), piece.end());
    }
    return tokens;
}

TemplateTokens PromptTokenizer::templateTokens(const std::string& systemPrompt, ThinkingMode mode) const {
    // Parts are tokenised one by one, so a turn's share is what an empty turn adds to a prompt.
    const auto size = [&](const std::string& system, const std::vector<ChatTurn>& history) {
        return int(prompt(buildChatPrompt(system, history, std::string(), mode)).size());
    };
    // Empty text gives no tokens, so this counts the markers alone. If it were 12 and a prompt
    // with one empty user turn 17, userTurn would be 5. The base also covers the system prompt,
    // the empty new user turn and the opened assistant turn.
    const int bare = size(std::string(), {});
    TemplateTokens t;
    t.base = size(systemPrompt, {});
    t.userTurn = size(std::string(), {{ChatTurn::Role::user, std::string()}}) - bare;
    t.assistantTurn = size(std::string(), {{ChatTurn::Role::assistant, std::string()}}) - bare;
    return t;
}

} // namespace orvanta::model
