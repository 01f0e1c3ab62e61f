// Whether llama.cpp can run a model file, found out in a child process that does what a session does: the
// verdicts on crafted files, what a check that cannot run says, and the memory of files already checked.
#include "model/ModelLoadCheck.h"
#include "support/LogCapture.h"
#include "support/ModelTrials.h"
#include "support/TinyGguf.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

using namespace orvanta::model;
using namespace orvanta::test;
using Kind = ModelLoadVerdict::Kind;

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Gives the time with its nanoseconds, so that it can be set on another file without loss. If stat
// fails the test is marked failed and a zero time comes back.
timespec modificationTime(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mtim;
}

} // namespace

TEST(ModelLoadCheck, EveryCraftedFileIsRefusedWithAReasonOrAnswers) {
    // Comparisons with NaN are false, so eps >= 0.0f fails for it just as for -1 or -1e-30, while
    // 0 and plus infinity pass. The epsilon cases below stand on both sides of that line.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::string eps = "llama.attention.layer_norm_rms_epsilon";
    const std::string tokenizer = "tokenizer.ggml.model";
    struct Case {
        const char* name;
        std::vector<GgufValue> metadata; // over the tiny model's, its tensors and vocabulary unchanged
        const char* refusal;             // the start of the reason; none: the file answers
        QByteArray bytes = {};           // instead of a model
    };
    const QString abortedOnEpsilon = QStringLiteral("llama.cpp aborted on it: GGML_ASSERT(eps >= 0.0f) failed");
    // Cases with nullptr hold odd values that llama.cpp still gets through, and the check must not
    // refuse a file for looking strange. The others name how the reason begins: an abort with its
    // assertion, a failure, or the loader's own error message.
    const Case cases[] = {
        {"the model as written", {}, nullptr},
        {"norm epsilon 0", {{eps, 0.0f}}, nullptr},
        {"norm epsilon infinite", {{eps, inf}}, nullptr},
        {"rope base -1", {{"llama.rope.freq_base", -1.0f}}, nullptr},
        {"rope base 0", {{"llama.rope.freq_base", 0.0f}}, nullptr},
        {"rope base NaN", {{"llama.rope.freq_base", nan}}, nullptr},
        {"rope scaling factor -1", {{"llama.rope.scaling.factor", -1.0f}}, nullptr},
        {"linear rope scaling", {{"llama.rope.scaling.type", "linear"}}, nullptr},
        {"an end token past the vocabulary", {{"tokenizer.ggml.eos_token_id", 100000u}}, nullptr},
        {"a WordPiece tokenizer over the byte vocabulary", {{tokenizer, "bert"}}, nullptr},
        {"a Unigram tokenizer over the byte vocabulary", {{tokenizer, "t5"}}, nullptr},
        {"norm epsilon -1", {{eps, -1.0f}}, "llama.cpp aborted on it: GGML_ASSERT(eps >= 0.0f) failed"},
        {"norm epsilon NaN", {{eps, nan}}, "llama.cpp aborted on it: GGML_ASSERT(eps >= 0.0f) failed"},
        {"norm epsilon -infinity", {{eps, -inf}}, "llama.cpp aborted on it: GGML_ASSERT(eps >= 0.0f) failed"},
        {"norm epsilon -1e-30", {{eps, -1e-30f}}, "llama.cpp aborted on it: GGML_ASSERT(eps >= 0.0f) failed"},
        {"a SentencePiece tokenizer over the byte vocabulary", {{tokenizer, "llama"}}, "llama.cpp failed on it: "},
        {"an RWKV tokenizer over the byte vocabulary", {{tokenizer, "rwkv"}}, "llama.cpp failed on it: "},
        {"no tokenizer", {{tokenizer, "none"}}, "llama.cpp aborted on it: GGML_ASSERT(type != LLAMA_VOCAB_TYPE_NONE)"},
        {"no vocabulary",
         {{tokenizer, "no_vocab"}},
         "llama.cpp aborted on it: GGML_ASSERT(type != LLAMA_VOCAB_TYPE_NONE)"},
        {"a tokenizer without its byte tokens", {{tokenizer, "plamo2"}}, "error loading model vocabulary: "},
        {"an unknown tokenizer", {{tokenizer, "gpt3"}}, "error loading model vocabulary: unknown tokenizer: 'gpt3'"},
        {"an unknown rope scaling",
         {{"llama.rope.scaling.type", "spiral"}},
         "llama.cpp aborted on it: GGML_ASSERT(hparams.rope_scaling_type_train"},
        {"an odd rope dimension", {{"llama.rope.dimension_count", 17u}}, "error loading model hyperparameters: "},
        {"no layers", {{"llama.block_count", 0u}}, "llama.cpp aborted on it: GGML_ASSERT(hparams.n_layer_all > 0"},
        {"a thousand layers",
         {{"llama.block_count", 1000u}},
         "llama.cpp aborted on it: GGML_ASSERT(hparams.n_layer_all > 0"},
        {"experts without experts in use",
         {{"llama.expert_count", 4u}},
         "llama.cpp aborted on it: GGML_ASSERT(n_expert_used_max > 0)"},
        {"an error page", {}, "invalid magic characters", "<!DOCTYPE html><html><body>Not Found</body></html>"},
    };
    QTemporaryDir dir;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has a file of its own, so no case writes over a file that an earlier one had
        // checked.
        const QString path = dir.filePath(QStringLiteral("%1.gguf").arg(index++));
        TinyGgufOptions options;
        options.metadata = c.metadata;
        // Cases without bytes of their own get the tiny model with their metadata laid over it.
        ASSERT_TRUE(writeBytes(path, c.bytes.isEmpty() ? tinyGgufBytes(options) : c.bytes));
        const ModelLoadVerdict verdict = checkModelLoads(path);
        if (!c.refusal) {
            EXPECT_EQ(verdict.kind, Kind::loads) << verdict.reason.toStdString();
            EXPECT_TRUE(verdict.reason.isEmpty()) << verdict.reason.toStdString();
            // The verdict has to agree with real use: a file that passes must answer, and one that
            // is refused must not (below).
            EXPECT_TRUE(answersFirstMessage(path));
            continue;
        }
        EXPECT_EQ(verdict.kind, Kind::doesNotLoad) << verdict.reason.toStdString();
        // llama.cpp's own words, without the name of the function that logged them.
        const QString reason = verdict.reason.section(QStringLiteral("error loading model: "), -1);
        EXPECT_TRUE(reason.startsWith(QString::fromUtf8(c.refusal))) << verdict.reason.toStdString();
        EXPECT_FALSE(answersFirstMessage(path));
    }
}

TEST(ModelLoadCheck, AVerdictHoldsForTheFileAsItIsUntilItChanges) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("model.gguf"));
    ASSERT_TRUE(writeTinyGguf(path));
    // Made before the first check and kept to the end, so the counts below add up over the whole
    // test: 1, 2, 2, 3, 4, 4.
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(checkModelLoads(path).loads());
    // Three calls but one child: the second and third are answered from memory.
    EXPECT_EQ(modelChecksStarted(log), 1);

    // A file that aborts llama.cpp, of the same size, written over the checked one in place (the same inode) with
    // its modification time set back: only its change time tells, and it is checked again.
    TinyGgufOptions aborting;
    // One float takes the place of another of the same width, so the file keeps its size, which
    // the assertion below confirms.
    aborting.metadata = {{"llama.attention.layer_norm_rms_epsilon", -1.0f}};
    const QByteArray badBytes = tinyGgufBytes(aborting);
    // With a different size the change could be noticed by size alone, and the step would no
    // longer test the change time.
    ASSERT_EQ(badBytes.size(), QFileInfo(path).size());
    ASSERT_TRUE(overwriteKeepingItsTime(path, badBytes));
    EXPECT_EQ(checkModelLoads(path).kind, Kind::doesNotLoad);
    EXPECT_EQ(modelChecksStarted(log), 2);
    // A refusal holds too, for this run: nothing is tried twice.
    EXPECT_EQ(checkModelLoads(path).kind, Kind::doesNotLoad);
    EXPECT_EQ(modelChecksStarted(log), 2);

    // Moved over it by another name, with the same modification time: another file.
    const QString other = dir.filePath(QStringLiteral("other.gguf"));
    ASSERT_TRUE(writeTinyGguf(other));
    // utimensat takes the access time first and the modification time second; both are set to the
    // modification time of the file about to be replaced.
    const timespec times[2] = {modificationTime(path), modificationTime(path)};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
    // After this the path names another inode, with the good model in it. The remembered refusal
    // belonged to the replaced file and must not be given for this one.
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_TRUE(checkModelLoads(path).loads());
    EXPECT_EQ(modelChecksStarted(log), 3);

    // Renamed after its check, as a download does, it keeps its verdict though its change time moved.
    const QString checked = dir.filePath(QStringLiteral("received.gguf"));
    // A new file with the refused bytes: the same content under another inode is checked afresh,
    // hence the fourth start.
    ASSERT_TRUE(writeBytes(checked, badBytes));
    EXPECT_EQ(checkModelLoads(checked).kind, Kind::doesNotLoad);
    EXPECT_EQ(modelChecksStarted(log), 4);
    // Gives 0 on success and the errno value on failure. The verdict moves along with the file, so
    // the check of the new name starts no child.
    ASSERT_EQ(renameCheckedModelFile(checked, path), 0);
    EXPECT_EQ(checkModelLoads(path).kind, Kind::doesNotLoad);
    EXPECT_EQ(modelChecksStarted(log), 4);
    // The source name is gone after the first rename, so a second one fails with ENOENT.
    EXPECT_EQ(renameCheckedModelFile(checked, path), ENOENT);
}

TEST(ModelLoadCheck, ACheckThatCannotRunOrFinishIsNotTheFilesFault) {
    QTemporaryDir dir;
    // Writes a shell script that plays the check program. With runnable false the script may not
    // be executed, which brings out the "Permission denied" case.
    const auto script = [&](const char* name, const QByteArray& body, bool runnable = true) {
        return writeCheckStandIn(dir.path(), QString::fromLatin1(name), body, runnable);
    };
    // With exec the shell becomes the sleep, so ending the child ends the sleep and leaves no
    // process behind. Two cases share the script: one runs into the timeout, the other is
    // cancelled.
    const QString hangs = script("hangs", "exec sleep 60");
    struct Case {
        const char* name;
        QString program;
        bool cancel;
        Kind kind;
        const char* reason;
        bool remembered;         // a second check of the file runs no child
        const char* detail = ""; // also in the reason
    };
    // A child that could not be started, or was cancelled, leaves nothing behind; one that ran and
    // ended badly or too late is remembered. Signals are told apart: KILL and TERM come from
    // outside and say nothing about the file, while SEGV counts against it. In the scripts $$ is
    // the shell's own process id, so each signals itself.
    const Case cases[] = {
        {"no check program", dir.filePath(QStringLiteral("missing")), false, Kind::cannotCheck, "its check program ",
         false, "cannot start (No such file or directory). Reinstall Orvanta"},
        {"a check program that may not run", script("not-executable", "exit 0", false), false, Kind::cannotCheck,
         "its check program ", false, "cannot start (Permission denied)"},
        {"a check program its libraries are missing for",
         script("no-libraries", "echo 'error while loading shared libraries: libllama.so' >&2; exit 127"), false,
         Kind::cannotCheck, "its check program ", true, "status 127 (error while loading shared libraries"},
        {"too slow", hangs, false, Kind::cannotCheck, "the check did not finish within 1 s", true},
        {"killed", script("killed", "kill -KILL $$"), false, Kind::cannotCheck,
         "the check was ended from outside (signal 9", true},
        {"terminated", script("terminated", "kill -TERM $$"), false, Kind::cannotCheck,
         "the check was ended from outside (signal 15", true},
        {"crashed", script("crashed", "kill -SEGV $$"), false, Kind::doesNotLoad, "llama.cpp crashed on it (signal 11",
         true},
        {"cancelled", hangs, true, Kind::cancelled, "the check was cancelled", false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case, so an earlier case cannot supply its verdict.
        const QString model = dir.filePath(QStringLiteral("model-%1.gguf").arg(index++));
        ASSERT_TRUE(writeTinyGguf(model));
        ModelLoadCheckOptions options;
        options.program = c.program;
        // Far below the 60 seconds of the sleeping script, so the wait ends by timeout.
        options.timeout = std::chrono::seconds(1);
        QElapsedTimer sinceStart;
        sinceStart.start();
        // The callback turns true after 100 ms, well before the timeout of one second. The timer
        // is not restarted for the second check below, which therefore finds itself cancelled from
        // the start.
        if (c.cancel)
            options.cancelled = [&] { return sinceStart.elapsed() > 100; };
        LogCapture log;
        const ModelLoadVerdict verdict = checkModelLoads(model, options);
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_TRUE(verdict.reason.startsWith(QString::fromUtf8(c.reason))) << verdict.reason.toStdString();
        if (c.kind == Kind::cannotCheck) {
            // What is wrong and how to mend it; the file is not blamed.
            EXPECT_TRUE(verdict.reason.contains(QStringLiteral("Reinstall Orvanta")) ||
                        verdict.reason.contains(QStringLiteral("start Orvanta again")))
                << verdict.reason.toStdString();
            EXPECT_TRUE(verdict.reason.endsWith(QStringLiteral("the model file is kept.")))
                << verdict.reason.toStdString();
        }
        EXPECT_TRUE(verdict.reason.contains(QString::fromUtf8(c.detail))) << verdict.reason.toStdString();
        EXPECT_EQ(checkModelLoads(model, options).kind, c.kind);
        // Attempts are counted, not successes: a program that does not exist still gives 2, one
        // for each call.
        EXPECT_EQ(modelChecksStarted(log), c.remembered ? 1 : 2);
        // With the real program, a file whose check never ran is checked.
        if (!c.remembered) {
            // The model itself is good, so a pass here shows that the failed attempts left no
            // verdict against it.
            EXPECT_TRUE(checkModelLoads(model).loads());
        }
    }
}
