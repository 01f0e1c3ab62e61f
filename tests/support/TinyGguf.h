#pragma once
// Writes a tiny but real llama-architecture GGUF for tests: by default 2 layers, n_embd 64, random F32 weights,
// a byte-level BPE vocabulary (the 256 byte tokens, a few merges) with the ChatML control tokens and a
// ChatML chat template. Same options, same file, same tokens.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvanta::test {

// One metadata value, of the type the key is written with.
struct GgufValue {
    std::string key;
    std::variant<std::uint32_t, float, std::string> value;
};

struct TinyGgufOptions {
    std::uint32_t seed = 1234;
    std::uint32_t contextLength = 4096; // the training context written in the metadata
    // Extra USER_DEFINED tokens (see qwenMarkerTokens()); they match even without parse_special.
    // Texts must differ from every other token text (writeTinyGguf throws std::invalid_argument).
    std::vector<std::string> userDefinedTokens;
    // Metadata values written over the model's own (or added), the tensors left as they are: a file llama.cpp
    // refuses or aborts on, for example {"llama.block_count", 1000u} or {"tokenizer.ggml.model", "rwkv"}.
    std::vector<GgufValue> metadata;
    // Bytes of an extra metadata text: a file of about a given size that still loads.
    std::size_t fillerBytes = 0;
    // The width of the model (a multiple of 8); a large vocabulary wants a narrow model to stay small.
    std::uint32_t embeddingLength = 64;
    // Layers (llama.cpp wants one at least) and attention heads, which divide the width as kvHeads divide heads;
    // otherwise writeTinyGguf throws std::invalid_argument.
    // Attention costs the square of the prompt for each layer and head: a model fed long prompts wants few.
    std::uint32_t layers = 2;
    std::uint32_t heads = 4;
    std::uint32_t kvHeads = 2;
    // A GGUF file whose tokenizer the model carries (its tokenizer.* metadata) instead of the small one.
    QString vocabularyFrom;
    // With vocabularyFrom: a token of that vocabulary the model answers every prompt with, then ending its turn
    // with <|im_end|>, whatever the sampling: a scripted model on the real tokenizer. Throws std::invalid_argument
    // when the vocabulary has no such token.
    std::string fixedReply;
};

// The tool-call and thinking markers Qwen-family vocabularies carry as USER_DEFINED tokens.
std::vector<std::string> qwenMarkerTokens();

// The ChatML template the file carries in tokenizer.chat_template.
const char* tinyGgufChatTemplate();

// Writes the model to `path` (replacing it). False when the file cannot be written.
[[nodiscard]] bool writeTinyGguf(const QString& path, const TinyGgufOptions& options = {});

// The model's bytes, as a model host serves them; empty when they cannot be made.
QByteArray tinyGgufBytes(const TinyGgufOptions& options = {});

} // namespace orvanta::test
