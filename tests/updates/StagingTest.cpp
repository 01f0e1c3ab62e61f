#include "updates/UpdaterHarness.h"

#include "platform/AppPaths.h"
#include "support/TestEnvironment.h"
#include "updates/InstallScript.h"

#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

#include <sodium.h>

using namespace orvanta;
using test::ArchiveEntry;
using test::FlagGroup;
using test::readFile;

namespace {

QList<ArchiveEntry> releaseWith(const QList<ArchiveEntry>& extra) {
    return test::releaseEntries(QStringLiteral("2.0.0")) + extra;
}

} // namespace

TEST(Staging, AGoodReleaseIsStagedBesideTheInstalledFolderAndHandedOver) {
    test::UpdaterHarness h;
    h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
    ASSERT_TRUE(h.check([&] { return !h.ready.isEmpty(); }));

    ASSERT_EQ(h.ready.size(), 1);
    const test::ReadyCall& call = h.ready.first();
    EXPECT_EQ(call.oldVersion, QStringLiteral("1.0.0"));
    const updates::StagedUpdate& update = call.update;
    EXPECT_EQ(update.newVersion, QStringLiteral("2.0.0"));
    EXPECT_EQ(update.target, h.target);
    EXPECT_EQ(QFileInfo(update.scriptPath).absolutePath(), update.workFolder);
    EXPECT_EQ(QFileInfo(update.workFolder).absolutePath(), h.root + QStringLiteral("/work"));
    EXPECT_EQ(readFile(update.scriptPath), QByteArray(updates::installScriptText));
    EXPECT_TRUE(QFileInfo(update.scriptPath).isExecutable());
    // Beside the installed folder (so the swap is a rename), with the release's tree inside.
    EXPECT_EQ(QFileInfo(update.stagingFolder).absolutePath(), h.root + QStringLiteral("/apps"));
    EXPECT_EQ(update.stagedFolder, update.stagingFolder + QStringLiteral("/Orvanta"));
    EXPECT_TRUE(QFileInfo(update.stagedFolder + QStringLiteral("/bin/orvanta")).isExecutable());
    EXPECT_EQ(readFile(update.stagedFolder + QStringLiteral("/VERSION")), QByteArray("2.0.0\n"));
    EXPECT_EQ(QFileInfo(update.stagedFolder + QStringLiteral("/lib/libllama.so")).symLinkTarget(),
              update.stagedFolder + QStringLiteral("/lib/libllama.so.1"));
    // The archive itself is gone; only the script is left in the work folder.
    EXPECT_EQ(test::UpdaterHarness::entriesOf(update.workFolder), QStringList{QStringLiteral("update.sh")});
    EXPECT_EQ(h.groups.last(), (FlagGroup{false, true, false, QStringLiteral("2.0.0")}));
    EXPECT_EQ(readFile(h.target + QStringLiteral("/VERSION")), QByteArray("1.0.0\n"));

    update.discard();
    EXPECT_EQ(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/apps")),
              (QStringList{QStringLiteral("Orvanta"), QStringLiteral("canary")}));
    EXPECT_TRUE(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/work")).isEmpty());
}

TEST(Staging, RefusedReleasesLeaveNothingBehind) {
    const QByteArray otherKeySignature = [] {
        test::SigningKey other = test::SigningKey::generate();
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("r.zip"));
        test::writeZip(zip, test::releaseEntries(QStringLiteral("2.0.0")));
        return other.signFile(zip);
    }();
    struct Case {
        const char* name;
        // Prepares the served release (and the configuration) for this case.
        std::function<void(test::UpdaterHarness&)> prepare;
        QString log;
    };
    const auto entries = [](QList<ArchiveEntry> list) {
        return [list](test::UpdaterHarness& h) { h.serveArchive(list); };
    };
    const auto tarWith = [](QList<ArchiveEntry> extra) {
        return [extra](test::UpdaterHarness& h) {
            const QString tar = h.folder.filePath(QStringLiteral("release.tar"));
            test::writeTar(tar, releaseWith(extra));
            h.serveFile(tar, h.key.signFile(tar));
        };
    };
    const auto signedWith = [](std::function<QByteArray(test::UpdaterHarness&, const QString&)> signature) {
        return [signature](test::UpdaterHarness& h) {
            const QString zip = h.folder.filePath(QStringLiteral("release.zip"));
            test::writeZip(zip, test::releaseEntries(QStringLiteral("2.0.0")));
            h.serveFile(zip, signature(h, zip));
        };
    };
    QList<ArchiveEntry> notExecutable = test::releaseEntries(QStringLiteral("2.0.0"));
    notExecutable[2].permissions = 0644;
    QList<ArchiveEntry> launcherIsALink = test::releaseEntries(QStringLiteral("2.0.0"));
    launcherIsALink[2] = ArchiveEntry::link("Orvanta/bin/orvanta", "../lib/libllama.so.1");
    QList<ArchiveEntry> otherTop;
    for (ArchiveEntry entry : test::releaseEntries(QStringLiteral("2.0.0"))) {
        entry.path.replace("Orvanta/", "Orvanta.app/");
        otherTop.append(entry);
    }

    const Case cases[] = {
        {"truncated archive, signed as it is",
         [](test::UpdaterHarness& h) {
             const QString zip = h.folder.filePath(QStringLiteral("release.zip"));
             // Bytes that do not compress, so that the cut falls inside an entry's data.
             QByteArray noise(300000, Qt::Uninitialized);
             randombytes_buf(noise.data(), size_t(noise.size()));
             test::writeZip(zip, releaseWith({ArchiveEntry::file("Orvanta/lib/big", noise)}));
             QFile file(zip);
             file.open(QIODevice::ReadWrite);
             file.resize(file.size() / 2);
             file.close();
             h.serveFile(zip, h.key.signFile(zip));
         },
         QStringLiteral("Update error:")},
        {"truncated download",
         [](test::UpdaterHarness& h) {
             h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
             const QString zip = h.folder.filePath(QStringLiteral("release.zip"));
             const QByteArray archive = readFile(zip);
             h.server.route("/download/Orvanta-2.0.0.zip", [archive](const test::HttpRequest&) {
                 test::HttpResponse r = test::HttpResponse::text(archive);
                 r.cutAfter = archive.size() / 2;
                 return r;
             });
         },
         QStringLiteral("Error downloading update!")},
        {"missing signature file",
         [](test::UpdaterHarness& h) {
             h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
             h.server.route("/download/Orvanta-2.0.0.zip.sig",
                            [](const test::HttpRequest&) { return test::HttpResponse::notFound(); });
         },
         QStringLiteral("Error downloading update!")},
        {"unsigned (a signature of zeros)",
         signedWith([](test::UpdaterHarness&, const QString&) { return QByteArray(crypto_sign_BYTES, '\0'); }),
         QStringLiteral("Update error: the archive's signature does not match the update key")},
        {"signed with another key",
         signedWith([&](test::UpdaterHarness&, const QString&) { return otherKeySignature; }),
         QStringLiteral("Update error: the archive's signature does not match the update key")},
        {"63-byte signature",
         signedWith([](test::UpdaterHarness& h, const QString& zip) { return h.key.signFile(zip).left(63); }),
         QStringLiteral("Update error: the signature has 63 bytes instead of 64")},
        {"no key configured",
         [](test::UpdaterHarness& h) {
             h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
             h.configuration.publicKey.clear();
         },
         QStringLiteral("Update error: no public key is configured")},
        {"not an installed copy",
         [](test::UpdaterHarness& h) {
             h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
             h.configuration.installTarget.reset();
         },
         QStringLiteral("Update error: this copy of Orvanta does not run from an installed folder")},
        {"archive over its cap",
         [](test::UpdaterHarness& h) {
             h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
             h.configuration.limits.archiveBytes = 100;
         },
         QStringLiteral("Error downloading update!")},
        {"no Orvanta/ top folder", entries(otherTop), QStringLiteral("Error: Extracted app not found.")},
        {"launcher not executable", entries(notExecutable),
         QStringLiteral("Update error: the update has no executable bin/orvanta")},
        {"launcher is a link", entries(launcherIsALink),
         QStringLiteral("Update error: the update has no executable bin/orvanta")},
        {"VERSION mismatch", entries(test::releaseEntries(QStringLiteral("2.0.1"))),
         QStringLiteral("Update error: the update's VERSION file says \"2.0.1\" instead of \"2.0.0\"")},
        {"../x", entries(releaseWith({ArchiveEntry::file("../x", "escaped")})),
         QStringLiteral("Update error: refused the entry name ../x")},
        {"Orvanta/../../x", entries(releaseWith({ArchiveEntry::file("Orvanta/../../x", "escaped")})),
         QStringLiteral("Update error: refused the entry name Orvanta/../../x")},
        {"/abs/x", entries(releaseWith({ArchiveEntry::file("/abs/x", "escaped")})),
         QStringLiteral("Update error: refused the absolute entry name /abs/x")},
        {"lib/evil -> /etc", entries(releaseWith({ArchiveEntry::link("Orvanta/lib/evil", "/etc")})),
         QStringLiteral("Update error: refused the link Orvanta/lib/evil")},
        {"link up and out", entries(releaseWith({ArchiveEntry::link("Orvanta/lib/up", "../../canary")})),
         QStringLiteral("Update error: refused the link Orvanta/lib/up")},
        {"link out through another link",
         entries(releaseWith({ArchiveEntry::link("Orvanta/lib/here", "."),
                              ArchiveEntry::link("Orvanta/out", "lib/here/../../canary")})),
         QStringLiteral("Update error: refused the link Orvanta/out")},
        {"file written through a link",
         entries(releaseWith(
             {ArchiveEntry::link("Orvanta/lib/dir", "."), ArchiveEntry::file("Orvanta/lib/dir/x", "through")})),
         QStringLiteral("Update error:")},
        // A zip holds no hard links and libarchive reads no FIFO out of one: they could only arrive in another
        // format, which is refused as a whole.
        {"a hard link out (tar)",
         tarWith({{"Orvanta/lib/passwd", ArchiveEntry::Kind::hardLink, {}, 0644, "/etc/passwd"}}),
         QStringLiteral("Update error: Unrecognized archive format")},
        {"a FIFO (tar)", tarWith({{"Orvanta/lib/pipe", ArchiveEntry::Kind::fifo, {}, 0644, {}}}),
         QStringLiteral("Update error: Unrecognized archive format")},
        {"a device", entries(releaseWith({{"Orvanta/lib/tty", ArchiveEntry::Kind::characterDevice, {}, 0644, {}}})),
         QStringLiteral("Update error: refused the special file Orvanta/lib/tty")},
        {"too many entries",
         [](test::UpdaterHarness& h) {
             h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
             h.configuration.limits.extractedEntries = 3;
         },
         QStringLiteral("Update error: the archive holds more than 3 entries")},
        {"unpacks too large",
         [](test::UpdaterHarness& h) {
             h.serveArchive(releaseWith({ArchiveEntry::file("Orvanta/lib/zeros", QByteArray(1 << 20, '\0'))}));
             h.configuration.limits.extractedBytes = 100000;
         },
         QStringLiteral("Update error: the archive unpacks to more than 100000 bytes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::UpdaterHarness h;
        c.prepare(h);
        ASSERT_TRUE(h.check([&] { return h.log.contains(c.log); }));
        EXPECT_TRUE(h.log.contains(c.log, QStringLiteral("Pellwick.Orvanta.Updater")));
        EXPECT_TRUE(h.ready.isEmpty());
        // No staging or work folder is left, nothing landed beside them, the canary and the installed folder are
        // untouched.
        EXPECT_EQ(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/apps")),
                  (QStringList{QStringLiteral("Orvanta"), QStringLiteral("canary")}));
        EXPECT_TRUE(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/work")).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(h.root + QStringLiteral("/x")));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs/x")));
        EXPECT_EQ(readFile(h.canary()), QByteArray("untouched"));
        EXPECT_EQ(readFile(h.target + QStringLiteral("/VERSION")), QByteArray("1.0.0\n"));
        EXPECT_EQ(test::UpdaterHarness::entriesOf(h.target),
                  (QStringList{QStringLiteral("VERSION"), QStringLiteral("bin"), QStringLiteral("lib")}));
        // At rest as after any download: the release is known, nothing is under way.
        EXPECT_EQ(h.groups.last(), (FlagGroup{false, true, false, QStringLiteral("2.0.0")}));
    }
}

TEST(Staging, AddressAndKeyComeFromTheUserDefaults) {
    const test::SigningKey key = test::SigningKey::generate();
    {
        const auto defaults = platform::userDefaults();
        defaults->setValue(QStringLiteral("latestReleaseUrl"), QStringLiteral("https://example.org/releases/latest"));
        defaults->setValue(QStringLiteral("publicKey"), key.publicKeyHex());
    }
    updates::UpdateConfiguration configuration = updates::UpdateConfiguration::current();
    EXPECT_EQ(configuration.latestReleaseUrl, QUrl(QStringLiteral("https://example.org/releases/latest")));
    EXPECT_EQ(configuration.publicKey, key.publicKey);
    // The test program does not run from an installed folder.
    EXPECT_FALSE(configuration.installTarget.has_value());

    const QString hex = key.publicKeyHex();
    for (const QString& bad :
         QStringList{QStringLiteral("zz"), hex.left(62), hex + QStringLiteral("00"), QStringLiteral("g") + hex.mid(1)})
        EXPECT_TRUE(updates::decodePublicKey(bad).isEmpty()) << qPrintable(bad);
    {
        const auto defaults = platform::userDefaults();
        defaults->remove(QStringLiteral("latestReleaseUrl"));
        defaults->remove(QStringLiteral("publicKey"));
    }
    configuration = updates::UpdateConfiguration::current();
    EXPECT_EQ(configuration.latestReleaseUrl, QUrl(QString::fromLatin1(updates::defaultLatestReleaseUrl)));
}

TEST(Staging, TheInstalledFolderIsTheOneHoldingBinAndVersion) {
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(test::writeInstalledFolder(root + QStringLiteral("/opt/Orvanta"), QStringLiteral("1.0.0")));
    EXPECT_EQ(updates::installedFolder(root + QStringLiteral("/opt/Orvanta/bin/orvanta")),
              root + QStringLiteral("/opt/Orvanta"));
    // A build tree: no VERSION beside bin/, or no bin/ at all.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/build/bin")));
    EXPECT_FALSE(updates::installedFolder(root + QStringLiteral("/build/bin/orvanta")));
    EXPECT_FALSE(updates::installedFolder(root + QStringLiteral("/build/orvanta")));
}
