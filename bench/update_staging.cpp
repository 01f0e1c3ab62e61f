// What installing an update costs: checking the archive's signature against reading it, unpacking it against
// bsdtar, swapping a 2,000-file folder with the install script against copying it and against swapping a
// two-file folder, the longest the main thread is held up while a check downloads and stages a release from
// a loopback server, staging a release of this build's own programs against unpacking it alone, and the
// launcher's start among folders another account planted beside the installed one against its start among none.
// ORVANTA_BENCH_UPDATE_MB sets the archive size (default 100), ORVANTA_BENCH_PLANTED the planted folders (1000).
#include "support/BenchSupport.h"
#include "support/HttpServer.h"
#include "support/ReleaseArchive.h"
#include "updates/AppUpdater.h"
#include "updates/ArchiveExtractor.h"
#include "updates/ArchiveSignature.h"
#include "updates/InstallManifest.h"
#include "updates/InstallScript.h"
#include "updates/UpdateStaging.h"
#include "updates/install/Journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace orvanta;

namespace {

// Times every event the main thread handles (notify() runs for every thread's events).
class TimingApplication : public QCoreApplication {
  public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const bool result = QCoreApplication::notify(receiver, event);
        if (measuring)
            longest = std::max(longest, timer.nsecsElapsed());
        return result;
    }
    bool measuring = false;
    qint64 longest = 0; // nanoseconds
};

// Text-like content that compresses about as well as a program's files: words from a small vocabulary.
QByteArray filler(qsizetype size, QRandomGenerator& random) {
    static const char* const words[] = {"orvanta", "notch", "terminal", "0x7f3a", "llama", "ggml", "update", "\n",
                                        "  ",      "{}",    "return",   "static", "const", "qt6",  "\t",     "9c1e"};
    QByteArray out;
    out.reserve(size + 16);
    while (out.size() < size) {
        out += words[random.bounded(int(std::size(words)))];
        out += char('a' + random.bounded(26));
        if (random.bounded(8) == 0) {
            const quint64 noise = random.generate64();
            out += QByteArray(reinterpret_cast<const char*>(&noise), sizeof noise);
        }
    }
    out.truncate(size);
    return out;
}

volatile unsigned long readSink = 0;

// A plain read of the whole file in 1 MiB blocks.
void readFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        readSink = readSink + static_cast<unsigned char>(buffer[size_t(n) - 1]);
    ::close(fd);
}

using orvanta::test::bestMs;

void fail(const char* what) {
    std::fprintf(stderr, "update_staging: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    TimingApplication app(argc, argv);
    const int megabytes = qEnvironmentVariableIsSet("ORVANTA_BENCH_UPDATE_MB")
                              ? std::max(1, qEnvironmentVariableIntValue("ORVANTA_BENCH_UPDATE_MB"))
                              : 100;
    QTemporaryDir dir;
    const QString root = dir.path();
    QRandomGenerator random(24);
    // The install script's helper, built one folder up.
    const QString exchangeTool = QCoreApplication::applicationDirPath() + QStringLiteral("/../orvanta-exchange");

    // A release of many 512 KiB files plus the launcher and VERSION; the files compress to about half.
    QList<test::ArchiveEntry> parts;
    const qsizetype fileSize = 512 * 1024;
    for (qsizetype total = 0, i = 0; total < qsizetype(megabytes) * 1024 * 1024 * 2; total += fileSize, ++i)
        parts.append(test::ArchiveEntry::file("Orvanta/lib/part" + QByteArray::number(i) + ".so",
                                              filler(fileSize, random), 0755));
    const QList<test::ArchiveEntry> entries = test::releaseEntries(QStringLiteral("2.0.0"), parts);
    const QString zip = root + QStringLiteral("/Orvanta-2.0.0.zip");
    if (!test::writeZip(zip, entries))
        fail("cannot write the archive");
    const test::SigningKey key = test::SigningKey::generate();
    const QByteArray signature = key.signFile(zip);
    std::printf("archive_mb %.1f MB\n", double(QFileInfo(zip).size()) / (1024 * 1024));

    readFile(zip); // both read from the page cache
    const double read = bestMs(3, [&] { readFile(zip); });
    const double verify = bestMs(3, [&] {
        if (!updates::verifyArchiveSignature(zip, signature, key.publicKey).isEmpty())
            fail("the signature does not verify");
    });
    // Ed25519 hashes the whole message with SHA-512 once: that hash is what verifying costs.
    const double hash = bestMs(3, [&] {
        QFile file(zip);
        file.open(QIODevice::ReadOnly);
        const uchar* bytes = file.map(0, file.size());
        unsigned char digest[crypto_hash_sha512_BYTES];
        crypto_hash_sha512(digest, bytes, quint64(file.size()));
        file.unmap(const_cast<uchar*>(bytes));
    });
    std::printf("read_ms %.1f ms\n", read);
    std::printf("verify_ms %.1f ms\n", verify);
    std::printf("sha512_ms %.1f ms\n", hash);
    std::printf("verify_vs_read_ratio %.2f x\n", verify / read);
    std::printf("verify_vs_sha512_ratio %.2f x\n", verify / hash);

    int run = 0;
    const auto freshFolder = [&] {
        const QString folder = root + QStringLiteral("/unpack%1").arg(run++);
        QDir().mkpath(folder);
        return QFileInfo(folder).canonicalFilePath();
    };
    // Unpacking `archive` into a fresh folder, the best of `rounds`.
    const auto unpackMs = [&](const QString& archive, int rounds) {
        return bestMs(rounds, [&] {
            const QString folder = freshFolder();
            if (!updates::extractArchive(archive, folder, QStringLiteral("Orvanta"), {1000000, qint64(1) << 40})
                     .error.isEmpty())
                fail("unpacking failed");
            QDir(folder).removeRecursively();
        });
    };
    const double ours = unpackMs(zip, 2);
    const double bsdtar = bestMs(2, [&] {
        const QString folder = freshFolder();
        if (QProcess::execute(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), zip, QStringLiteral("-C"), folder}) !=
            0)
            fail("bsdtar failed");
        QDir(folder).removeRecursively();
    });
    std::printf("extract_s %.3f s\n", ours / 1000);
    std::printf("bsdtar_extract_s %.3f s\n", bsdtar / 1000);
    std::printf("extract_vs_bsdtar_ratio %.2f x\n", ours / bsdtar);

    // The swap: the time from the script's start to the new copy running (the manifest check and one exchange),
    // against copying the folder once, and against the same swap of a folder of two files (what starting the
    // script's processes costs). The old copy's deletion follows the new copy's report. Each run on fresh
    // folders, the best of three.
    {
        struct Swap {
            double swap = 1e300, total = 1e300, copy = 1e300;
        };
        int round = 0;
        const auto measure = [&](int files) {
            Swap best;
            for (int i = 0; i < 3; ++i) {
                const QString base = root + QStringLiteral("/swap%1").arg(++round);
                const QString target = base + QStringLiteral("/Orvanta");
                const QString staging = base + QStringLiteral("/.Orvanta.update-0A1B2C3D-0000-4000-8000-00000000CAFE");
                const QString staged = staging + QStringLiteral("/Orvanta");
                QString error;
                const QString work = updates::makeWorkFolder(QDir::tempPath(), &error);
                QFile lock(staging + QStringLiteral("/lock"));
                if (work.isEmpty() || !test::writeInstalledFolder(target, QStringLiteral("1.0.0"), files) ||
                    !test::writeInstalledFolder(staged, QStringLiteral("2.0.0"), files) ||
                    !QFile::setPermissions(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
                    !lock.open(QIODevice::WriteOnly) ||
                    !QFile::copy(exchangeTool, staging + QStringLiteral("/exchange")) ||
                    !updates::install::StagingFolder::at(updates::nativePath(staging))
                         ->recordWorkFolder(updates::nativePath(work)) ||
                    !updates::writeInstallScript(work + QStringLiteral("/update.sh")).isEmpty())
                    fail("cannot prepare the swap");
                QElapsedTimer timer;
                timer.start();
                QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), target, base + QStringLiteral("/copy")});
                best.copy = std::min(best.copy, double(timer.nsecsElapsed()) / 1e6);

                const QString launched = base + QStringLiteral("/launched");
                timer.restart();
                QProcess script;
                // No process to wait for: the figure is the swap itself.
                script.start(QStringLiteral("/bin/sh"),
                             updates::installScriptArguments(work + QStringLiteral("/update.sh"), 2147483000, staged,
                                                             target, work));
                while (!QFile::exists(launched) && timer.elapsed() < 30000)
                    QThread::usleep(200);
                best.swap = std::min(best.swap, double(timer.nsecsElapsed()) / 1e6);
                script.waitForFinished(30000);
                best.total = std::min(best.total, double(timer.nsecsElapsed()) / 1e6);
                if (script.exitCode() != 0)
                    fail("the install script failed");
            }
            return best;
        };
        const Swap large = measure(2000);
        const Swap small = measure(0);
        std::printf("swap_ms %.1f ms\n", large.swap);
        std::printf("swap_total_ms %.1f ms\n", large.total);
        std::printf("copy_ms %.1f ms\n", large.copy);
        std::printf("swap_vs_copy_ratio %.2f x\n", large.swap / large.copy);
        std::printf("swap_two_files_ms %.1f ms\n", small.swap);
        std::printf("swap_vs_two_files_ratio %.2f x\n", large.swap / small.swap);
    }

    // A whole check from a loopback server: the main thread only applies the flags.
    {
        QFile file(zip);
        file.open(QIODevice::ReadOnly);
        const QByteArray archive = file.readAll();
        test::HttpServer server;
        server.route("/download/Orvanta-2.0.0.zip",
                     [&](const test::HttpRequest&) { return test::HttpResponse::text(archive, "application/zip"); });
        server.route("/download/Orvanta-2.0.0.zip.sig",
                     [&](const test::HttpRequest&) { return test::HttpResponse::text(signature); });
        const QByteArray json = QStringLiteral(R"({"tag_name": "v2.0.0", "assets": [
            {"name": "Orvanta-2.0.0.zip", "browser_download_url": "%1"},
            {"name": "Orvanta-2.0.0.zip.sig", "browser_download_url": "%2"}]})")
                                    .arg(server.url(QStringLiteral("/download/Orvanta-2.0.0.zip")).toString(),
                                         server.url(QStringLiteral("/download/Orvanta-2.0.0.zip.sig")).toString())
                                    .toUtf8();
        server.route("/latest", [&](const test::HttpRequest&) { return test::HttpResponse::text(json); });

        updates::UpdateConfiguration configuration;
        configuration.latestReleaseUrl = server.url(QStringLiteral("/latest"));
        configuration.publicKey = key.publicKey;
        configuration.runningVersion = QStringLiteral("1.0.0");
        configuration.installTarget = root + QStringLiteral("/installed/Orvanta");
        configuration.exchangeTool = exchangeTool;
        configuration.temporaryDirectory = root;
        test::writeInstalledFolder(*configuration.installTarget, QStringLiteral("1.0.0"));
        std::optional<updates::StagedUpdate> staged;
        updates::AppUpdater updater([&] { return configuration; },
                                    [&](const QString&, const updates::StagedUpdate& update) { staged = update; });
        QElapsedTimer timer;
        timer.start();
        app.measuring = true;
        updater.checkForUpdates(true);
        while (!staged && timer.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        app.measuring = false;
        if (!staged)
            fail("the update was not staged");
        staged->discard();
        std::printf("check_to_staged_s %.2f s\n", double(timer.elapsed()) / 1000);
        std::printf("main_thread_max_stall_ms %.2f ms\n", double(app.longest) / 1e6);
    }

    // Staging a release made of this build's own programs, installed for real: what staging takes beyond
    // unpacking (the release's checks, the helper's copy, the script) against unpacking the same archive alone.
    {
        const QString build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        const QString prefix = root + QStringLiteral("/own");
        const QString release = root + QStringLiteral("/own-release");
        const QString ownZip = root + QStringLiteral("/own-2.0.0.zip");
        QFile version(release + QStringLiteral("/Orvanta/VERSION"));
        QProcess cmake;
        cmake.setStandardOutputFile(QProcess::nullDevice());
        cmake.start(QStringLiteral("cmake"), {QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix});
        if (!cmake.waitForFinished(120000) || cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0 ||
            !QDir().mkpath(release) ||
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), prefix + QStringLiteral("/lib/orvanta"),
                                                     release + QStringLiteral("/Orvanta")}) != 0 ||
            !version.open(QIODevice::WriteOnly | QIODevice::Truncate) || version.write("2.0.0\n") != 6)
            fail("cannot install this build");
        version.close();
        if (QProcess::execute(QStringLiteral("bsdtar"),
                              {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"), ownZip,
                               QStringLiteral("-C"), release, QStringLiteral("Orvanta")}) != 0)
            fail("cannot pack this build");
        updates::UpdateConfiguration configuration;
        configuration.publicKey = key.publicKey;
        configuration.runningVersion = QStringLiteral("1.0.0");
        configuration.installTarget = root + QStringLiteral("/own-installed/Orvanta");
        configuration.exchangeTool = exchangeTool;
        configuration.temporaryDirectory = root;
        if (!test::writeInstalledFolder(*configuration.installTarget, QStringLiteral("1.0.0")))
            fail("cannot write the installed folder");
        const QByteArray ownSignature = key.signFile(ownZip);
        double stage = 1e300;
        for (int i = 0; i < 5; ++i) {
            QString error;
            const QString work = updates::makeWorkFolder(root, &error);
            const QString archive = work + QStringLiteral("/update.zip");
            if (work.isEmpty() || !QFile::copy(ownZip, archive))
                fail("cannot prepare the staging");
            QElapsedTimer timer;
            timer.start();
            const updates::StagingResult result =
                updates::stageUpdate(archive, ownSignature, QStringLiteral("2.0.0"), work, configuration);
            stage = std::min(stage, double(timer.nsecsElapsed()) / 1e6);
            const auto* update = std::get_if<updates::StagedUpdate>(&result);
            if (!update)
                fail("this build's release was not staged");
            update->discard();
        }
        const double unpack = unpackMs(ownZip, 5);
        std::printf("own_release_mb %.1f MB\n", double(QFileInfo(ownZip).size()) / (1024 * 1024));
        std::printf("stage_own_release_ms %.1f ms\n", stage);
        std::printf("extract_own_release_ms %.1f ms\n", unpack);
        std::printf("stage_vs_extract_ratio %.2f x\n", stage / unpack);
    }

    // The installed launcher in a prefix whose lib/ every account may add to (mode 1777). The planted folders
    // are named as staging folders are and belong to another account (run as root), or, for any other user, are
    // this user's own but writable by all: neither is a staging folder of the user's.
    {
        const int planted = qEnvironmentVariableIsSet("ORVANTA_BENCH_PLANTED")
                                ? std::max(1, qEnvironmentVariableIntValue("ORVANTA_BENCH_PLANTED"))
                                : 1000;
        const QString prefix = root + QStringLiteral("/prefix");
        const QString lib = prefix + QStringLiteral("/lib");
        const QString launcher = prefix + QStringLiteral("/bin/orvanta");
        if (!QDir().mkpath(prefix + QStringLiteral("/bin")) ||
            !test::writeInstalledFolder(lib + QStringLiteral("/orvanta"), QStringLiteral("1.0.0")) ||
            !QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../orvanta-launcher"), launcher) ||
            !QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
            ::chmod(QFile::encodeName(lib).constData(), 01777) != 0)
            fail("cannot install the launcher");
        const auto start = [&] {
            return bestMs(5, [&] {
                if (QProcess::execute(launcher, {}) != 0)
                    fail("the launcher failed");
            });
        };
        const double none = start();
        for (int i = 0; i < planted; ++i) {
            const QByteArray path = QFile::encodeName(lib + QStringLiteral("/.orvanta.update-") +
                                                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            const bool made = ::geteuid() == 0
                                  ? ::mkdir(path.constData(), 0700) == 0 && ::chown(path.constData(), 65534, 65534) == 0
                                  : ::mkdir(path.constData(), 0777) == 0 && ::chmod(path.constData(), 0777) == 0;
            if (!made)
                fail("cannot plant a folder");
        }
        const double among = start();
        std::printf("launcher_start_ms %.1f ms\n", none);
        std::printf("launcher_start_planted_ms %.1f ms\n", among);
        std::printf("launcher_planted_folders %d folders\n", planted);
        std::printf("launcher_planted_vs_none_ratio %.2f x\n", among / none);
    }
    return 0;
}
