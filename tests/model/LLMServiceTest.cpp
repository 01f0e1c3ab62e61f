// The model file service against a local HTTP server: file choice, launch check, download, cancel, delete.
#include "model/LLMService.h"
#include "model/LlamaChatSession.h"
#include "notch/NotchModel.h"
#include "platform/AppPaths.h"
#include "platform/PhysicalMemory.h"
#include "settings/AppSettings.h"
#include "support/HttpServer.h"
#include "support/LogCapture.h"
#include "support/ModelTrials.h"
#include "support/TestEnvironment.h"
#include "support/TinyGguf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <ggml.h>
#include <gguf.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <limits>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <thread>

using namespace orvanta;
using namespace orvanta::model;
using namespace orvanta::test;
using namespace std::chrono_literals;
using State = LLMService::State;
using Framing = HttpResponse::Framing;

namespace orvanta::model {
// States by their text in failures.
void PrintTo(const LLMService::State& state, std::ostream* out) {
    *out << state.toString().toStdString();
}
} // namespace orvanta::model

namespace {

// In milliseconds. The waits return as soon as their condition holds, so the full 30 seconds are
// spent when something has gone wrong.
constexpr int kDeadline = 30000;
// Replaces the process-wide memory provider for one scope. The setter hands back the provider it
// displaced, so nested scopes work as long as they end in reverse order.
class ScopedMemoryGiB {
  public:
    // The lambda copies the figure, so it stays valid after the constructor returns. The
    // multiplication is done in double to keep fractions: 16.5 GiB becomes 17716740096 bytes,
    // which whole-number arithmetic would cut to 16 GiB.
    explicit ScopedMemoryGiB(double gib)
        : m_previous(platform::setMemoryProvider([gib] { return std::uint64_t(gib * double(1ULL << 30)); })) {}
    ~ScopedMemoryGiB() { platform::setMemoryProvider(m_previous); }

  private:
    platform::MemoryProvider m_previous;
};

// The result ends in a slash, so callers append a file name directly. It is worked out on each
// call, which lets a test that changes XDG_DATA_HOME see the new place at once.
QString modelsDirectory() {
    return platform::applicationSupportPath() + QStringLiteral("Models/");
}

// Hidden entries are listed too, so a leftover under a dot name would fail the comparisons that
// expect an empty folder or just the model. A folder that does not exist gives an empty list as
// well.
QStringList modelsFolderEntries() {
    return QDir(modelsDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Missing parent folders are made, which is how callers create nested files such as
// other-project/notes.txt. A failed ASSERT here returns from this helper alone: the test is marked
// failed but its caller carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A whole GGUF of about `size` bytes: a header and one tensor of bytes, not a model that loads.
QByteArray ggufBody(qsizetype size) {
    // About 256 bytes are left for the header, and the tensor keeps at least one byte because a
    // request may be smaller than that. ggufBody(4096) gets 3840 tensor bytes, ggufBody(64) gets
    // 1.
    const int64_t bytes = std::max<int64_t>(size - 256, 1);
    // With no_alloc the context holds tensor descriptions and no tensor data, so it stays small
    // whatever the requested size; the data bytes are appended by hand further down.
    ggml_context* ctx = ggml_init({2 * ggml_tensor_overhead(), nullptr, /*no_alloc=*/true});
    ggml_tensor* tensor = ggml_new_tensor_1d(ctx, GGML_TYPE_I8, bytes);
    ggml_set_name(tensor, "filler");
    gguf_context* gguf = gguf_init_empty();
    gguf_set_val_str(gguf, "general.architecture", "filler");
    gguf_add_tensor(gguf, tensor);
    // The metadata size already includes the padding up to the data section, so the tensor bytes
    // can follow it directly. The buffer may start uninitialized because gguf_get_meta_data fills
    // all of it.
    QByteArray body(qsizetype(gguf_get_meta_size(gguf)), Qt::Uninitialized);
    gguf_get_meta_data(gguf, body.data());
    gguf_free(gguf);
    ggml_free(ctx);
    // The cast keeps the low eight bits. Multiplying by 7 alone would repeat every 256 bytes; the
    // slow i / 251 term shifts the pattern, so byte 251 is 1757 + 1 = 1758, stored as 222.
    for (int64_t i = 0; i < bytes; ++i)
        body.append(char(i * 7 + i / 251));
    // GGUF expects tensor data to fill whole alignment units. With the default of 32, a tensor of
    // 1 byte gets 31 zeros, and one of 3840 bytes gets none.
    body.append(QByteArray(GGML_PAD(bytes, GGUF_DEFAULT_ALIGNMENT) - bytes, '\0'));
    return body;
}

// A model llama.cpp loads, of about `size` bytes (at least the tiny model's).
QByteArray modelBody(qsizetype size) {
    // The size of the plain tiny model is measured once, and filler makes up the difference to the
    // requested size. A request below it gives the plain model, so modelBody(4096) is far larger
    // than 4096 bytes. Without the clamp to 0 the negative difference would turn into a huge
    // unsigned size.
    static const qsizetype tiny = tinyGgufBytes().size();
    TinyGgufOptions options;
    options.fillerBytes = std::size_t(std::max<qsizetype>(size - tiny, 0));
    return tinyGgufBytes(options);
}

// The name a download is received under, beside the model.
QString unfinishedDownloadName() {
    // The upper case matters: the linked-folder test expects a lower-case UUID name to be left
    // alone. Each call makes a new UUID, so two leftovers in one test do not collide.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".gguf");
}

AIModelType otherAIModelType() {
    return currentAIModelType() == AIModelType::standard ? AIModelType::compact : AIModelType::standard;
}

// A fresh settings object read from the file: what was saved.
bool savedAgentModelDownloaded() {
    settings::AppSettings reread;
    return reread.agentModelDownloaded();
}

// qWaitFor runs the event loop while it waits, which the service needs because its worker reports
// back through the main thread's events. A blocking wait on the future would hold those reports
// up. False means the deadline passed.
template <typename T> bool waitFor(const QFuture<T>& future) {
    return QTest::qWaitFor([&] { return future.isFinished(); }, kDeadline);
}

// The path the service asks the host for on this machine.
QByteArray modelPath() {
    // Depends on the memory provider in force at the call, just as the service's own choice does,
    // so a route set with this path matches what the service then requests.
    return downloadPath(currentAIModelType()).toUtf8();
}

// A service of its own against `server`, with its state changes recorded.
struct Harness {
    // The host is always replaced by the test server's. A progress interval left at its default
    // becomes 10 ms so that short transfers still report fractions; another value is kept. The
    // recorder is connected after the service is built, so `states` holds nothing from the
    // constructor's own launch check. It captures `this`, so a Harness must stay where it was
    // made.
    explicit Harness(const HttpServer& server, LLMServiceConfiguration configuration = {}) {
        configuration.modelHost = server.url();
        if (configuration.progressInterval == LLMServiceConfiguration{}.progressInterval)
            configuration.progressInterval = 10ms;
        service = std::make_unique<LLMService>(&settings, configuration);
        QObject::connect(service.get(), &LLMService::agentModelStateChanged,
                         [this](const State& state) { states.push_back(state); });
    }

    QFuture<void> download() { return service->startAgentModelDownload(); }
    // True means the future finished, which also happens after an error, a cancel or a refusal.
    // Tests have to look at the state to learn which it was.
    bool ranToEnd() { return waitFor(download()); }

    // A downloading state is a ready state with a progress value; ready() without one means the
    // model is in place. The isDownloading check therefore has to come before the optional is
    // dereferenced.
    std::vector<double> fractions() const {
        std::vector<double> list;
        for (const State& s : states)
            if (s.isDownloading())
                list.push_back(*s.progress);
        return list;
    }

    // Declared before the service, which holds a pointer to it, so that the settings are destroyed
    // after the service.
    settings::AppSettings settings;
    std::unique_ptr<LLMService> service;
    std::vector<State> states;
};

// The write size and interval stretch a transfer so a test can act in the middle of it. A 4 MiB
// body in 16 KiB pieces with 20 ms between them takes 256 writes, about five seconds.
HttpResponse served(const QByteArray& body, Framing framing, qsizetype writeSize = 32 * 1024,
                    std::chrono::milliseconds interval = 2ms) {
    HttpResponse r;
    r.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/octet-stream"));
    r.body = body;
    r.framing = framing;
    r.writeSize = writeSize;
    r.writeInterval = interval;
    return r;
}

// Counts the blocks open to unprivileged processes, in units of f_frsize. A failed call gives 0,
// which reads as a full disk and fails the comparisons that use it.
quint64 freeBytes(const QString& path) {
    struct statvfs disk {};
    return ::statvfs(QFile::encodeName(path).constData(), &disk) == 0 ? quint64(disk.f_bavail) * disk.f_frsize : 0;
}

// Decimal units with one digit and a dot, whatever the system locale: 10000000000000 bytes read
// "10.0 TB" and 34217729 bytes read "34.2 MB". The service's messages are compared with this text.
QString dataSize(quint64 bytes) {
    return QLocale::c().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
}

// A host that announces 10 TB and sends a little of it.
HttpResponse tenTerabytes() {
    HttpResponse r = served(modelBody(1024 * 1024), Framing::ContentLength);
    // This header has to stay the last one appended: the small-disk test puts another length in
    // its place through headers.last().
    r.headers.append(std::pair<QByteArray, QByteArray>("Content-Length", "10000000000000"));
    // The body stops after 512 KiB with the connection still open, so a client that waited for the
    // rest would end in a timeout instead of an answer about space.
    r.stallAfter = 512 * 1024;
    return r;
}

// A tmpfs of its own that the Models folder leads to, where this process may mount one.
class SmallModelsDisk {
  public:
    // Mounting needs a privilege many test environments lack. A refusal is kept as text and leaves
    // ready() false, so the test can skip with the system's reason.
    explicit SmallModelsDisk(const QByteArray& size) {
        const QByteArray options = "size=" + size + ",mode=0700";
        if (!m_mountPoint.isValid() || ::mount("tmpfs", QFile::encodeName(m_mountPoint.path()).constData(), "tmpfs",
                                               MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            m_why = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
        // A link cannot be made where a folder already stands, so the old Models folder goes
        // first. The parent folder is then made sure of, because the link needs somewhere to live.
        QDir(modelsDirectory()).removeRecursively();
        QDir().mkpath(platform::applicationSupportPath());
        m_linked = QFile::link(m_mountPoint.path(), link());
    }
    ~SmallModelsDisk() {
        QFile::remove(link()); // before any later test empties the folder through it
        // A lazy unmount succeeds even if something still holds a file open there. It runs before
        // the QTemporaryDir member is destroyed, which then finds an ordinary empty folder to
        // remove.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mountPoint.path()).constData(), MNT_DETACH);
    }

    bool ready() const { return m_mounted && m_linked; }
    bool setReadOnly(bool readOnly) {
        // A remount sets the flags anew, so nosuid and nodev are repeated or they would be
        // dropped. The kernel refuses to go read-only while a file there is open for writing,
        // hence the result that callers must check.
        return ::mount(nullptr, QFile::encodeName(m_mountPoint.path()).constData(), nullptr,
                       MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }
    QString why() const { return m_why; }
    QString path() const { return m_mountPoint.path(); }

  private:
    // absolutePath drops the trailing slash of modelsDirectory. With the slash, the path would
    // mean the folder behind the link and the link itself could not be made or removed.
    static QString link() { return QDir(modelsDirectory()).absolutePath(); }

    QTemporaryDir m_mountPoint;
    bool m_mounted = false;
    bool m_linked = false;
    QString m_why;
};

} // namespace

// The switch lies just above 16 GiB: 16.0 still gets the smaller file and 16.5 the larger, with no
// further step up to 24.5.
TEST(ModelCatalogue, MemoryChoosesTheModelFile) {
    struct Case {
        double gib;
        const char* file;
    };
    const Case cases[] = {
        {8.0, "Qwen3.5-9B-UD-IQ2_XXS.gguf"},  {16.0, "Qwen3.5-9B-UD-IQ2_XXS.gguf"},
        {16.5, "Qwen3.5-9B-UD-Q5_K_XL.gguf"}, {18.0, "Qwen3.5-9B-UD-Q5_K_XL.gguf"},
        {24.0, "Qwen3.5-9B-UD-Q5_K_XL.gguf"}, {24.5, "Qwen3.5-9B-UD-Q5_K_XL.gguf"},
    };
    HttpServer server;
    // One service serves all the cases, which shows that its path and URL follow the memory at
    // each call and are not fixed when it is built.
    Harness harness(server);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gib);
        ScopedMemoryGiB memory(c.gib);
        const QString file = QString::fromLatin1(c.file);
        EXPECT_EQ(fileName(currentAIModelType()), file);
        EXPECT_EQ(harness.service->agentModelFilePath(), modelsDirectory() + file);
        EXPECT_EQ(downloadURL(currentAIModelType()).toString(),
                  QStringLiteral("https://huggingface.co/unsloth/Qwen3.5-9B-GGUF/resolve/main/") + file);
        EXPECT_EQ(harness.service->agentModelDownloadURL().toString(),
                  server.url(QStringLiteral("/unsloth/Qwen3.5-9B-GGUF/resolve/main/") + file).toString());
    }
    // A host may carry a path of its own. Its /hf/ stays in front of the repository path, with a
    // single slash where they join.
    EXPECT_EQ(
        downloadURL(AIModelType::compact, QUrl(QStringLiteral("https://mirror.example/hf/"))).toString(),
        QStringLiteral("https://mirror.example/hf/unsloth/Qwen3.5-9B-GGUF/resolve/main/Qwen3.5-9B-UD-IQ2_XXS.gguf"));
}

TEST(LLMService, TheLaunchCheckFollowsTheFile) {
    HttpServer server;
    {
        // Saves a claim that the model was downloaded while no file exists. The check at
        // construction has to correct both the settings in memory and the saved ones.
        settings::AppSettings s;
        s.setAgentModelDownloaded(true);
        s.save();
    }
    {
        Harness absent(server);
        EXPECT_EQ(absent.service->agentModelState(), State::notDownloaded());
        EXPECT_FALSE(absent.settings.agentModelDownloaded());
        EXPECT_FALSE(savedAgentModelDownloaded());
    }
    // A service without settings is enough to ask for the path. The bytes written are no loadable
    // model, yet the state becomes ready, because this check goes by the file being there and not
    // by its contents.
    writeFile(LLMService(nullptr).agentModelFilePath(), ggufBody(64));
    Harness present(server);
    EXPECT_EQ(present.service->agentModelState(), State::ready());
    EXPECT_FALSE(present.settings.agentModelDownloaded()); // presence alone does not write the setting
}

TEST(LLMService, DownloadsIntoTheModelsFolderWithProgress) {
    const QByteArray body = modelBody(2 * 1024 * 1024 + 17);
    struct Case {
        const char* name;
        Framing framing;
        bool redirected;
        bool totalKnown;
    };
    const Case cases[] = {
        {"Content-Length", Framing::ContentLength, false, true},
        {"chunked", Framing::Chunked, false, false},
        {"until the connection closes", Framing::CloseDelimited, false, false},
        {"redirected", Framing::ContentLength, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(modelsDirectory()).removeRecursively();
        // The previous model goes, of the other size class too.
        const AIModelType other = otherAIModelType();
        // A file of the other size class has to be gone after the download. Its removal is checked
        // twice, by the folder's listing and by the log line.
        writeFile(modelsDirectory() + fileName(other), "old");
        HttpServer server;
        // In the redirected case the model's own path answers with a redirect and the bytes come
        // from /cdn/model, so that run makes two requests.
        server.route(c.redirected ? "/cdn/model" : modelPath(),
                     [&](const HttpRequest&) { return served(body, c.framing); });
        if (c.redirected)
            server.route(modelPath(), [&](const HttpRequest&) {
                return HttpResponse::redirect(server.url(QStringLiteral("/cdn/model")).toEncoded());
            });
        LogCapture log;
        Harness h(server);
        // Starts from false, so that the true found at the end, in memory and saved, can come from
        // nothing but the finished download.
        h.settings.setAgentModelDownloaded(false);
        ASSERT_TRUE(h.ranToEnd());

        ASSERT_FALSE(h.states.empty());
        // A start announces progress 0 before anything else, and the final state is ready without
        // a progress value.
        EXPECT_EQ(h.states.front(), State::ready(0.0));
        EXPECT_EQ(h.states.back(), State::ready());
        const std::vector<double> fractions = h.fractions();
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        ASSERT_FALSE(fractions.empty());
        // A fraction needs a total, which Content-Length gives. Chunked and close-delimited bodies
        // announce none, so their progress stays at exactly 0 until the model is in place.
        if (c.totalKnown) {
            EXPECT_LT(fractions.back(), 1.0) << "1 means a model in place, which only the end reports";
            EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0 && f < 1; }));
        } else {
            EXPECT_TRUE(std::all_of(fractions.begin(), fractions.end(), [](double f) { return f == 0.0; }));
        }
        // The model alone remains: the old file is gone, and so is the temporary name the bytes
        // were received under.
        EXPECT_EQ(modelsFolderEntries(), QStringList{fileName(currentAIModelType())});
        EXPECT_TRUE(readFile(h.service->agentModelFilePath()) == body);
        EXPECT_TRUE(h.settings.agentModelDownloaded());
        EXPECT_TRUE(savedAgentModelDownloaded());
        EXPECT_TRUE(log.contains(QStringLiteral("Removed existing file in models directory: ") + fileName(other),
                                 kLLMCategory));
        EXPECT_TRUE(log.contains(
            QStringLiteral("Agent model downloaded successfully. Ready for initialization on demand."), kLLMCategory));

        // With the model in place, a cancel has nothing to end and a start is refused.
        h.service->cancelAgentDownload();
        // A refused start still returns a future that finishes, so a caller waiting on it does not
        // hang.
        EXPECT_TRUE(waitFor(h.download()));
        EXPECT_EQ(h.service->agentModelState(), State::ready());
        EXPECT_FALSE(h.service->isAgentCancelled());
        EXPECT_TRUE(QFileInfo::exists(h.service->agentModelFilePath()));
        EXPECT_TRUE(log.contains(QStringLiteral("Cannot start agent model download, state: ready(progress: nil)"),
                                 kLLMCategory));
        // The refused start sent nothing, so the count is still that of the first download: one
        // request, or two with the redirect.
        EXPECT_EQ(server.requests().size(), c.redirected ? 2 : 1);
    }
}

TEST(LLMService, AnythingButAWholeModelEndsInErrorWithNothingLeft) {
    const QByteArray body = tinyGgufBytes();
    // The cases stop or cut the body at 64 KiB and at half its size. The model must be well above
    // that, or a stalled or cut body would have arrived whole.
    ASSERT_GT(body.size(), 256 * 1024);
    const qsizetype half = body.size() / 2;
    struct Case {
        const char* name;
        HttpResponse response;
        const char* error; // part of the state's text
    };
    HttpResponse notFound = HttpResponse::notFound();
    // The body begins with the right magic, so what must reject this answer is the status.
    HttpResponse serverError = served("GGUF but failing", Framing::ContentLength);
    serverError.status = 503;
    HttpResponse portal = HttpResponse::text("<html><body>Sign in to the network</body></html>", "text/html");
    HttpResponse empty = served({}, Framing::ContentLength);
    HttpResponse cut = served(body, Framing::ContentLength);
    cut.cutAfter = body.size() / 2;
    HttpResponse chunkedCut = served(body, Framing::Chunked);
    chunkedCut.cutAfter = body.size() / 2;
    HttpResponse stalled = served(body, Framing::ContentLength);
    // The connection stays open with no more bytes, so the error comes from the request timeout,
    // which this test shortens to 500 ms.
    stalled.stallAfter = 64 * 1024;
    // Short bodies a transport cannot tell from whole ones: only the file shows what is missing.
    HttpResponse unframedReset = served(body, Framing::CloseDelimited);
    unframedReset.cutAfter = half;
    HttpResponse unframedClosed = served(body.left(half), Framing::CloseDelimited);
    // Has the right magic but ends within the metadata, before the tensor list can be read. The
    // half-size bodies test the other kind of shortage, where tensor data is missing.
    HttpResponse unframedHeaderOnly = served(body.left(1024), Framing::CloseDelimited);
    // The header agrees with the bytes sent, so HTTP sees a complete transfer. What shows the loss
    // is that the file's own tensor list reaches past its end.
    HttpResponse shortLength = served(body.left(half), Framing::ContentLength);
    HttpResponse partial = served(body.left(half), Framing::ContentLength);
    // The range header is correct for the half it carries. The case is expected to fail on the
    // status 206, since a partial answer was not asked for.
    partial.status = 206;
    partial.headers.append(std::pair<QByteArray, QByteArray>(
        "Content-Range", "bytes 0-" + QByteArray::number(half - 1) + '/' + QByteArray::number(body.size())));
    const Case cases[] = {
        {"404", notFound, "404"},
        {"503 with a GGUF-looking body", serverError, "503"},
        {"a captive portal's page", portal, "not a GGUF model"},
        {"an empty body", empty, "not a GGUF model"},
        {"cut halfway with Content-Length", cut, ""},
        {"chunked and cut halfway", chunkedCut, ""},
        {"stalled", stalled, "The request timed out."},
        {"no length, reset halfway", unframedReset, "The download was incomplete"},
        {"no length, closed halfway", unframedClosed, "The download was incomplete"},
        {"no length, closed inside the header", unframedHeaderOnly, "The download was incomplete"},
        {"a Content-Length of half the file", shortLength, "The download was incomplete"},
        {"206 with half the file", partial, "206"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(modelsDirectory()).removeRecursively();
        HttpServer server;
        server.route(modelPath(), [&](const HttpRequest&) { return c.response; });
        LLMServiceConfiguration configuration;
        configuration.requestTimeout = 500ms;
        Harness h(server, configuration);
        // Set to true beforehand so that the later false proves a failed download clears the
        // setting.
        h.settings.setAgentModelDownloaded(true);
        ASSERT_TRUE(h.ranToEnd());
        const State state = h.service->agentModelState();
        EXPECT_EQ(state.kind, State::Kind::error) << state.toString().toStdString();
        EXPECT_TRUE(state.errorText.contains(QString::fromUtf8(c.error))) << state.errorText.toStdString();
        EXPECT_FALSE(state.errorText.isEmpty());
        EXPECT_TRUE(modelsFolderEntries().isEmpty()) << modelsFolderEntries().join(u' ').toStdString();
        EXPECT_FALSE(h.settings.agentModelDownloaded());

        // An error allows a new start; the whole file, unframed too, is the model.
        server.route(modelPath(), [&](const HttpRequest&) { return served(body, Framing::CloseDelimited); });
        // The same service is used again on purpose, to show that the error state does not block a
        // start. The close-delimited body also shows that a missing length is no fault when the
        // file is whole.
        ASSERT_TRUE(h.ranToEnd());
        EXPECT_EQ(h.service->agentModelState(), State::ready());
        EXPECT_TRUE(readFile(h.service->agentModelFilePath()) == body);
    }
}

TEST(LLMService, ADownloadRemovesOnlyItsOwnFilesFromALinkedModelsFolder) {
    QDir(modelsDirectory()).removeRecursively();
    QTemporaryDir shared; // a bigger disk's folder that Models leads to
    const QString link = QDir(modelsDirectory()).absolutePath();
    const QString outside = QDir(testHome()).filePath(QStringLiteral("kept-elsewhere.gguf"));
    // Declared after the temporary folder, so it runs first and the link is gone before the folder
    // it leads to.
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(link); // before any later test empties the folder through it
        QFile::remove(outside);
    });
    QDir().mkpath(platform::applicationSupportPath());
    ASSERT_TRUE(QFile::link(shared.path(), link));
    writeFile(outside, "a model kept on another disk");
    const QString model = fileName(currentAIModelType());
    const QString other = fileName(otherAIModelType());
    const QString partial = unfinishedDownloadName();
    const QString linked = unfinishedDownloadName(); // our kind of name, but a link the user made
    const QString lowerCase = QStringLiteral("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0.gguf"); // we never write those
    // The last two of these look almost like the service's own files: a catalogue name inside a
    // subfolder, and a UUID name in lower case. Removal has to go by the exact form of the name
    // and stay in the top folder.
    const QStringList users = {QStringLiteral("my-llama-70b.gguf"), QStringLiteral("other-project/notes.txt"),
                               QStringLiteral("other-project/") + other, lowerCase};
    for (const QString& file : users)
        writeFile(shared.filePath(file), "the user's");
    writeFile(shared.filePath(other), "the previous model");
    writeFile(shared.filePath(partial), "GGUF and no more");
    // The name fits the pattern of an unfinished download, but the entry is a symbolic link. Both
    // the link and the file it points to have to survive.
    ASSERT_TRUE(QFile::link(outside, shared.filePath(linked)));

    const QByteArray body = modelBody(64 * 1024);
    HttpServer server;
    server.route(modelPath(), [&](const HttpRequest&) { return served(body, Framing::ContentLength); });
    LogCapture log;
    Harness h(server);
    ASSERT_TRUE(h.ranToEnd());
    EXPECT_EQ(h.service->agentModelState(), State::ready());

    // The download must write through the link. Replacing it with a real folder would move the
    // model off the disk the user chose.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    for (const QString& file : users)
        EXPECT_EQ(readFile(shared.filePath(file)), "the user's") << file.toStdString();
    EXPECT_TRUE(QFileInfo(shared.filePath(linked)).isSymLink());
    EXPECT_EQ(readFile(outside), "a model kept on another disk");
    EXPECT_TRUE(readFile(shared.filePath(model)) == body);
    // The previous model and the partial file are missing from this list because they must be
    // gone. The subfolder appears once, as a single entry.
    QStringList expected = {QStringLiteral("my-llama-70b.gguf"), QStringLiteral("other-project"), lowerCase, linked,
                            model};
    // Both this sort and QDir::Name compare with case, so upper-case names come before lower-case
    // ones in both lists and they can be compared directly.
    expected.sort();
    const QStringList entries =
        QDir(shared.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(entries, expected) << entries.join(u' ').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Removed existing file in models directory: ") + other, kLLMCategory));
}

TEST(LLMService, TheStartRemovesPartialDownloadsLeftBehind) {
    QDir(modelsDirectory()).removeRecursively();
    const QString left[] = {modelsDirectory() + unfinishedDownloadName(), modelsDirectory() + unfinishedDownloadName()};
    for (const QString& path : left)
        writeFile(path, "GGUF, the first bytes of a model");
    const QString model = modelsDirectory() + fileName(currentAIModelType());
    // The model in place and the user's notes.gguf share the extension with the leftovers. The
    // clean-up has to tell them apart by name.
    writeFile(model, ggufBody(4096));
    writeFile(modelsDirectory() + QStringLiteral("notes.gguf"), "the user's");

    HttpServer server;
    LogCapture log;
    Harness h(server);
    // The test waits because the removal need not be done when the constructor returns.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::none_of(std::begin(left), std::end(left),
                                [](const QString& p) { return QFileInfo::exists(p); });
        },
        kDeadline));
    EXPECT_TRUE(log.contains(QStringLiteral("Removed partial agent model download at: ") + left[0], kLLMCategory));
    EXPECT_EQ(h.service->agentModelState(), State::ready());
    EXPECT_TRUE(readFile(model) == ggufBody(4096));
    EXPECT_EQ(readFile(modelsDirectory() + QStringLiteral("notes.gguf")), "the user's");

    // A download still being received is no leftover, though another service of this process starts meanwhile.
    ASSERT_TRUE(waitFor(h.service->deleteAgentModel()));
    const QByteArray body = modelBody(512 * 1024);
    server.route(modelPath(),
                 [&](const HttpRequest&) { return served(body, Framing::ContentLength, 16 * 1024, 10ms); });
    const QFuture<void> running = h.download();
    // A fraction above 0 means bytes have arrived, so the file under its temporary name exists
    // when the second service begins its clean-up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.fractions().empty() && h.fractions().back() > 0; }, kDeadline));
    { LLMService another(nullptr); } // its clean-up runs before it is gone
    // Had the second service taken the growing file for a leftover, this download could not end
    // ready with the whole body in place.
    ASSERT_TRUE(waitFor(running));
    EXPECT_EQ(h.service->agentModelState(), State::ready());
    EXPECT_TRUE(readFile(model) == body);
    QDir(modelsDirectory()).removeRecursively();
}

TEST(LLMService, ProgressIsThrottledToWhatAPersonCanSee) {
    QDir(modelsDirectory()).removeRecursively(); // no model file from an earlier test
    const QByteArray body = modelBody(8 * 1024 * 1024);
    HttpServer server;
    // Written in 4096-byte pieces without a pause, 8 MiB takes about 2048 writes, far more than
    // the states allowed below.
    server.route(modelPath(), [&](const HttpRequest&) { return served(body, Framing::ContentLength, 4096, 0ms); });
    LLMServiceConfiguration configuration;
    configuration.progressInterval = 200ms;
    Harness h(server, configuration);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(h.ranToEnd());
    const qint64 elapsed = timer.elapsed();
    // Thousands of network reads, a handful of states: one per interval at most, plus the start and the end.
    ASSERT_FALSE(h.fractions().empty());
    // The bound grows with the measured time, so a slow machine is allowed more states. A run of
    // 1000 ms may record 1000 / 200 + 3 = 8 downloading states; the final ready() is not among
    // them.
    EXPECT_LE(qint64(h.fractions().size()), elapsed / 200 + 3);
    EXPECT_EQ(h.states.back(), State::ready());
}

TEST(LLMService, CancelDuringTheTransferLeavesNoFile) {
    QDir(modelsDirectory()).removeRecursively(); // no model file from an earlier test
    HttpServer server;
    const QByteArray body = modelBody(4 * 1024 * 1024);
    server.route(modelPath(),
                 [&](const HttpRequest&) { return served(body, Framing::ContentLength, 16 * 1024, 20ms); });
    Harness h(server);
    h.settings.setAgentModelDownloaded(true);
    LogCapture log;
    const QFuture<void> running = h.download();
    // Waits until bytes have been received, so that the cancel meets a real partial file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.fractions().empty() && h.fractions().back() > 0; }, kDeadline));

    h.service->cancelAgentDownload();
    // Checked before any event is processed: the cancel itself sets the state, the flag and the
    // setting, without waiting for the worker to stop.
    EXPECT_EQ(h.service->agentModelState(), State::notDownloaded());
    EXPECT_TRUE(h.service->isAgentCancelled());
    EXPECT_FALSE(h.settings.agentModelDownloaded());
    ASSERT_TRUE(waitFor(running));
    // The partial file is already gone when the future finishes, so no further wait is needed
    // here.
    EXPECT_TRUE(modelsFolderEntries().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Cancelling agent model download"), kLLMCategory));
    // Matched up to the folder alone, since the file's name is a random UUID.
    EXPECT_TRUE(
        log.contains(QStringLiteral("Removed partial agent model download at: ") + modelsDirectory(), kLLMCategory));
    // Nothing after the cancel moves the state again.
    QTest::qWait(100);
    // The wait above lets late reports from the worker arrive. The last recorded state must still
    // be the cancel's.
    EXPECT_EQ(h.states.back(), State::notDownloaded());

    // The next start clears the flag and runs.
    server.route(modelPath(),
                 [&](const HttpRequest&) { return served(body, Framing::ContentLength, 256 * 1024, 0ms); });
    ASSERT_TRUE(h.ranToEnd());
    EXPECT_FALSE(h.service->isAgentCancelled());
    EXPECT_EQ(h.service->agentModelState(), State::ready());
}

TEST(LLMService, ACancelThatCrossesTheFinishedTransferRemovesItsFile) {
    QDir(modelsDirectory()).removeRecursively(); // no model file from an earlier test
    HttpServer server;
    const QByteArray body = modelBody(256 * 1024);
    server.route(modelPath(), [&](const HttpRequest&) { return served(body, Framing::ContentLength); });
    Harness h(server);
    const QFuture<void> running = h.download();
    // The main thread does not look at its events: the worker finishes and moves the file, and its report waits.
    const QString destination = h.service->agentModelFilePath();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadline);
    // Sleeps instead of using qWaitFor, which would run the event loop and deliver the worker's
    // report. The test needs that report still waiting when the file is already in place.
    while (!QFileInfo::exists(destination) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(QFileInfo::exists(destination));

    // At this moment the file is whole and under its final name, while the service on the main
    // thread still believes it is downloading.
    h.service->cancelAgentDownload();
    ASSERT_TRUE(waitFor(running));
    // The removal may come after the future has finished, so the folder is polled here and not
    // checked once as in the plain cancel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelsFolderEntries().isEmpty(); }, kDeadline));
    QTest::qWait(50);
    EXPECT_EQ(h.service->agentModelState(), State::notDownloaded());
    EXPECT_FALSE(h.settings.agentModelDownloaded());
    EXPECT_TRUE(modelsFolderEntries().isEmpty());
}

TEST(LLMService, ASecondStartWhileDownloadingIsRefused) {
    QDir(modelsDirectory()).removeRecursively(); // no model file from an earlier test
    HttpServer server;
    const QByteArray body = modelBody(2 * 1024 * 1024);
    server.route(modelPath(),
                 [&](const HttpRequest&) { return served(body, Framing::ContentLength, 16 * 1024, 20ms); });
    Harness h(server);
    LogCapture log;
    const QFuture<void> running = h.download();
    // The second future ends at once while the first keeps running, so the refusal leaves the
    // transfer in progress untouched.
    EXPECT_TRUE(waitFor(h.download()));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Cannot start agent model download, state: ready(progress: 0)"), kLLMCategory));
    EXPECT_FALSE(running.isFinished());
    h.service->cancelAgentDownload();
    ASSERT_TRUE(waitFor(running));
    // At most one, not exactly one: the cancel can come before the first request has reached the
    // server.
    EXPECT_LE(server.requests().size(), 1);
}

TEST(LLMService, AModelsFolderThatCannotBeMadeIsAnError) {
    QDir(modelsDirectory()).removeRecursively(); // no model file from an earlier test
    HttpServer server;
    // A plain file under the folder's name makes creating the folder fail with "File exists".
    writeFile(platform::applicationSupportPath() + QStringLiteral("Models"), "a file, not a folder");
    LogCapture log;
    Harness h(server);
    ASSERT_TRUE(h.ranToEnd());
    EXPECT_EQ(h.service->agentModelState(), State::error(QStringLiteral("Failed to create model directory ") +
                                                         modelsDirectory() + QStringLiteral(": File exists")));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to create model directory: File exists"), kLLMCategory));
    // The folder is made before the network is used, so a failure there costs no request.
    EXPECT_TRUE(server.requests().isEmpty());
    // Later tests share this data folder and could not create theirs while the file stands.
    QFile::remove(platform::applicationSupportPath() + QStringLiteral("Models"));
}

TEST(LLMService, DeleteRemovesTheFileAndRecordsIt) {
    struct Case {
        const char* name;
        int placed; // 0 nothing, 1 a model file, 2 a folder in its place (cannot be removed as a file)
        bool result;
        const char* line;
    };
    const Case cases[] = {
        {"present", 1, true, "Successfully deleted agent model file"},
        {"absent", 0, true, "Agent model file does not exist"},
        {"cannot be removed", 2, false, "Failed to delete agent model file: "},
    };
    HttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(modelsDirectory()).removeRecursively();
        const QString path = LLMService(nullptr).agentModelFilePath();
        if (c.placed == 1)
            writeFile(path, ggufBody(64));
        // Writing a file beneath the model's path makes that path a folder with something in it,
        // which cannot be removed as a file.
        if (c.placed == 2)
            writeFile(path + QStringLiteral("/inside"), "x");
        Harness h(server);
        h.settings.setAgentModelDownloaded(true);
        h.settings.save();
        LogCapture log;
        const QFuture<bool> deleted = h.service->deleteAgentModel();
        ASSERT_TRUE(waitFor(deleted));
        // An absent file counts as success, because what was asked for already holds. A path that
        // cannot be removed gives false.
        EXPECT_EQ(deleted.result(), c.result);
        // The state and the saved setting say "not downloaded" in all three cases, even when
        // something still stands at the path.
        EXPECT_EQ(h.service->agentModelState(), State::notDownloaded());
        EXPECT_FALSE(savedAgentModelDownloaded());
        EXPECT_EQ(QFileInfo::exists(path), c.placed == 2);
        EXPECT_TRUE(log.contains(QStringLiteral("Deleting downloaded agent model from: ") + path, kLLMCategory));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.line), kLLMCategory));
    }
}

TEST(LLMService, TheSharedServiceRecordsInTheNotchModelsSettings) {
    LLMService& shared = LLMService::shared();
    EXPECT_EQ(&shared, &LLMService::shared());
    // Another test of the program may have made it while a model file lay in place: look again without one.
    QDir(modelsDirectory()).removeRecursively();
    shared.checkAgentModelExistence();
    EXPECT_EQ(shared.agentModelState(), State::notDownloaded());
    // This service is built by the program and not by the test, so its settings are those of the
    // notch model. The next line shows that the change reached the saved file too.
    EXPECT_FALSE(notch::notchModel().appSettings()->agentModelDownloaded());
    EXPECT_FALSE(savedAgentModelDownloaded());
}

TEST(LLMService, AFileThatDoesNotLoadIsToldAndDownloadedAgain) {
    QDir(modelsDirectory()).removeRecursively();
    const QByteArray body = modelBody(4096);
    HttpServer server;
    // The response is captured by value because callers pass temporaries, which are gone by the
    // time the server answers.
    const auto answer = [&](const HttpResponse& response) {
        server.route(modelPath(), [response](const HttpRequest&) { return response; });
    };
    answer(served(body, Framing::ContentLength));
    Harness h(server);
    const QString path = h.service->agentModelFilePath();
    // What a host's error page leaves when the status is not looked at.
    const QByteArray errorPage = "<!DOCTYPE html><html><body>Not Found</body></html>";
    writeFile(path, errorPage);
    // The file was written after the service had made its launch check, so the check has to run
    // again for the state to become usable.
    h.service->checkAgentModelExistence();
    h.settings.setAgentModelDownloaded(true);
    ASSERT_TRUE(h.service->agentModelState().isUsable());

    // The assistant opens it on a worker thread, as a run does.
    const auto open = [&](const QString& file) {
        SessionParameters parameters;
        parameters.modelPath = file.toStdString();
        parameters.contextSize = 256;
        return std::async(
                   std::launch::async,
                   [parameters] { return LlamaChatSession::create(parameters, LlamaSessionOptions{}) != nullptr; })
            .get();
    };
    EXPECT_FALSE(open(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.service->agentModelLoadError().isEmpty(); }, kDeadline));
    // llama.cpp's own reason, without the name of the function that logged it.
    EXPECT_TRUE(h.service->agentModelLoadError().startsWith(QStringLiteral("invalid magic characters")))
        << h.service->agentModelLoadError().toStdString();
    // Another file's failure says nothing about this one.
    EXPECT_FALSE(open(path + QStringLiteral(".other")));
    QCoreApplication::processEvents(); // its report was posted before the worker ended
    EXPECT_TRUE(h.service->agentModelLoadError().contains(QStringLiteral("magic")));

    // Downloading again leaves it in place until a whole, checked file replaces it: a transfer cut short, or a
    // model that does not load either, ends with the file as it was.
    TinyGgufOptions aborting;
    // This model loads but aborts in its first decode, so it passes a check of the file's
    // structure and fails when it is run.
    aborting.metadata = {{"llama.attention.layer_norm_rms_epsilon", -1.0f}};
    HttpResponse cut = served(body, Framing::ContentLength);
    cut.cutAfter = body.size() / 2;
    for (const HttpResponse& failing : {cut, served(tinyGgufBytes(aborting), Framing::ContentLength)}) {
        answer(failing);
        // An ordinary start would be refused with a file in place; this call goes ahead. The old
        // file is read straight afterwards to show that starting does not remove it.
        const QFuture<void> again = h.service->redownloadAgentModel();
        EXPECT_TRUE(readFile(path) == errorPage);
        ASSERT_TRUE(waitFor(again));
        EXPECT_EQ(h.service->agentModelState().kind, State::Kind::error);
        EXPECT_TRUE(readFile(path) == errorPage);
        // The failed replacement leaves nothing behind, so the old file is again the only entry.
        EXPECT_EQ(modelsFolderEntries(), QStringList{QFileInfo(path).fileName()});
        // Stays true although the download failed, unlike a failed first download, because a file
        // is still there.
        EXPECT_TRUE(h.settings.agentModelDownloaded());
        // As at the next start: present, and refused again when opened.
        h.service->checkAgentModelExistence();
        EXPECT_FALSE(answersFirstMessage(path));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !h.service->agentModelLoadError().isEmpty(); }, kDeadline));
    }

    // A whole model replaces it.
    answer(served(body, Framing::ContentLength));
    ASSERT_TRUE(waitFor(h.service->redownloadAgentModel()));
    EXPECT_EQ(h.service->agentModelState(), State::ready());
    // The recorded reason belonged to the replaced file and must not outlive it.
    EXPECT_TRUE(h.service->agentModelLoadError().isEmpty());
    EXPECT_TRUE(h.settings.agentModelDownloaded());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);

    // A file that loads clears what an earlier failure said.
    writeFile(path, "GGUF but no more");
    EXPECT_FALSE(open(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.service->agentModelLoadError().isEmpty(); }, kDeadline));
    // Writes a loadable model straight to the path, without the service. The recorded reason goes
    // away because the next open succeeds.
    ASSERT_TRUE(writeTinyGguf(path));
    EXPECT_TRUE(open(path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.service->agentModelLoadError().isEmpty(); }, kDeadline));
    QDir(modelsDirectory()).removeRecursively();
}

TEST(LLMService, ACraftedModelIsRefusedWithItsReasonOrAnswersNeverEndingTheApplication) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<GgufValue> metadata; // over the model's, its tensors unchanged
        // Only the beginning is compared, since the rest of an assertion's text can differ. Zero
        // and a thousand layers are both refused by the same assertion.
        const char* refusal;             // the start of the reason; none: the model answers
    };
    const Case cases[] = {
        {"the model as written", {}, nullptr},
        {"no layers", {{"llama.block_count", 0u}}, "llama.cpp aborted on it: GGML_ASSERT(hparams.n_layer_all > 0"},
        {"a thousand layers",
         {{"llama.block_count", 1000u}},
         "llama.cpp aborted on it: GGML_ASSERT(hparams.n_layer_all > 0"},
        // Loaded by llama.cpp, then fatal in the first reply: in its first decode, or while it tokenizes.
        {"norm epsilon -1",
         {{"llama.attention.layer_norm_rms_epsilon", -1.0f}},
         "llama.cpp aborted on it: GGML_ASSERT(eps >= 0.0f) failed"},
        {"norm epsilon NaN",
         {{"llama.attention.layer_norm_rms_epsilon", nan}},
         "llama.cpp aborted on it: GGML_ASSERT(eps >= 0.0f) failed"},
        {"a SentencePiece tokenizer over the byte vocabulary",
         {{"tokenizer.ggml.model", "llama"}},
         "llama.cpp failed on it: "},
        {"an RWKV tokenizer over the byte vocabulary", {{"tokenizer.ggml.model", "rwkv"}}, "llama.cpp failed on it: "},
    };
    // Each model takes two routes: downloaded, where a refused file is removed, and already in the
    // folder, where it is kept and the refusal is reported when it is opened.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyGgufOptions options;
        options.metadata = c.metadata;
        const QByteArray body = tinyGgufBytes(options);
        ASSERT_FALSE(body.isEmpty());
        HttpServer server;
        server.route(modelPath(), [&](const HttpRequest&) { return served(body, Framing::ContentLength); });

        // Downloaded: announced only once the check in a child process has run it as a session would.
        QDir(modelsDirectory()).removeRecursively();
        LogCapture log;
        Harness h(server);
        const QString path = h.service->agentModelFilePath();
        ASSERT_TRUE(h.ranToEnd());
        const State state = h.service->agentModelState();
        const QString refusal = QString::fromUtf8(c.refusal);
        if (!c.refusal) {
            EXPECT_EQ(state, State::ready());
            // The download's check stands for the file: replies open it without another child.
            EXPECT_TRUE(answersFirstMessage(path));
            EXPECT_TRUE(answersFirstMessage(path));
            // Two replies and the download together start one check, so the result from the
            // download is remembered for that file.
            EXPECT_EQ(modelChecksStarted(log), 1);
        } else {
            EXPECT_EQ(state.kind, State::Kind::error);
            EXPECT_TRUE(state.errorText.startsWith(QStringLiteral("The model file cannot be loaded: ") + refusal))
                << state.errorText.toStdString();
            // Looks through the recorded states, not just the last, so a model announced as ready
            // and withdrawn a moment later would be caught.
            EXPECT_TRUE(std::none_of(h.states.begin(), h.states.end(), [](const State& s) { return s.isUsable(); }));
            EXPECT_TRUE(modelsFolderEntries().isEmpty()) << modelsFolderEntries().join(u' ').toStdString();
            EXPECT_FALSE(h.settings.agentModelDownloaded());
        }

        // Already in the folder: never loaded here; it stays, and the reason is told.
        QDir(modelsDirectory()).removeRecursively();
        writeFile(path, body);
        Harness present(server);
        // Usable at first even for a model that will be refused, because presence alone decides
        // this state. The refusal comes with the first message.
        ASSERT_TRUE(present.service->agentModelState().isUsable());
        EXPECT_EQ(answersFirstMessage(path), !c.refusal);
        EXPECT_TRUE(readFile(path) == body);
        if (c.refusal) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !present.service->agentModelLoadError().isEmpty(); }, kDeadline));
            // Here the reason stands alone; the "cannot be loaded" words before it belong to a
            // failed download's error.
            EXPECT_TRUE(present.service->agentModelLoadError().startsWith(refusal))
                << present.service->agentModelLoadError().toStdString();
        }
    }
    QDir(modelsDirectory()).removeRecursively();
}

TEST(LLMService, AFileSwappedUnderTheSameNameSizeAndTimeIsCheckedAgain) {
    QDir(modelsDirectory()).removeRecursively();
    const QByteArray good = tinyGgufBytes();
    TinyGgufOptions aborting;
    aborting.metadata = {{"llama.attention.layer_norm_rms_epsilon", -1.0f}};
    const QByteArray bad = tinyGgufBytes(aborting);
    // The swap is meant to leave the size unchanged. If the sizes differed, the size alone would
    // give the change away and the test would show nothing.
    ASSERT_EQ(bad.size(), good.size());
    HttpServer server;
    server.route(modelPath(), [&](const HttpRequest&) { return served(good, Framing::ContentLength); });
    LogCapture log;
    Harness h(server);
    ASSERT_TRUE(h.ranToEnd());
    const QString path = h.service->agentModelFilePath();
    ASSERT_TRUE(answersFirstMessage(path));

    // Copied over it in place, its modification time restored: same inode, size and time.
    ASSERT_TRUE(overwriteKeepingItsTime(path, bad));
    // The remembered check was for the earlier contents. Name, size and modification time all
    // match, so the service has to notice the change by something else.
    EXPECT_FALSE(answersFirstMessage(path));
    // One check from the download and one for the swapped contents. The first reply, before the
    // swap, added none.
    EXPECT_EQ(modelChecksStarted(log), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.service->agentModelLoadError().isEmpty(); }, kDeadline));
    EXPECT_EQ(h.service->agentModelLoadError(),
              QStringLiteral("llama.cpp aborted on it: GGML_ASSERT(eps >= 0.0f) failed"));
    QDir(modelsDirectory()).removeRecursively();
}

TEST(LLMService, AModelWhoseCheckCannotRunIsKeptAndNeverOpened) {
    QTemporaryDir programs;
    // Nothing is written under this name, so the path is valid but the program does not exist.
    const QString missing = programs.filePath(QStringLiteral("orvanta-model-check"));
    struct Case {
        const char* name;
        QString program;
        const char* why; // the start of what the service says keeps the check from running
    };
    const Case cases[] = {
        {"no check program", missing, "its check program "},
        {"a check program that may not run", writeCheckStandIn(programs.path(), QStringLiteral("x"), "exit 0", false),
         "its check program "},
        {"a check that hangs", writeCheckStandIn(programs.path(), QStringLiteral("hangs"), "exec sleep 60"),
         "the check did not finish within 1 s"},
        {"a check killed by a signal", writeCheckStandIn(programs.path(), QStringLiteral("killed"), "kill -KILL $$"),
         "the check was ended from outside (signal 9"},
    };
    const QByteArray body = tinyGgufBytes();
    HttpServer server;
    server.route(modelPath(), [&](const HttpRequest&) { return served(body, Framing::ContentLength); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One second is ample for the scripts that end at once and keeps the hanging one from
        // holding up the run. The same limit appears in the expected text.
        ScopedModelCheck check(c.program, 1s);
        const QString why = QString::fromUtf8(c.why);
        // Two kinds of trouble are kept apart: a check error means the file could not be judged, a
        // load error means it was judged bad. Here the first must be set and the second empty,
        // with the bytes unchanged.
        const auto expectKept = [&](LLMService& service) {
            EXPECT_EQ(service.agentModelState(), State::ready());
            EXPECT_TRUE(service.agentModelCheckError().startsWith(why)) << service.agentModelCheckError().toStdString();
            EXPECT_TRUE(service.agentModelCheckError().endsWith(QStringLiteral("the model file is kept.")));
            EXPECT_TRUE(service.agentModelLoadError().isEmpty()) << "the file is not at fault";
            EXPECT_TRUE(readFile(service.agentModelFilePath()) == body);
        };

        // A whole download stays, and says why it cannot be used yet.
        QDir(modelsDirectory()).removeRecursively();
        Harness h(server);
        ASSERT_TRUE(h.ranToEnd());
        expectKept(*h.service);
        EXPECT_TRUE(h.settings.agentModelDownloaded());
        // Never loaded unchecked: no session, and the same words.
        EXPECT_FALSE(answersFirstMessage(h.service->agentModelFilePath()));
        QCoreApplication::processEvents();
        expectKept(*h.service);
        // Nothing offers to fetch it again, and nothing removes it.
        const qsizetype asked = server.requests().size();
        EXPECT_TRUE(waitFor(h.service->redownloadAgentModel()));
        expectKept(*h.service);
        // The redownload finished without a request. Another copy would meet the same check that
        // cannot run, so nothing is gained by fetching it.
        EXPECT_EQ(server.requests().size(), asked);

        // A model already in place at the start: the same.
        Harness next(server);
        EXPECT_FALSE(answersFirstMessage(next.service->agentModelFilePath()));
        // A service that finds the file at the start has no check error yet; it appears after the
        // first attempt to open the model.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !next.service->agentModelCheckError().isEmpty(); }, kDeadline));
        expectKept(*next.service);
    }
    QDir(modelsDirectory()).removeRecursively();
}

TEST(LLMService, ADownloadThatCannotFitIsRefusedBeforeItStarts) {
    QDir(modelsDirectory()).removeRecursively();
    HttpServer server;
    server.route(modelPath(), [&](const HttpRequest&) { return tenTerabytes(); });
    LLMServiceConfiguration configuration;
    configuration.requestTimeout = 2s; // what a download that waits for the rest would end with
    Harness h(server, configuration);
    ASSERT_TRUE(h.ranToEnd());
    const State state = h.service->agentModelState();
    EXPECT_EQ(state.kind, State::Kind::error);
    // The sum is 10.0001 TB, which one decimal rounds to 10.0, so both figures read the same. The
    // free space differs between machines, so the text is compared by its start and its end.
    EXPECT_TRUE(state.errorText.startsWith(QStringLiteral(
        "There is not enough free space for the model: it needs 10.0 TB (10.0 TB for the file and 100.0 MB to "
        "spare) and ")))
        << state.errorText.toStdString();
    EXPECT_TRUE(state.errorText.endsWith(QStringLiteral(" is free in ") + modelsDirectory()))
        << state.errorText.toStdString();
    EXPECT_TRUE(modelsFolderEntries().isEmpty()) << modelsFolderEntries().join(u' ').toStdString();
}

TEST(LLMService, OnASmallDiskADownloadNamesTheSpaceAndTheCause) {
    // The disk holds 134217728 bytes. With 100000000 to be kept free, about 34 MB remain for a
    // model.
    SmallModelsDisk disk("128m");
    if (!disk.ready())
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why().toStdString();
    // Measured while the disk is empty. Each case must bring it back to exactly this figure, which
    // shows that no hidden or deleted but still open file keeps space.
    const quint64 free = freeBytes(disk.path());
    constexpr quint64 spare = 100 * 1000 * 1000;
    // Starts with the magic and repeats without end in chunks, so no length warns of the shortage
    // and the space must be watched while writing.
    HttpResponse unannounced = served("GGUF" + QByteArray(64 * 1024 - 4, 'x'), Framing::Chunked);
    unannounced.endless = true;
    // Fits when it starts; something else fills the disk while it arrives.
    const HttpResponse fits = served(modelBody(8 * 1024 * 1024), Framing::ContentLength, 64 * 1024, 20ms);
    // One byte more than the disk holds beside the space kept free.
    HttpResponse aByteTooMany = tenTerabytes();
    // With all 134217728 bytes free this is 34217729. Adding the 100 MB to spare gives free + 1,
    // the smallest need that must be refused.
    const quint64 tooMany = free - spare + 1;
    aByteTooMany.headers.last().second = QByteArray::number(tooMany);
    struct Case {
        const char* name;
        HttpResponse response;
        bool fillDiskMidway;
        QString error; // the whole text, or its start when `errorEnd` is given
        QString errorEnd = {};
        bool readOnly = false;
    };
    const QString shortage =
        QStringLiteral("There is not enough free space for the model: it needs %1 (%2 for the file "
                       "and 100.0 MB to spare) and %3 is free in %4");
    const QString marginStart = QStringLiteral("There is not enough free space for the model: after ");
    const QString marginEnd =
        QStringLiteral(" is free in ") + modelsDirectory() + QStringLiteral(", and 100.0 MB must stay free");
    const Case cases[] = {
        {"10 TB announced", tenTerabytes(), false,
         shortage.arg(QStringLiteral("10.0 TB"), QStringLiteral("10.0 TB"), dataSize(free), modelsDirectory())},
        {"a byte more than fits announced", aByteTooMany, false,
         shortage.arg(dataSize(free + 1), dataSize(tooMany), dataSize(free), modelsDirectory())},
        {"no length, more than the disk holds", unannounced, false, marginStart, marginEnd},
        {"the disk fills meanwhile", fits, true, marginStart, marginEnd},
        {"a read-only disk",
         fits,
         false,
         QStringLiteral("The disk is read-only: the model could not be written to ") + modelsDirectory(),
         {},
         true},
    };
    const QString filler = QDir(disk.path()).filePath(QStringLiteral("another program's file"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server;
        server.route(modelPath(), [&](const HttpRequest&) { return c.response; });
        LLMServiceConfiguration configuration;
        configuration.requestTimeout = 2s;
        Harness h(server, configuration);
        // Done after the service exists and with the Models folder already in place, so the
        // failure comes from writing the file and not from making the folder.
        if (c.readOnly) {
            ASSERT_TRUE(disk.setReadOnly(true));
        }
        const QFuture<void> running = h.download();
        if (c.fillDiskMidway) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !h.fractions().empty() && h.fractions().back() > 0; }, kDeadline));
            QFile file(filler);
            // Unbuffered, so each write's result tells what the disk took. The loop ends at the
            // first short or failed write, when the disk is full.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(1024 * 1024, 'f');
            while (file.write(block) == block.size()) {
            }
        }
        // The space kept free holds while the model is written, whatever its length.
        quint64 lowest = free;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Sampled while the download runs. The case where the filler takes the space is
                // left out, because there it is not the download that uses up the reserve.
                if (!c.fillDiskMidway)
                    lowest = std::min(lowest, freeBytes(disk.path()));
                return running.isFinished();
            },
            kDeadline));
        EXPECT_GE(lowest, spare);
        if (c.readOnly) {
            ASSERT_TRUE(disk.setReadOnly(false));
        }
        // The filler lies in the folder the Models link leads to, so it has to go before the
        // folder is expected to be empty. The disk must be writable again by then.
        QFile::remove(filler);
        const State state = h.service->agentModelState();
        ASSERT_EQ(state.kind, State::Kind::error) << state.toString().toStdString();
        if (c.errorEnd.isEmpty()) {
            EXPECT_EQ(state.errorText, c.error);
        } else {
            EXPECT_TRUE(state.errorText.startsWith(c.error) && state.errorText.endsWith(c.errorEnd))
                << state.errorText.toStdString();
        }
        EXPECT_TRUE(modelsFolderEntries().isEmpty()) << modelsFolderEntries().join(u' ').toStdString();
        EXPECT_EQ(freeBytes(disk.path()), free);
    }

    // A read-only disk where the Models folder is still to be made: the cause, as for the writes.
    ASSERT_TRUE(disk.setReadOnly(true));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // Moves the application's data folder onto the read-only disk, where no Models folder exists
    // yet, so the failure comes from making the folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(disk.path()));
    {
        // Runs after the server and the harness of this block are gone. The variable has to be
        // back before SmallModelsDisk is destroyed, since that works out the link's path from it.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_DATA_HOME", dataHome);
            disk.setReadOnly(false);
        });
        HttpServer server;
        Harness h(server);
        ASSERT_TRUE(h.ranToEnd());
        EXPECT_EQ(h.service->agentModelState(),
                  State::error(QStringLiteral("Failed to create model directory ") + modelsDirectory() +
                               QStringLiteral(": The disk is read-only")));
        // Confirms that the changed variable took effect; otherwise the error above could be about
        // another folder.
        EXPECT_TRUE(modelsDirectory().startsWith(disk.path()));
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

TEST(LLMService, AFileSizeLimitFailsTheDownloadWithoutEndingTheApplication) {
    QDir(modelsDirectory()).removeRecursively();
    const QByteArray body = modelBody(4 * 1024 * 1024);
    HttpServer server;
    server.route(modelPath(), [&](const HttpRequest&) { return served(body, Framing::ContentLength); });
    Harness h(server);
    // ulimit -f 2048: a write past 2 MiB would raise SIGXFSZ, which ends a process by default.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // 2097152 bytes, half of the 4 MiB model. Only the soft limit is lowered: with the hard one
    // untouched, an unprivileged process may raise it back.
    limited.rlim_cur = 2048 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and asserted later. An ASSERT here would leave the test before the limit
    // is restored, and the limit holds for the whole process, later tests included.
    const bool ended = h.ranToEnd();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_TRUE(ended);
    // Reaching this line already shows that the signal did not end the process. The write's
    // failure has to come back as an ordinary error that names the limit.
    EXPECT_EQ(h.service->agentModelState(),
              State::error(QStringLiteral("The model file is too large for this system's file size limit: the model "
                                          "could not be written to ") +
                           modelsDirectory()));
    EXPECT_TRUE(modelsFolderEntries().isEmpty()) << modelsFolderEntries().join(u' ').toStdString();
}
