#pragma once
// An updater against a loopback release server: an installed folder (version 1.0.0) in a temporary folder, a
// key made for the test, the release answer and its assets served over HTTP, and a record of the updater's flag
// groups as observers see them.
#include "support/HttpServer.h"
#include "support/LogCapture.h"
#include "support/ReleaseArchive.h"
#include "updates/AppUpdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <memory>
#include <optional>
#include <sys/mount.h>

namespace orvanta::test {

struct FlagGroup {
    FlagGroup() = default;
    FlagGroup(bool checking, std::optional<bool> updatable, bool downloading, std::optional<QString> latest,
              QString problemText = {})
        : isChecking(checking), isUpdatable(updatable), isDownloading(downloading), latestVersion(std::move(latest)),
          problem(std::move(problemText)) {}

    bool isChecking = false;
    std::optional<bool> isUpdatable;
    bool isDownloading = false;
    std::optional<QString> latestVersion;
    QString problem;
    friend bool operator==(const FlagGroup&, const FlagGroup&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const FlagGroup& g) {
    return out << "{checking " << g.isChecking << ", updatable "
               << (g.isUpdatable ? (*g.isUpdatable ? "true" : "false") : "none") << ", downloading " << g.isDownloading
               << ", latest " << qPrintable(g.latestVersion.value_or(QStringLiteral("none"))) << ", problem \""
               << qPrintable(g.problem) << "\"}";
}

// `source` seen at `mountPoint` through bindfs (FUSE), a filesystem that cannot exchange two names in one step;
// unmounted at the end. Not `mounted` where FUSE or bindfs is missing.
class NoExchangeMount {
  public:
    NoExchangeMount(const QString& source, const QString& mountPoint) : m_point(mountPoint) {
        QProcess bindfs;
        bindfs.start(QStringLiteral("bindfs"), {source, mountPoint});
        mounted =
            bindfs.waitForFinished(20000) && bindfs.exitStatus() == QProcess::NormalExit && bindfs.exitCode() == 0;
    }
    ~NoExchangeMount() {
        if (mounted)
            ::umount2(QFile::encodeName(m_point).constData(), MNT_DETACH);
    }
    NoExchangeMount(const NoExchangeMount&) = delete;
    NoExchangeMount& operator=(const NoExchangeMount&) = delete;

    bool mounted = false;

  private:
    QString m_point;
};

// Points TMPDIR at `folder` (made when missing) for the life of the object: the updater makes its work folders
// there, and follows a staging folder's record of its work folder only to one there.
class TemporaryFolderScope {
  public:
    explicit TemporaryFolderScope(const QString& folder)
        : m_previous(qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt) {
        QDir().mkpath(folder);
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~TemporaryFolderScope() {
        if (m_previous)
            qputenv("TMPDIR", *m_previous);
        else
            qunsetenv("TMPDIR");
    }
    TemporaryFolderScope(const TemporaryFolderScope&) = delete;
    TemporaryFolderScope& operator=(const TemporaryFolderScope&) = delete;

  private:
    std::optional<QByteArray> m_previous;
};

struct ReadyCall {
    QString oldVersion;
    updates::StagedUpdate update;
};

class UpdaterHarness {
  public:
    UpdaterHarness() : key(SigningKey::generate()) {
        root = QFileInfo(folder.path()).canonicalFilePath();
        QDir(root).mkpath(QStringLiteral("apps"));
        QDir(root).mkpath(QStringLiteral("work"));
        target = root + QStringLiteral("/apps/Orvanta");
        writeInstalledFolder(target, QStringLiteral("1.0.0"));
        QFile canaryFile(canary());
        canaryFile.open(QIODevice::WriteOnly);
        canaryFile.write("untouched");

        configuration.latestReleaseUrl = server.url(QStringLiteral("/repos/pellwick/orvanta/releases/latest"));
        configuration.publicKey = key.publicKey;
        configuration.runningVersion = QStringLiteral("1.0.0");
        configuration.installTarget = target;
        configuration.exchangeTool = exchangeTool();
        configuration.temporaryDirectory = root + QStringLiteral("/work");
        temporary.emplace(configuration.temporaryDirectory);
    }

    QString canary() const { return root + QStringLiteral("/apps/canary"); }

    // The folder-exchange helper built beside the test programs.
    static QString exchangeTool() {
        return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(updates::exchangeToolName);
    }

    // The updater, made on first use with the configuration as it stands then.
    updates::AppUpdater& updater() {
        if (!m_updater) {
            m_updater = std::make_unique<updates::AppUpdater>(
                [this] { return configuration; },
                [this](const QString& oldVersion, const updates::StagedUpdate& update) {
                    ready.append({oldVersion, update});
                });
            QObject::connect(m_updater.get(), &updates::AppUpdater::stateChanged, [this] {
                groups.append({m_updater->isChecking(), m_updater->isUpdatable(), m_updater->isDownloading(),
                               m_updater->latestVersion(), m_updater->problem()});
            });
        }
        return *m_updater;
    }

    // The latest-release answer naming `archiveName` and its signature, served from this server.
    QByteArray releaseJson(const QString& tag, const QString& archiveName = QStringLiteral("Orvanta-2.0.0.zip")) {
        return QStringLiteral(R"({"tag_name": "%1", "name": "Orvanta %1", "assets": [
              {"name": "%2", "browser_download_url": "%3"},
              {"name": "%2.sig", "browser_download_url": "%4"}]})")
            .arg(tag, archiveName, server.url(QStringLiteral("/download/") + archiveName).toString(),
                 server.url(QStringLiteral("/download/") + archiveName + QStringLiteral(".sig")).toString())
            .toUtf8();
    }

    void serveRelease(const QByteArray& json) {
        server.route("/repos/pellwick/orvanta/releases/latest",
                     [json](const HttpRequest&) { return HttpResponse::text(json, "application/json"); });
    }

    // Serves a release of version 2.0.0 whose archive holds `entries`, signed with the test key.
    void serveArchive(const QList<ArchiveEntry>& entries) {
        const QString zip = folder.filePath(QStringLiteral("release.zip"));
        writeZip(zip, entries);
        serveFile(zip, key.signFile(zip));
    }

    void serveFile(const QString& path, const QByteArray& signature) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray archive = file.readAll();
        serveRelease(releaseJson(QStringLiteral("v2.0.0")));
        server.route("/download/Orvanta-2.0.0.zip",
                     [archive](const HttpRequest&) { return HttpResponse::text(archive, "application/zip"); });
        server.route("/download/Orvanta-2.0.0.zip.sig", [signature](const HttpRequest&) {
            return HttpResponse::text(signature, "application/octet-stream");
        });
    }

    // Runs one check (as the user's when `userStarted`) and waits until the updater's flags are at rest again
    // and `done` holds.
    bool check(
        const std::function<bool()>& done = [] { return true; }, bool userStarted = false) {
        const qsizetype before = groups.size();
        updater().checkForUpdates(true, userStarted);
        return QTest::qWaitFor(
            [&] {
                return groups.size() > before + 1 && !groups.last().isChecking && !groups.last().isDownloading &&
                       done();
            },
            20000);
    }

    // Requests for the release's archive so far.
    qsizetype archiveRequests() const {
        qsizetype count = 0;
        for (const HttpRequest& request : server.requests())
            count += request.path().endsWith(".zip");
        return count;
    }

    // Entries of a folder, hidden ones included.
    static QStringList entriesOf(const QString& path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir folder;
    QString root;
    std::optional<TemporaryFolderScope> temporary;
    QString target;
    SigningKey key;
    HttpServer server;
    LogCapture log;
    updates::UpdateConfiguration configuration;
    QList<FlagGroup> groups;
    QList<ReadyCall> ready;

  private:
    std::unique_ptr<updates::AppUpdater> m_updater;
};

} // namespace orvanta::test
