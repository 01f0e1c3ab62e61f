/*
 * Converts between text and token ids through llama.cpp, sizing each buffer up front and trimming
 * it to the count the library returns.
 */
#pragma once
// Tokenizing and detokenizing through the model library, for tests that compare prompts token for token.
#include <llama.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvanta::test {

inline std::vector<llama_token> tokenize(const llama_vocab* vocab, const std::string& text, bool parseSpecial) {
    std::vector<llama_token> tokens(text.size() + 2);
    const int n =
        llama_tokenize(vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), false, parseSpecial);
    // The library returns a negative count when the buffer is too small; that becomes an empty
    // result here.
    tokens.resize(std::size_t(std::max(n, 0)));
    return tokens;
}

inline std::string detokenize(const llama_vocab* vocab, const std::vector<llama_token>& tokens, bool special = true) {
    // Room for 16 bytes a token plus 16 spare: 3 tokens get 64 bytes.
    std::string text(tokens.size() * 16 + 16, '\0');
    const int n =
        llama_detokenize(vocab, tokens.data(), int(tokens.size()), text.data(), int(text.size()), false, special);
    text.resize(std::size_t(std::max(n, 0)));
    return text;
}

} // namespace orvanta::test
