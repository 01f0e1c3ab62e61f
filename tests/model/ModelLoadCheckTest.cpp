// Whether llama.cpp can load a model file, found out in a child process: the verdicts, how a child that hangs or
// is killed ends, and the memory of files already checked.
#include "model/ModelLoadCheck.h"
#include "support/LogCapture.h"
#include "support/TinyGguf.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

using namespace orvanta::model;
using namespace orvanta::test;
using Kind = ModelLoadVerdict::Kind;

namespace {

const QString kChecking = QStringLiteral("Checking in a child process that llama.cpp can load ");

qsizetype checksStarted(const LogCapture& log) {
    const QStringList texts = log.texts(kLLMCategory);
    return std::count_if(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith(kChecking); });
}

bool writeBytes(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

} // namespace

TEST(ModelLoadCheck, LlamaCppsOwnLoaderJudgesTheFile) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::uint32_t>> metadata;
        QByteArray bytes; // instead of a model
        Kind kind;
        const char* reason; // the start of the verdict's reason; none: no reason
    };
    const Case cases[] = {
        {"the model as written", {}, {}, Kind::loads, nullptr},
        {"no layers",
         {{"llama.block_count", 0}},
         {},
         Kind::doesNotLoad,
         "llama.cpp aborted on it: GGML_ASSERT(hparams.n_layer_all > 0"},
        {"a thousand layers",
         {{"llama.block_count", 1000}},
         {},
         Kind::doesNotLoad,
         "llama.cpp aborted on it: GGML_ASSERT(hparams.n_layer_all > 0"},
        {"an error page",
         {},
         "<!DOCTYPE html><html><body>Not Found</body></html>",
         Kind::doesNotLoad,
         "invalid magic characters"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".gguf"));
        if (c.bytes.isEmpty()) {
            TinyGgufOptions options;
            options.u32Metadata = c.metadata;
            ASSERT_TRUE(writeTinyGguf(path, options));
        } else {
            ASSERT_TRUE(writeBytes(path, c.bytes));
        }
        const ModelLoadVerdict verdict = checkModelLoads(path);
        EXPECT_EQ(verdict.kind, c.kind) << verdict.reason.toStdString();
        if (c.reason)
            EXPECT_TRUE(verdict.reason.startsWith(QString::fromUtf8(c.reason))) << verdict.reason.toStdString();
        else
            EXPECT_TRUE(verdict.reason.isEmpty()) << verdict.reason.toStdString();
    }
}

TEST(ModelLoadCheck, AFileThatLoadedIsRememberedUntilItChanges) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("model.gguf"));
    ASSERT_TRUE(writeTinyGguf(path));
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(checkModelLoads(path).loads());
    EXPECT_EQ(checksStarted(log), 1);

    // Another modification time is another file as far as anyone can tell: it may have been rewritten.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_TRUE(checkModelLoads(path).loads());
    EXPECT_EQ(checksStarted(log), 2);

    // A file of the same size that llama.cpp aborts on, written in place or moved over it with the same
    // modification time: checked again, and refused.
    TinyGgufOptions aborting;
    aborting.u32Metadata = {{"llama.block_count", 1000}};
    const QString other = dir.filePath(QStringLiteral("other.gguf"));
    ASSERT_TRUE(writeTinyGguf(other, aborting));
    ASSERT_EQ(QFileInfo(other).size(), QFileInfo(path).size());
    QFile bad(other);
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    const QByteArray badBytes = bad.readAll();
    bad.close();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(badBytes), badBytes.size());
    file.close();
    EXPECT_EQ(checkModelLoads(path).kind, Kind::doesNotLoad);
    ASSERT_TRUE(writeTinyGguf(path));
    EXPECT_TRUE(checkModelLoads(path).loads());
    struct stat passed {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &passed), 0);
    const timespec times[2] = {passed.st_atim, passed.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(checkModelLoads(path).kind, Kind::doesNotLoad);
    EXPECT_EQ(checksStarted(log), 5);

    // A failure is not held against the file: it may have been the machine's.
    const QString broken = dir.filePath(QStringLiteral("broken.gguf"));
    TinyGgufOptions options;
    options.u32Metadata = {{"llama.block_count", 0}};
    ASSERT_TRUE(writeTinyGguf(broken, options));
    EXPECT_EQ(checkModelLoads(broken).kind, Kind::doesNotLoad);
    EXPECT_EQ(checkModelLoads(broken).kind, Kind::doesNotLoad);
    EXPECT_EQ(checksStarted(log), 7);
}

TEST(ModelLoadCheck, AChildThatDoesNotGiveAVerdictLeavesItUnknown) {
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("model.gguf"));
    ASSERT_TRUE(writeTinyGguf(model));
    const auto script = [&](const char* name, const QByteArray& body) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeBytes(path, "#!/bin/sh\n" + body + '\n', QFile::ReadOwner | QFile::ExeOwner));
        return path;
    };
    const QString hangs = script("hangs", "exec sleep 60");
    struct Case {
        const char* name;
        QString program;
        bool cancel;
        const char* reason;
    };
    const Case cases[] = {
        {"no check program", dir.filePath(QStringLiteral("missing")), false,
         "the check program " /* ... could not start */},
        {"too slow", hangs, false, "llama.cpp did not finish loading it within 1 s"},
        {"cancelled", hangs, true, "the check was cancelled"},
        {"killed", script("killed", "kill -KILL $$"), false, "the check was killed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelLoadCheckOptions options;
        options.program = c.program;
        options.timeout = std::chrono::seconds(1);
        QElapsedTimer sinceStart;
        sinceStart.start();
        if (c.cancel)
            options.cancelled = [&] { return sinceStart.elapsed() > 100; };
        const ModelLoadVerdict verdict = checkModelLoads(model, options);
        EXPECT_EQ(verdict.kind, Kind::unknown);
        EXPECT_TRUE(verdict.reason.startsWith(QString::fromUtf8(c.reason))) << verdict.reason.toStdString();
    }
    // Nothing unknown is remembered: the real check still runs.
    EXPECT_TRUE(checkModelLoads(model).loads());
}
