// llama.cpp end to end on the tiny model: start, load, tokenize, decode, sample.
#include "model/LlamaRuntime.h"
#include "support/BareDecodeLoop.h"
#include "support/LlamaTokens.h"
#include "support/LogCapture.h"
#include "support/TinyGguf.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <llama.h>

#include <memory>

using orvanta::model::LlamaRuntime;
using namespace orvanta::test;

namespace {

// Runs llama.cpp on small GGUF files written into a temporary folder and checks the runtime's
// start, the routing of log messages, vocabulary round trips, chunked decoding and seeded
// sampling. TinyModel is the shared fixture: its constructor starts the runtime, writes the file,
// loads it and takes the vocabulary, which belongs to the model and dies with it. A failed load
// leaves the fixture with an empty model, so the tests that build one assert the model before they
// use it. The first two tests are a pair: the second runs the first again in a child process with
// a changed environment.
struct ModelFree {
    void operator()(llama_model* m) const { llama_model_free(m); }
};
using ModelPtr = std::unique_ptr<llama_model, ModelFree>;

// A failed load gives a null pointer and so an empty ModelPtr, which callers test like a bool;
// unique_ptr does not call its deleter for null.
ModelPtr loadModel(const QString& path) {
    llama_model_params params = llama_model_default_params();
    // The encoded path is a temporary that lives until the end of this full expression, so the
    // pointer from constData() holds for the whole load.
    return ModelPtr(llama_model_load_from_file(QFile::encodeName(path).constData(), params));
}

// Writes a tiny model into a fresh folder and loads it.
struct TinyModel {
    // Failures are recorded with EXPECT, because the ASSERT macros return from the function and
    // cannot be used in a constructor.
    explicit TinyModel(const TinyGgufOptions& options = {}) {
        // Comes before the load below, which needs the runtime up.
        EXPECT_TRUE(LlamaRuntime::start());
        path = dir.filePath(QStringLiteral("tiny.gguf"));
        EXPECT_TRUE(writeTinyGguf(path, options));
        model = loadModel(path);
        vocab = model ? llama_model_get_vocab(model.get()) : nullptr;
    }
    // Declared before the model and so destroyed after it: the model is freed first, then the
    // folder with its file is removed.
    QTemporaryDir dir;
    QString path;
    ModelPtr model;
    // Not owned: it points into the model, and is null when the load failed.
    const llama_vocab* vocab = nullptr;
};

// The streaming way: piece by piece.
std::string joinPieces(const llama_vocab* vocab, const std::vector<llama_token>& tokens, bool special) {
    std::string text;
    for (llama_token t : tokens) {
        // Short enough that long tokens take the second path below. "<|im_end|>" has 10 bytes, so
        // the first call returns -10, a string of 10 bytes is made and the second call fills it.
        char buf[8];
        int n = llama_token_to_piece(vocab, t, buf, sizeof buf, 0, special);
        if (n >= 0) {
            text.append(buf, size_t(n));
            continue;
        }
        // A negative result is the size needed with its sign turned, so -n is the exact length of
        // the piece.
        std::string big(size_t(-n), '\0');
        n = llama_token_to_piece(vocab, t, big.data(), int(big.size()), 0, special);
        // Should the second call fail as well, nothing is appended; a negative n cast to size_t
        // would be a huge length.
        text.append(big.data(), size_t(std::max(n, 0)));
    }
    return text;
}

// Attributes are bit flags, so a token counts when it has at least one bit of attr, whatever
// others it carries. Repeated tokens count each time they occur.
int countWithAttr(const llama_vocab* vocab, const std::vector<llama_token>& tokens, int attr) {
    int count = 0;
    for (llama_token t : tokens)
        count += (llama_vocab_get_attr(vocab, t) & attr) ? 1 : 0;
    return count;
}

} // namespace

TEST(LlamaRuntime, StartsOnceWithACpuDeviceFromTheLibraryFolder) {
    // In a process of its own (the next test runs it so) this start is the first one, and says so; in a whole
    // run of the program an earlier test may have started the runtime already.
    const bool alone = qEnvironmentVariableIsSet("ORVANTA_TEST_ALONE");
    {
        // The inner scope destroys this capture before the second one is made, so the messages of
        // the first start stay out of the check for silence.
        LogCapture first;
        ASSERT_TRUE(LlamaRuntime::start());
        if (alone) {
            EXPECT_TRUE(first.contains(QStringLiteral("ready"), kLLMCategory));
        }
    }
    LogCapture again;
    EXPECT_TRUE(LlamaRuntime::start());
    EXPECT_TRUE(again.texts(kLLMCategory).isEmpty()) << "started once";
    EXPECT_GE(LlamaRuntime::cpuDeviceCount(), 1);
    const QDir libraries(LlamaRuntime::libraryDirectory());
    // The trailing star also admits versioned names such as libllama.so.0.
    EXPECT_FALSE(libraries.entryList({QStringLiteral("libllama*.so*")}).isEmpty()) << libraries.path().toStdString();
    EXPECT_FALSE(libraries.entryList({QStringLiteral("libggml-cpu*.so")}).isEmpty());
}

TEST(LlamaRuntime, FindsItsLibrariesThroughTheBinaryAlone) {
    // The child has no LD_LIBRARY_PATH and runs from elsewhere: only the RUNPATH can lead it to libllama.
    QProcess child;
    // Starts from a copy of this process's environment, so the child differs in just the variables
    // changed below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.remove(QStringLiteral("GGML_BACKEND_PATH"));
    env.insert(QStringLiteral("ORVANTA_TEST_ALONE"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(QDir::rootPath());
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The program path is absolute, so the changed working directory does not matter for finding
    // it. The filter repeats the name of the test above; a rename has to be made in both places.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LlamaRuntime.StartsOnceWithACpuDeviceFromTheLibraryFolder")});
    // False after 60 seconds, and also when the child could not be started at all.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // The exit code alone is not enough: googletest can also end with 0 when a filter matches no
    // test. This line proves that one test ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

TEST(LlamaRuntime, RoutesLlamaMessagesToTheLLMCategoryLineByLine) {
    // Set before the load, since the debug messages counted below are filtered out where the
    // category's debug level is off.
    QLoggingCategory::setFilterRules(QStringLiteral("Pellwick.Orvanta.LLM.debug=true"));
    LogCapture log;
    TinyModel tiny;
    ASSERT_TRUE(tiny.model);
    // The folder exists but this file was never written, which makes the load fail and log its
    // reason.
    const ModelPtr missing = loadModel(tiny.dir.filePath(QStringLiteral("missing.gguf")));
    EXPECT_FALSE(missing);

    int debugLines = 0;
    int warnings = 0;
    for (const CapturedMessage& m : log.messages()) {
        // Other messages of the same category, without the prefix, are left out of the counts.
        if (m.category != kLLMCategory || !m.text.startsWith(QStringLiteral("llama.cpp:")))
            continue;
        EXPECT_FALSE(m.text.contains(QLatin1Char('\n'))) << m.text.toStdString();
        debugLines += m.type == QtDebugMsg ? 1 : 0;
        warnings += m.type == QtWarningMsg ? 1 : 0;
    }
    EXPECT_GT(debugLines, 10); // the loader's chatter
    EXPECT_GE(warnings, 1);    // the failed load
    EXPECT_TRUE(log.contains(QStringLiteral("missing.gguf"), kLLMCategory));
}

TEST(TinyModel, LoadsWithTheShapeAndVocabularyItWasWrittenWith) {
    TinyGgufOptions options;
    options.contextLength = 2048;
    TinyModel tiny(options);
    ASSERT_TRUE(tiny.model);
    const llama_model* m = tiny.model.get();
    EXPECT_EQ(llama_model_n_layer(m), 2);
    EXPECT_EQ(llama_model_n_embd(m), 64);
    EXPECT_EQ(llama_model_n_head(m), 4);
    // Fewer key/value heads than heads: with 4 and 2, two query heads share each key/value head.
    EXPECT_EQ(llama_model_n_head_kv(m), 2);
    EXPECT_EQ(llama_model_n_ctx_train(m), 2048);
    EXPECT_EQ(llama_vocab_n_tokens(tiny.vocab), 256 + 10 + 3);
    EXPECT_STREQ(llama_vocab_get_text(tiny.vocab, llama_vocab_eos(tiny.vocab)), "<|im_end|>");
    EXPECT_TRUE(llama_vocab_is_eog(tiny.vocab, llama_vocab_eos(tiny.vocab)));
    EXPECT_FALSE(llama_vocab_get_add_bos(tiny.vocab));

    // A null name asks for the model's default template.
    const char* tmpl = llama_model_chat_template(m, nullptr);
    ASSERT_NE(tmpl, nullptr);
    EXPECT_STREQ(tmpl, tinyGgufChatTemplate());
    const llama_chat_message chat[] = {{"system", "Be brief."}, {"user", "Hi"}};
    char buf[256];
    // The result is the length of the whole text, here 91 bytes, which fits the buffer. The string
    // is built from that length and does not count on a terminating zero. The true asks for the
    // opening of the assistant's turn at the end.
    const int n = llama_chat_apply_template(tmpl, chat, 2, true, buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, size_t(n)),
              "<|im_start|>system\nBe brief.<|im_end|>\n<|im_start|>user\nHi<|im_end|>\n<|im_start|>assistant\n");
}

TEST(TinyModel, TokenizesAndDetokenizesExactly) {
    TinyModel tiny;
    ASSERT_TRUE(tiny.model);
    struct Case {
        const char* name;
        std::string text;
        bool parseSpecial;
        int controlTokens;
    };
    const std::string chatml = "<|im_start|>user\nhi there<|im_end|>\n";
    const Case cases[] = {
        {"ascii", "Hello, world! in the other room\n\tx = 1;", false, 0},
        {"utf8 multibyte", "Grüße, naïve café — 日本語 🎉 e\u0301 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", false,
         0},
        {"chatml parsed", chatml, true, 2},
        {"chatml as text", chatml, false, 0},
        {"markers inside text", "say <|im_end|> literally", false, 0},
        {"empty", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With parseSpecial the two ChatML markers become one control token each, hence 2. Without
        // it the same bytes are spelled with ordinary tokens, hence 0, so a marker typed into
        // plain text does not act as one.
        const std::vector<llama_token> tokens = tokenize(tiny.vocab, c.text, c.parseSpecial);
        EXPECT_EQ(countWithAttr(tiny.vocab, tokens, LLAMA_TOKEN_ATTR_CONTROL), c.controlTokens);
        EXPECT_EQ(detokenize(tiny.vocab, tokens, true), c.text);
        // A piece may end inside a multi-byte character; joining raw bytes still restores the
        // text, and must agree with detokenizing in one go.
        EXPECT_EQ(joinPieces(tiny.vocab, tokens, true), c.text);
    }
    // Without rendering specials the control tokens vanish from the text.
    EXPECT_EQ(detokenize(tiny.vocab, tokenize(tiny.vocab, chatml, true), false), "user\nhi there\n");
    // The merges apply: " the" is one token, not four bytes.
    EXPECT_EQ(tokenize(tiny.vocab, " the", false).size(), 1u);
}

TEST(TinyModel, UserDefinedMarkersMatchEvenWithoutParseSpecial) {
    TinyGgufOptions options;
    options.userDefinedTokens = qwenMarkerTokens();
    TinyModel tiny(options);
    ASSERT_TRUE(tiny.model);
    EXPECT_EQ(llama_vocab_n_tokens(tiny.vocab), 256 + 10 + 3 + 4);

    // Holds four user-defined markers, which match although parseSpecial is off, and one control
    // marker, which stays text under the same setting.
    const std::string text = "<think>plan</think><tool_call>{}</tool_call> <|im_end|>";
    const std::vector<llama_token> tokens = tokenize(tiny.vocab, text, false);
    EXPECT_EQ(countWithAttr(tiny.vocab, tokens, LLAMA_TOKEN_ATTR_USER_DEFINED), 4);
    EXPECT_EQ(countWithAttr(tiny.vocab, tokens, LLAMA_TOKEN_ATTR_CONTROL), 0);
    EXPECT_EQ(detokenize(tiny.vocab, tokens, true), text);

    // The same token twice must be refused by the writer with an exception, before any load.
    std::vector<std::string> duplicate = {"<think>", "<think>"};
    TinyGgufOptions bad;
    bad.userDefinedTokens = duplicate;
    EXPECT_THROW((void)writeTinyGguf(tiny.dir.filePath(QStringLiteral("bad.gguf")), bad), std::invalid_argument);
}

TEST(TinyModel, DecodesPromptsLongerThanTheBatchInChunks) {
    TinyModel tiny;
    ASSERT_TRUE(tiny.model);
    BareDecodeOptions options;
    options.batchSize = 8;
    options.generateTokens = 4;
    options.prompt.clear();
    for (int i = 0; i < 20; ++i)
        options.prompt += "<|im_start|>user\nline " + std::to_string(i) + "<|im_end|>\n";
    const BareDecodeResult result = runBareDecodeLoop(tiny.model.get(), options);
    ASSERT_TRUE(result.ok) << result.error;
    // More than 80 tokens at a batch size of 8 means that over ten batches are needed; a prompt
    // that fits one batch would prove nothing here.
    EXPECT_GT(result.promptTokens.size(), 10u * 8u);
    EXPECT_EQ(result.generated.size(), 4u);
}

TEST(TinyModel, SameSeedGivesTheSameTokensInFreshContexts) {
    TinyModel tiny;
    ASSERT_TRUE(tiny.model);
    const int nVocab = llama_vocab_n_tokens(tiny.vocab);
    // The seed is the one option that varies between calls, and the model is shared, so a
    // difference in the result comes from the seed.
    const auto generate = [&](std::uint32_t seed) {
        BareDecodeOptions options;
        options.seed = seed;
        options.generateTokens = 24;
        const BareDecodeResult result = runBareDecodeLoop(tiny.model.get(), options);
        EXPECT_TRUE(result.ok) << result.error;
        for (llama_token t : result.generated)
            EXPECT_TRUE(t >= 0 && t < nVocab) << t;
        return result.generated;
    };
    const std::vector<std::int32_t> first = generate(7);
    // Checked before the comparison, because two empty results would be equal as well.
    ASSERT_EQ(first.size(), 24u);
    EXPECT_EQ(generate(7), first);

    // The seed reaches the distribution: some other seed takes another path.
    bool differs = false;
    // Tries seeds 8 to 11 and stops at the first that differs, as a single seed might by chance
    // give the same tokens.
    for (std::uint32_t seed = 8; seed < 12 && !differs; ++seed)
        differs = generate(seed) != first;
    EXPECT_TRUE(differs);
}
