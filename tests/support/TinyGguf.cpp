/*
 * Writes a small llama-architecture model file that llama.cpp can load, without any training. The
 * tokenizer keys are built here or taken from another file, then merged with the model's
 * parameters and any metadata the caller adds. The vocabulary's size fixes the shape of the
 * embedding and output tensors, so the tokenizer has to be complete before the tensors are laid
 * out. Weights come from a seeded generator, or are partly overwritten so that the model gives one
 * fixed reply. The in-memory variant writes a temporary file and reads it back.
 */
#include "support/TinyGguf.h"

#include <QFile>
#include <QTemporaryDir>

#include <ggml.h>
#include <gguf.h>

#include <memory>
#include <random>
#include <set>
#include <stdexcept>

namespace orvanta::test {
namespace {

// llama.cpp's token types.
constexpr std::int32_t kNormal = 1;
constexpr std::int32_t kControl = 3;
constexpr std::int32_t kUserDefined = 4;

// One user message "hi" with the generation prompt gives <|im_start|>user, hi<|im_end|> and
// <|im_start|>assistant, each on its own line. The markers must match the control tokens in
// buildVocabulary.
const char* const kChatTemplate =
    "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\n' + message['content'] + '<|im_end|>' + "
    "'\n'}}{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\n' }}{% endif %}";

// GPT-2's byte-to-unicode table: printable bytes stand for themselves, the rest move to U+0100 onwards.
std::vector<std::string> byteTokens() {
    std::vector<std::string> tokens(256);
    int next = 256;
    for (int b = 0; b < 256; ++b) {
        // The space, byte 32, is the 33rd byte without a printable form, so it becomes 256 + 32 =
        // U+0120, "Ġ".
        const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        const char32_t cp = printable ? char32_t(b) : char32_t(next++);
        std::string& s = tokens[size_t(b)];
        if (cp < 0x80) {
            s.push_back(char(cp));
        } else {
            // Two UTF-8 bytes are enough, as the 68 moved bytes end at U+0143. U+0120 becomes C4
            // A0.
            s.push_back(char(0xC0 | (cp >> 6)));
            s.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return tokens;
}

// A token's id is its index in `texts`, and `types` runs parallel to it, so both grow only through
// add(), which refuses a text it has seen.
struct Vocabulary {
    std::vector<std::string> texts;
    std::vector<std::int32_t> types;
    std::vector<std::string> merges;
    std::set<std::string> seen;

    std::int32_t add(const std::string& text, std::int32_t type) {
        if (!seen.insert(text).second)
            throw std::invalid_argument("duplicate token text: " + text);
        texts.push_back(text);
        types.push_back(type);
        return std::int32_t(texts.size() - 1);
    }
};

Vocabulary buildVocabulary(const TinyGgufOptions& options) {
    Vocabulary v;
    const std::vector<std::string> bytes = byteTokens();
    // The order of the calls fixes the ids: bytes 0 to 255, merged pairs 256 to 265, the three
    // control tokens 266 to 268, and the caller's tokens from 269. A caller's token that repeats
    // one of the earlier texts makes add() throw.
    for (const std::string& b : bytes)
        v.add(b, kNormal);
    // A few merges in rank order, so that common text takes fewer tokens than bytes. "Ġ" is the space byte.
    const char* const pairs[][2] = {{"Ġ", "t"}, {"h", "e"}, {"Ġt", "he"}, {"i", "n"}, {"e", "r"},
                                    {"o", "n"}, {"Ġ", "a"}, {"r", "e"},   {"a", "n"}, {"Ġ", "s"}};
    // Each merge needs its result as a token, and a later pair may build on earlier ones: " the"
    // becomes "Ġt" and "he", then the single token "Ġthe".
    for (const auto& pair : pairs) {
        v.merges.push_back(std::string(pair[0]) + ' ' + pair[1]);
        v.add(std::string(pair[0]) + pair[1], kNormal);
    }
    v.add("<|endoftext|>", kControl);
    v.add("<|im_start|>", kControl);
    v.add("<|im_end|>", kControl);
    for (const std::string& extra : options.userDefinedTokens)
        v.add(extra, kUserDefined);
    return v;
}

std::int32_t idOf(const Vocabulary& v, const std::string& text) {
    for (size_t i = 0; i < v.texts.size(); ++i)
        if (v.texts[i] == text)
            return std::int32_t(i);
    throw std::logic_error("missing token " + text);
}

// The pointers lead into the strings of `values`, which must stay unchanged until the call
// returns.
void setStringArray(gguf_context* gguf, const char* key, const std::vector<std::string>& values) {
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const std::string& s : values)
        pointers.push_back(s.c_str());
    gguf_set_arr_str(gguf, key, pointers.data(), pointers.size());
}

struct GgufFree {
    void operator()(gguf_context* c) const { gguf_free(c); }
};
struct GgmlFree {
    void operator()(ggml_context* c) const { ggml_free(c); }
};

// The model of a fixed reply: the layers add nothing, so the last position holds its token's embedding, and the
// output reads it: after any token but the reply's the reply's token wins by far, after the reply's the end of the
// turn does.
void scriptReply(const std::string& tensor, float* data, std::int64_t nVocab, std::int64_t embd, std::int64_t reply,
                 std::int64_t end) {
    // With these two outputs at zero, attention and feed-forward add nothing to the residual
    // stream, whatever the layer's other weights hold.
    const bool silent = tensor.find("attn_output") != std::string::npos || tensor.find("ffn_down") != std::string::npos;
    if (silent) {
        std::fill(data, data + (tensor.find("ffn_down") != std::string::npos ? embd * 2 * embd : embd * embd), 0.0f);
        return;
    }
    if (tensor == "token_embd.weight") {
        std::fill(data, data + nVocab * embd, 0.0f);
        // The reply's token sets component 1 and every other token component 2, so the width must
        // be at least 3. The output row of the reply reads component 2 and that of the end token
        // component 1. At width 64 the RMS norm scales the single 1 to about 8, so the winning
        // logit is about 160 and the others are 0.
        for (std::int64_t t = 0; t < nVocab; ++t)
            data[t * embd + (t == reply ? 1 : 2)] = 1.0f;
    } else if (tensor == "output.weight") {
        std::fill(data, data + nVocab * embd, 0.0f);
        data[reply * embd + 2] = 20.0f;
        data[end * embd + 1] = 20.0f;
    }
}

} // namespace

std::vector<std::string> qwenMarkerTokens() {
    return {"<tool_call>", "</tool_call>", "<think>", "</think>"};
}

const char* tinyGgufChatTemplate() {
    return kChatTemplate;
}

bool writeTinyGguf(const QString& path, const TinyGgufOptions& options) {
    const std::int64_t kEmbd = options.embeddingLength;
    const std::int64_t kFeedForward = 2 * kEmbd;
    const std::int64_t kLayers = options.layers;
    const std::int64_t kHeads = options.heads;
    const std::int64_t kKvHeads = options.kvHeads;
    // The zero checks come first, as the remainders after them would otherwise divide by zero.
    if (kLayers == 0 || kHeads == 0 || kKvHeads == 0 || kEmbd % kHeads != 0 || kHeads % kKvHeads != 0)
        throw std::invalid_argument("a layer at least; heads must divide the width, and key-value heads the heads");
    // Width 64 with 4 heads gives 16 values a head, so 2 key-value heads make this 32.
    const std::int64_t kEmbdKv = kEmbd / kHeads * kKvHeads;
    // The tokenizer: ours, or another file's (its tokenizer keys alone).
    std::unique_ptr<gguf_context, GgufFree> tokenizer;
    std::int64_t nVocab = 0;
    std::int64_t replyToken = -1, endToken = -1;
    if (!options.vocabularyFrom.isEmpty()) {
        // The settings ask for the metadata only, with no tensor data loaded.
        tokenizer.reset(gguf_init_from_file(QFile::encodeName(options.vocabularyFrom).constData(), {true, nullptr}));
        if (!tokenizer)
            return false;
        gguf_context* g = tokenizer.get();
        // Runs from the last key down, because removing one shifts those after it. The key is
        // copied first, since removal frees the text it came from.
        for (std::int64_t i = gguf_get_n_kv(g) - 1; i >= 0; --i) {
            const std::string key = gguf_get_key(g, i);
            if (key.rfind("tokenizer.", 0) != 0)
                gguf_remove_key(g, key.c_str());
        }
        const std::int64_t tokens = gguf_find_key(g, "tokenizer.ggml.tokens");
        nVocab = std::int64_t(gguf_get_arr_n(g, tokens));
        for (std::int64_t i = 0; i < nVocab; ++i) {
            const char* text = gguf_get_arr_str(g, tokens, size_t(i));
            if (text == options.fixedReply)
                replyToken = i;
            if (std::string(text) == "<|im_end|>")
                endToken = i;
        }
        // The reply must be one whole token of the vocabulary, and the end marker must exist to
        // stop after it.
        if (!options.fixedReply.empty() && (replyToken < 0 || endToken < 0))
            throw std::invalid_argument("no token " + options.fixedReply + " or <|im_end|> in the vocabulary");
    } else {
        tokenizer.reset(gguf_init_empty());
        gguf_context* g = tokenizer.get();
        const Vocabulary vocab = buildVocabulary(options);
        nVocab = std::int64_t(vocab.texts.size());
        // "gpt2" selects byte-level BPE, which is what the byte tokens and merges are made for.
        gguf_set_val_str(g, "tokenizer.ggml.model", "gpt2");
        gguf_set_val_str(g, "tokenizer.ggml.pre", "qwen2");
        setStringArray(g, "tokenizer.ggml.tokens", vocab.texts);
        gguf_set_arr_data(g, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, vocab.types.data(), vocab.types.size());
        setStringArray(g, "tokenizer.ggml.merges", vocab.merges);
        gguf_set_val_u32(g, "tokenizer.ggml.bos_token_id", std::uint32_t(idOf(vocab, "<|endoftext|>")));
        gguf_set_val_u32(g, "tokenizer.ggml.eos_token_id", std::uint32_t(idOf(vocab, "<|im_end|>")));
        gguf_set_val_u32(g, "tokenizer.ggml.padding_token_id", std::uint32_t(idOf(vocab, "<|endoftext|>")));
        gguf_set_val_bool(g, "tokenizer.ggml.add_bos_token", false);
        gguf_set_val_str(g, "tokenizer.chat_template", kChatTemplate);
    }

    std::unique_ptr<gguf_context, GgufFree> gguf(gguf_init_empty());
    gguf_context* g = gguf.get();
    gguf_set_val_str(g, "general.architecture", "llama");
    gguf_set_val_str(g, "general.name", "tiny");
    gguf_set_val_u32(g, "llama.context_length", options.contextLength);
    gguf_set_val_u32(g, "llama.embedding_length", kEmbd);
    gguf_set_val_u32(g, "llama.block_count", options.layers);
    gguf_set_val_u32(g, "llama.feed_forward_length", kFeedForward);
    gguf_set_val_u32(g, "llama.attention.head_count", options.heads);
    gguf_set_val_u32(g, "llama.attention.head_count_kv", options.kvHeads);
    gguf_set_val_u32(g, "llama.rope.dimension_count", options.embeddingLength / options.heads);
    gguf_set_val_f32(g, "llama.rope.freq_base", 10000.0f);
    gguf_set_val_f32(g, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    // Must equal the second dimension of the embedding and output tensors below.
    gguf_set_val_u32(g, "llama.vocab_size", std::uint32_t(nVocab));
    gguf_set_kv(g, tokenizer.get());
    // Set after the model's own keys and the tokenizer's, so a caller's value replaces one with
    // the same key.
    for (const GgufValue& v : options.metadata) {
        if (const auto* u = std::get_if<std::uint32_t>(&v.value))
            gguf_set_val_u32(g, v.key.c_str(), *u);
        else if (const auto* f = std::get_if<float>(&v.value))
            gguf_set_val_f32(g, v.key.c_str(), *f);
        else
            gguf_set_val_str(g, v.key.c_str(), std::get<std::string>(v.value).c_str());
    }
    if (options.fillerBytes > 0)
        gguf_set_val_str(g, "general.description", std::string(options.fillerBytes, 'x').c_str());

    // Tensors, in ggml's dimension order (input size first).
    struct Shape {
        std::string name;
        std::int64_t ne0, ne1; // ne1 == 0: a vector
    };
    // The first size is the input and the second the output: at width 64, ffn_up is 64 by 128 and
    // ffn_down 128 by 64.
    std::vector<Shape> shapes = {
        {"token_embd.weight", kEmbd, nVocab}, {"output_norm.weight", kEmbd, 0}, {"output.weight", kEmbd, nVocab}};
    for (std::int64_t l = 0; l < kLayers; ++l) {
        const std::string p = "blk." + std::to_string(l) + '.';
        shapes.push_back({p + "attn_norm.weight", kEmbd, 0});
        shapes.push_back({p + "attn_q.weight", kEmbd, kEmbd});
        shapes.push_back({p + "attn_k.weight", kEmbd, kEmbdKv});
        shapes.push_back({p + "attn_v.weight", kEmbd, kEmbdKv});
        shapes.push_back({p + "attn_output.weight", kEmbd, kEmbd});
        shapes.push_back({p + "ffn_norm.weight", kEmbd, 0});
        shapes.push_back({p + "ffn_gate.weight", kEmbd, kFeedForward});
        shapes.push_back({p + "ffn_up.weight", kEmbd, kFeedForward});
        shapes.push_back({p + "ffn_down.weight", kFeedForward, kEmbd});
    }

    // The context holds the tensor data itself, so its size is summed up beforehand: four bytes a
    // value plus ggml's overhead for each tensor. max() counts a vector as one row; its ne1 of 0
    // would otherwise give no bytes.
    size_t bytes = 0;
    for (const Shape& s : shapes)
        bytes += size_t(s.ne0 * std::max<std::int64_t>(s.ne1, 1)) * sizeof(float) + ggml_tensor_overhead();
    std::unique_ptr<ggml_context, GgmlFree> ctx(ggml_init({bytes + 1024, nullptr, false}));
    if (!ctx)
        return false;

    // Uniform values from a fixed generator, computed by hand so every standard library gives the same file.
    std::mt19937 random(options.seed);
    // A draw of 0 gives -scale and the largest draw +scale.
    const auto uniform = [&](float scale) { return (float(random()) / 4294967295.0f * 2.0f - 1.0f) * scale; };
    // All tensors draw from one sequence in this order, so adding or moving one changes the values
    // of those after it. Norm vectors are set to 1 and draw nothing.
    for (const Shape& s : shapes) {
        ggml_tensor* t = s.ne1 == 0 ? ggml_new_tensor_1d(ctx.get(), GGML_TYPE_F32, s.ne0)
                                    : ggml_new_tensor_2d(ctx.get(), GGML_TYPE_F32, s.ne0, s.ne1);
        // The name has to be set before gguf_add_tensor, which registers the tensor under it.
        ggml_set_name(t, s.name.c_str());
        auto* data = static_cast<float*>(t->data);
        const std::int64_t n = ggml_nelements(t);
        const bool norm = s.ne1 == 0;
        // Embeddings and the output projection are larger so that the logits spread and sampling has choices.
        const float scale = s.name == "output.weight" ? 0.5f : s.name == "token_embd.weight" ? 1.0f : 0.15f;
        for (std::int64_t i = 0; i < n; ++i)
            data[i] = norm ? 1.0f : uniform(scale);
        // Runs after the random fill and overwrites only what the reply needs; tensors it does not
        // know keep their values.
        if (replyToken >= 0)
            scriptReply(s.name, data, nVocab, kEmbd, replyToken, endToken);
        // Only the description is copied; the data stays in `ctx`, which must live until the file
        // is written.
        gguf_add_tensor(g, t);
    }

    // With the old file unlinked, a new one is created, so a process that still has the old one
    // mapped keeps its content.
    QFile::remove(path);
    return gguf_write_to_file(g, QFile::encodeName(path).constData(), false);
}

QByteArray tinyGgufBytes(const TinyGgufOptions& options) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tiny.gguf"));
    QFile file(path);
    // The file is opened only after writing, since writeTinyGguf removes and recreates the path.
    // Failures give empty bytes, but invalid options still throw.
    if (!dir.isValid() || !writeTinyGguf(path, options) || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace orvanta::test
