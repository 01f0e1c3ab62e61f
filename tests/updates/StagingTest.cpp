/*
 * Tests the way of an update from its download to a staged folder that the install script can take
 * over, and the points at which the updater stops on that way. Many tests build an archive from a
 * list of entries, serve it through a harness, run a check until a wanted state is reached, and
 * then look at the flag groups, the log and the folders on disk. A refused release has to leave
 * the applications' folder and the work folder as they were. Others call the extractor, the
 * configuration or the obstacle check directly. Tests that need a special mount skip themselves
 * where it cannot be made.
 */
#include "updates/UpdaterHarness.h"

#include "platform/AppPaths.h"
#include "support/TestEnvironment.h"
#include "updates/ArchiveExtractor.h"
#include "updates/BrokenPrograms.h"
#include "updates/InstallScript.h"
#include "updates/UpdateConfiguration.h"
#include "updates/UpdateObstacle.h"
#include "updates/install/Journal.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <gtest/gtest.h>

#include <archive.h>
#include <sodium.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace orvanta;
using test::ArchiveEntry;
using test::FlagGroup;
using test::readFile;

namespace {

// A release of version 2.0.0 with `extra` entries, which its manifest lists: only the extractor's own guards
// refuse them.
QList<ArchiveEntry> releaseWith(const QList<ArchiveEntry>& extra) {
    return test::releaseEntries(QStringLiteral("2.0.0"), extra);
}

} // namespace

TEST(Staging, AGoodReleaseIsStagedBesideTheInstalledFolderAndHandedOver) {
    // Noted before anything runs, because the working folder belongs to the whole process: a chdir
    // in the unpacking thread would move this thread too.
    const QString workingFolder = QDir::currentPath();
    test::UpdaterHarness h;
    h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
    // The condition makes check wait beyond the answer about the release, until the staged update
    // has been handed over.
    ASSERT_TRUE(h.check([&] { return !h.ready.isEmpty(); }));

    ASSERT_EQ(h.ready.size(), 1);
    const test::ReadyCall& call = h.ready.first();
    EXPECT_EQ(call.oldVersion, QStringLiteral("1.0.0"));
    const updates::StagedUpdate& update = call.update;
    EXPECT_EQ(update.newVersion, QStringLiteral("2.0.0"));
    EXPECT_EQ(update.target, h.target);
    // The script lies directly in the update's own work folder, and that folder directly below the
    // work root, so removing the one folder leaves the root empty.
    EXPECT_EQ(QFileInfo(update.scriptPath).absolutePath(), update.workFolder);
    EXPECT_EQ(QFileInfo(update.workFolder).absolutePath(), h.root + QStringLiteral("/work"));
    EXPECT_EQ(readFile(update.scriptPath), QByteArray(updates::installScriptText));
    EXPECT_TRUE(QFileInfo(update.scriptPath).isExecutable());
    // Beside the installed folder (so the swap is a rename), with the release's tree inside.
    EXPECT_EQ(QFileInfo(update.stagingFolder).absolutePath(), h.root + QStringLiteral("/apps"));
    EXPECT_EQ(update.stagedFolder, update.stagingFolder + QStringLiteral("/Orvanta"));
    EXPECT_TRUE(QFileInfo(update.stagedFolder + QStringLiteral("/bin/orvanta")).isExecutable());
    EXPECT_EQ(readFile(update.stagedFolder + QStringLiteral("/VERSION")), QByteArray("2.0.0\n"));
    // symLinkTarget resolves a relative link against the link's own folder, so this compares where
    // the link leads and not the text stored in it.
    EXPECT_EQ(QFileInfo(update.stagedFolder + QStringLiteral("/lib/libllama.so")).symLinkTarget(),
              update.stagedFolder + QStringLiteral("/lib/libllama.so.1"));
    // The running copy's install helper waits beside the new folder for the script, with the lock the
    // application holds meanwhile and the work folder's record.
    EXPECT_EQ(test::UpdaterHarness::entriesOf(update.stagingFolder),
              (QStringList{QStringLiteral("Orvanta"), QStringLiteral("exchange"), QStringLiteral("lock"),
                           QStringLiteral("work")}));
    EXPECT_TRUE(update.lock && update.lock->held());
    // The staging folder names its work folder in this file, so that the one can be found from the
    // other.
    EXPECT_EQ(readFile(update.stagingFolder + QStringLiteral("/work")), update.workFolder.toUtf8());
    EXPECT_EQ(readFile(update.stagingFolder + QStringLiteral("/exchange")), readFile(h.exchangeTool()));
    EXPECT_TRUE(QFileInfo(update.stagingFolder + QStringLiteral("/exchange")).isExecutable());
    // The archive itself is gone; only the script is left in the work folder.
    EXPECT_EQ(test::UpdaterHarness::entriesOf(update.workFolder), QStringList{QStringLiteral("update.sh")});
    // A staged update still counts as available, with the downloading flag off and no problem
    // text. The installed VERSION is still 1.0.0, because staging swaps nothing.
    EXPECT_EQ(h.groups.last(), (FlagGroup{false, true, false, QStringLiteral("2.0.0")}));
    EXPECT_EQ(readFile(h.target + QStringLiteral("/VERSION")), QByteArray("1.0.0\n"));
    EXPECT_EQ(QDir::currentPath(), workingFolder) << "unpacking changes no other thread's working folder";

    // Has to remove both places: the staging folder with its helper, lock and record, and the work
    // folder with the script. The work root itself stays.
    update.discard();
    EXPECT_EQ(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/apps")),
              (QStringList{QStringLiteral("Orvanta"), QStringLiteral("canary")}));
    EXPECT_TRUE(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/work")).isEmpty());
}

// Each case says what is served, which log line must appear and in which flag group the updater
// must come to rest. The cases are kept in a vector because a loop further down adds more for each
// of the application's programs.
TEST(Staging, RefusedReleasesLeaveNothingBehind) {
    // A well-formed signature by a key the updater does not have. Its length is right, so it gets
    // past the size check and has to fail in the verification itself.
    const QByteArray otherKeySignature = [] {
        test::SigningKey other = test::SigningKey::generate();
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("r.zip"));
        test::writeZip(zip, test::releaseEntries(QStringLiteral("2.0.0")));
        return other.signFile(zip);
    }();
    // How the updater rests after each: a failed download may be tried again, a refused release is not offered.
    const FlagGroup downloadFailed{false, true, false, QStringLiteral("2.0.0"),
                                   QStringLiteral("Could not download the update to 2.0.0")};
    const FlagGroup badSignature{false, false, false, QStringLiteral("2.0.0"),
                                 QStringLiteral("The update to 2.0.0 was refused: its signature does not match")};
    const FlagGroup badArchive{false, false, false, QStringLiteral("2.0.0"),
                               QStringLiteral("The update to 2.0.0 was refused: its archive is not a valid release")};
    struct Case {
        std::string name;
        // Prepares the served release (and the configuration) for this case.
        std::function<void(test::UpdaterHarness&)> prepare;
        QString log;
        FlagGroup rest;
    };
    // Turns a list of entries into a prepare function with its own copy, as the case runs later.
    // One list holds a link whose text misleads: Orvanta/out points to lib/here/../../canary,
    // which reads like Orvanta/canary. But lib/here is a link to lib itself, so the first .. leads
    // to Orvanta and the second out of it.
    const auto entries = [](QList<ArchiveEntry> list) {
        return [list](test::UpdaterHarness& h) { h.serveArchive(list); };
    };
    // Takes a function and not a finished signature, since signing is possible only once the
    // archive has been written. The file's path is passed on for that.
    const auto signedWith = [](std::function<QByteArray(test::UpdaterHarness&, const QString&)> signature) {
        return [signature](test::UpdaterHarness& h) {
            const QString zip = h.folder.filePath(QStringLiteral("release.zip"));
            test::writeZip(zip, test::releaseEntries(QStringLiteral("2.0.0")));
            h.serveFile(zip, signature(h, zip));
        };
    };
    // The release with its MANIFEST replaced.
    const auto withManifest = [](const QByteArray& manifest, QList<ArchiveEntry> extra = {}) {
        // Files come in through extra and the list of them through manifest, so a case can make
        // the two disagree in either direction.
        QList<ArchiveEntry> list = releaseWith(extra);
        for (ArchiveEntry& entry : list)
            if (entry.path == "Orvanta/MANIFEST")
                entry.content = manifest;
        return list;
    };
    // The top folder is renamed in each entry, so the archive still hangs together and only the
    // name of that folder is wrong.
    QList<ArchiveEntry> otherTop;
    for (ArchiveEntry entry : test::releaseEntries(QStringLiteral("2.0.0"))) {
        entry.path.replace("Orvanta/", "Orvanta.app/");
        otherTop.append(entry);
    }
    QList<ArchiveEntry> noManifest = test::releaseEntries(QStringLiteral("2.0.0"));
    // Relies on releaseEntries putting the MANIFEST last, as do the next line and the helper for
    // missing programs below.
    noManifest.removeLast();
    // The manifest cases build on this text. With "lib/gone" added it lists a file the archive
    // lacks; left as it is beside an extra entry, it misses one the archive has. In the alias case
    // lib/alias is a link to its own folder, so lib/alias/libllama.so.1 can be opened by that
    // path, yet it is no entry of the release and must not count as held.
    const QByteArray listed = test::releaseEntries(QStringLiteral("2.0.0")).last().content; // its MANIFEST

    std::vector<Case> cases{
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
             // Signed after the cut, so the signature fits the shortened file and it is the
             // unpacking that has to notice the damage.
             h.serveFile(zip, h.key.signFile(zip));
         },
         QStringLiteral("Update error:"), badArchive},
        {"truncated download",
         [](test::UpdaterHarness& h) {
             h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
             const QString zip = h.folder.filePath(QStringLiteral("release.zip"));
             const QByteArray archive = readFile(zip);
             h.server.route("/download/Orvanta-2.0.0.zip", [archive](const test::HttpRequest&) {
                 test::HttpResponse r = test::HttpResponse::text(archive);
                 // Here the signature is that of the whole archive and the connection ends
                 // halfway. The failure belongs to the transfer, so the update stays on offer.
                 r.cutAfter = archive.size() / 2;
                 return r;
             });
         },
         QStringLiteral("Error downloading update!"), downloadFailed},
        {"missing signature file",
         [](test::UpdaterHarness& h) {
             h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
             // The archive can be fetched and only its signature is not there. That counts as a
             // failed download and not as a bad signature, so the release is not written off.
             h.server.route("/download/Orvanta-2.0.0.zip.sig",
                            [](const test::HttpRequest&) { return test::HttpResponse::notFound(); });
         },
         QStringLiteral("Error downloading update!"), downloadFailed},
        {"unsigned (a signature of zeros)",
         signedWith([](test::UpdaterHarness&, const QString&) { return QByteArray(crypto_sign_BYTES, '\0'); }),
         QStringLiteral("Update error: the archive's signature does not match the update key"), badSignature},
        {"signed with another key",
         signedWith([&](test::UpdaterHarness&, const QString&) { return otherKeySignature; }),
         QStringLiteral("Update error: the archive's signature does not match the update key"), badSignature},
        {"63-byte signature",
         signedWith([](test::UpdaterHarness& h, const QString& zip) { return h.key.signFile(zip).left(63); }),
         QStringLiteral("Update error: the signature has 63 bytes instead of 64"), badSignature},
        {"archive over its cap",
         [](test::UpdaterHarness& h) {
             h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
             // The archive is larger than 100 bytes, so the cap is passed during the download.
             // Nothing has been verified or unpacked by then, which is why this rests as a failed
             // download.
             h.configuration.limits.archiveBytes = 100;
         },
         QStringLiteral("Error downloading update!"), downloadFailed},
        {"no Orvanta/ top folder", entries(otherTop), QStringLiteral("Error: Extracted app not found."), badArchive},
        {"VERSION mismatch", entries(test::releaseEntries(QStringLiteral("2.0.1"))),
         QStringLiteral("Update error: the update's VERSION file says \"2.0.1\" instead of \"2.0.0\""), badArchive},
        {"no manifest", entries(noManifest), QStringLiteral("Update error: the update has no valid install manifest"),
         badArchive},
        {"manifest from no install", entries(withManifest(listed + "../canary\n")),
         QStringLiteral("Update error: the update has no valid install manifest"), badArchive},
        {"a file the manifest does not list",
         entries(withManifest(listed, {ArchiveEntry::file("Orvanta/lib/extra", "x")})),
         QStringLiteral("Update error: the update holds lib/extra, which its manifest does not list"), badArchive},
        {"a file the manifest lists but the release lacks", entries(withManifest(listed + "lib/gone\n")),
         QStringLiteral("Update error: the update's manifest lists lib/gone, which it does not hold"), badArchive},
        {"a file the manifest lists only through a link",
         entries(withManifest(listed + "lib/alias\nlib/alias/libllama.so.1\n",
                              {ArchiveEntry::link("Orvanta/lib/alias", ".")})),
         QStringLiteral("Update error: the update's manifest lists lib/alias/libllama.so.1, which it does not hold"),
         badArchive},
        {"../x", entries(releaseWith({ArchiveEntry::file("../x", "escaped")})),
         QStringLiteral("Update error: refused the entry name ../x"), badArchive},
        {"Orvanta/../../x", entries(releaseWith({ArchiveEntry::file("Orvanta/../../x", "escaped")})),
         QStringLiteral("Update error: refused the entry name Orvanta/../../x"), badArchive},
        {"/abs/x", entries(releaseWith({ArchiveEntry::file("/abs/x", "escaped")})),
         QStringLiteral("Update error: refused the absolute entry name /abs/x"), badArchive},
        {"lib/evil -> /etc", entries(releaseWith({ArchiveEntry::link("Orvanta/lib/evil", "/etc")})),
         QStringLiteral("Update error: refused the link Orvanta/lib/evil"), badArchive},
        {"link up and out", entries(releaseWith({ArchiveEntry::link("Orvanta/lib/up", "../../canary")})),
         QStringLiteral("Update error: refused the link Orvanta/lib/up"), badArchive},
        {"link out through another link",
         entries(releaseWith({ArchiveEntry::link("Orvanta/lib/here", "."),
                              ArchiveEntry::link("Orvanta/out", "lib/here/../../canary")})),
         QStringLiteral("Update error: refused the link Orvanta/out"), badArchive},
        {"file written through a link",
         entries(releaseWith(
             {ArchiveEntry::link("Orvanta/lib/dir", "."), ArchiveEntry::file("Orvanta/lib/dir/x", "through")})),
         QStringLiteral("Update error:"), badArchive},
        // libarchive's zip reader hands a FIFO on as a plain file; the central directory says what it is.
        {"a FIFO", entries(releaseWith({{"Orvanta/lib/pipe", ArchiveEntry::Kind::fifo, {}, 0644, {}}})),
         QStringLiteral("Update error: refused the special file Orvanta/lib/pipe"), badArchive},
        {"a device", entries(releaseWith({{"Orvanta/lib/tty", ArchiveEntry::Kind::characterDevice, {}, 0644, {}}})),
         QStringLiteral("Update error: refused the special file Orvanta/lib/tty"), badArchive},
        {"too many entries",
         [](test::UpdaterHarness& h) {
             h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
             // A plain release has at least six entries, as the set-id test below changes the one
             // at index 5, so a limit of three is passed partway through.
             h.configuration.limits.extractedEntries = 3;
         },
         QStringLiteral("Update error: the archive holds more than 3 entries"), badArchive},
        {"unpacks too large",
         [](test::UpdaterHarness& h) {
             // Zeros compress to very little, so the archive stays small while this entry alone
             // unpacks to 1,048,576 bytes. The limit of 100000 therefore has to count what is
             // written out, not what was downloaded.
             h.serveArchive(releaseWith({ArchiveEntry::file("Orvanta/lib/zeros", QByteArray(1 << 20, '\0'))}));
             h.configuration.limits.extractedBytes = 100000;
         },
         QStringLiteral("Update error: the archive unpacks to more than 100000 bytes"), badArchive},
    };
    // Each program the application runs from its folder, in turn: absent (and not listed), not executable, a link.
    // Without the install helper, say, a later update could not be installed.
    const auto lacking = [](const QList<QByteArray>& programs, const std::function<void(ArchiveEntry&)>& change) {
        QList<ArchiveEntry> list = test::releaseEntries(QStringLiteral("2.0.0"));
        for (const QByteArray& program : programs) {
            const auto named = [&](const ArchiveEntry& entry) { return entry.path == "Orvanta/" + program; };
            // With a change the entry stays in the archive in altered form. Without one it is
            // removed together with its manifest line, so that manifest and content still agree
            // and the absent program is the only thing to refuse.
            if (change) {
                change(*std::find_if(list.begin(), list.end(), named));
                continue;
            }
            list.removeIf(named);
            // The line end is part of the text searched for, so the whole line goes and no empty
            // one is left in the manifest.
            list.last().content.replace(QByteArray(program + '\n'), QByteArray()); // the MANIFEST
        }
        return list;
    };
    // The names come as one string, so the same text serves a single program and two joined by a
    // comma.
    const auto refusedFor = [](const QString& names) {
        return FlagGroup{false, false, false, QStringLiteral("2.0.0"),
                         QStringLiteral("The update to 2.0.0 was refused: it has no executable %1").arg(names)};
    };
    // The names come from the updater's own list, so a program added there is tested here too,
    // provided that releaseEntries includes it.
    for (const QString& name : updates::applicationPrograms()) {
        const QByteArray program = "bin/" + name.toUtf8();
        // An empty function stands for leaving the program out. The link leads from bin/ to
        // ../lib/libllama.so.1, a file inside the release, so it is refused for being a link and
        // not for where it goes.
        const struct {
            const char* how;
            std::function<void(ArchiveEntry&)> change;
        } ways[] = {
            {"absent", {}},
            {"not executable", [](ArchiveEntry& e) { e.permissions = 0644; }},
            {"a link", [](ArchiveEntry& e) { e = ArchiveEntry::link(e.path, "../lib/libllama.so.1"); }},
        };
        for (const auto& way : ways) {
            cases.push_back(
                {program.toStdString() + ", " + way.how, entries(lacking({program}, way.change)),
                 QStringLiteral("Update error: the update has no executable %1").arg(QLatin1String(program)),
                 refusedFor(QLatin1String(program))});
        }
    }
    // Both names have to appear in one message, so looking for the programs may not stop at the
    // first one that is absent.
    cases.push_back({"two programs absent", entries(lacking({"bin/orvanta-exchange", "bin/orvanta-model-check"}, {})),
                     QStringLiteral("Update error: the update has no executable bin/orvanta-exchange, "
                                    "bin/orvanta-model-check"),
                     refusedFor(QStringLiteral("bin/orvanta-exchange, bin/orvanta-model-check"))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::UpdaterHarness h;
        c.prepare(h);
        // Waits for the log line as well as the problem text: many cases share one text, and only
        // the log tells which check refused the release.
        ASSERT_TRUE(h.check([&] { return h.log.contains(c.log) && h.groups.last().problem == c.rest.problem; }));
        // The wait above takes the line from any logging category; here it has to come from the
        // updater's own.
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
        // The installed folder has exactly its three entries, so nothing was unpacked into it
        // either.
        EXPECT_EQ(test::UpdaterHarness::entriesOf(h.target),
                  (QStringList{QStringLiteral("MANIFEST"), QStringLiteral("VERSION"), QStringLiteral("bin")}));
        // Compared in full, because the wait looked at the problem text alone: the second flag
        // shows whether the release is still on offer.
        EXPECT_EQ(h.groups.last(), c.rest);
    }
}

// Puts each kind of broken program in the place of each application program, so that neither the
// kind nor the place decides whether it is noticed.
TEST(Staging, AReleaseWithAProgramThatDoesNotRunHereIsRefusedWithItsName) {
    for (const test::BrokenProgram& broken : test::brokenPrograms()) {
        for (const QString& name : updates::applicationPrograms()) {
            const QString program = QStringLiteral("bin/") + name;
            SCOPED_TRACE(std::string(broken.kind) + " as " + program.toStdString());
            test::UpdaterHarness h;
            // Taken before the check starts, to be compared with the same folder once the release
            // has been refused.
            const auto installed = test::treeOf(h.target);
            QList<ArchiveEntry> release = test::releaseEntries(QStringLiteral("2.0.0"));
            // The replacement keeps its path and its execute permission, so the manifest still
            // fits and the form of the release is right. Only running the program can show that it
            // does not work.
            for (ArchiveEntry& entry : release)
                if (entry.path == "Orvanta/" + program.toUtf8())
                    entry = ArchiveEntry::file(entry.path, broken.content, 0755);
            h.serveArchive(release);
            const QString problem =
                QStringLiteral("The update to 2.0.0 was refused: %1 cannot run on this computer").arg(program);
            ASSERT_TRUE(h.check([&] { return h.groups.last().problem == problem; }));
            const QStringList logged = h.log.texts(QStringLiteral("Pellwick.Orvanta.Updater"))
                                           .filter(QStringLiteral("cannot run on this computer"));
            // Exactly one line: the other programs of the release do run and must not add reports
            // of their own.
            ASSERT_EQ(logged.size(), 1);
            // The reason from the table must follow the program's name directly, while the text in
            // says may stand anywhere in the line.
            EXPECT_TRUE(logged.first().startsWith(
                QStringLiteral("Update error: the update has programs that cannot run on this computer: %1 (%2")
                    .arg(program, broken.why)))
                << logged.first().toStdString();
            EXPECT_TRUE(logged.first().contains(broken.says)) << logged.first().toStdString();
            EXPECT_TRUE(h.ready.isEmpty());
            EXPECT_EQ(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/apps")),
                      (QStringList{QStringLiteral("Orvanta"), QStringLiteral("canary")}));
            EXPECT_TRUE(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/work")).isEmpty());
            EXPECT_EQ(test::treeOf(h.target), installed) << "the installed copy is unchanged";
        }
    }
}

TEST(Staging, AProgramThatDoesNotAnswerInTimeIsStoppedWithWhatItStarted) {
    test::UpdaterHarness h;
    // Far shorter than the 60 seconds the program takes, so the limit is what ends it. The log
    // gives these 1000 milliseconds as 1 s.
    h.configuration.limits.programAnswerTimeout = std::chrono::milliseconds(1000);
    const QString pids = h.root + QStringLiteral("/pids");
    QList<ArchiveEntry> release = test::releaseEntries(QStringLiteral("2.0.0"));
    // The script starts sleep in the background and records two pids, $$ for the shell and $! for
    // the sleep. Its wait keeps the shell alive, so there are two processes to stop when the time
    // is up.
    for (ArchiveEntry& entry : release)
        if (entry.path == "Orvanta/bin/orvanta-subreaper")
            entry = ArchiveEntry::file(
                entry.path, "#!/bin/sh\nsleep 60 &\necho $$ $! > '" + QFile::encodeName(pids) + "'\nwait\n", 0755);
    h.serveArchive(release);
    // Silence gets the same text as a program that cannot be started; only the log tells that the
    // time ran out.
    const QString problem =
        QStringLiteral("The update to 2.0.0 was refused: bin/orvanta-subreaper cannot run on this computer");
    ASSERT_TRUE(h.check([&] { return h.groups.last().problem == problem; }));
    EXPECT_TRUE(h.log.contains(QStringLiteral("bin/orvanta-subreaper (did not answer within 1 s)"),
                               QStringLiteral("Pellwick.Orvanta.Updater")));
    const QList<QByteArray> started = readFile(pids).trimmed().split(' ');
    // An empty file would still split into one empty entry, so the count is checked before the
    // loop relies on having both pids.
    ASSERT_EQ(started.size(), 2);
    // Killed: gone as soon as the system has run the kill (a loaded computer may take a moment).
    for (const QByteArray& pid : started)
        EXPECT_TRUE(QTest::qWaitFor([&] { return !updates::install::processStartTicks(pid.toInt()); }, 5000))
            << "process " << pid.constData() << " runs";
    EXPECT_EQ(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/apps")),
              (QStringList{QStringLiteral("Orvanta"), QStringLiteral("canary")}));
}

TEST(Staging, ARefusedReleaseIsNamedAgainButNotFetchedAgain) {
    test::UpdaterHarness h;
    const QString zip = h.folder.filePath(QStringLiteral("release.zip"));
    test::writeZip(zip, test::releaseEntries(QStringLiteral("2.0.0")));
    h.serveFile(zip, QByteArray(crypto_sign_BYTES, '\0'));
    const QString refused = QStringLiteral("The update to 2.0.0 was refused: its signature does not match");
    ASSERT_TRUE(h.check([&] { return h.groups.last().problem == refused; }));
    // The count is a total for this harness, so the 2 at the end of the test means exactly one
    // more fetch.
    EXPECT_EQ(h.archiveRequests(), 1);

    const qsizetype before = h.groups.size();
    ASSERT_TRUE(h.check([] { return true; }, true));
    EXPECT_EQ(h.archiveRequests(), 1) << "not downloaded again";
    // The refusal's text is cleared when the check starts and put back when the same version turns
    // up again. In neither group is the release on offer or downloading.
    const QList<FlagGroup> second{
        {true, false, false, QStringLiteral("2.0.0"), {}},
        {false, false, false, QStringLiteral("2.0.0"), refused},
    };
    EXPECT_EQ(h.groups.mid(before), second) << "never offered, never downloading";
    EXPECT_TRUE(h.ready.isEmpty());

    // A newer release is fetched as usual.
    h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
    h.serveRelease(h.releaseJson(QStringLiteral("v2.0.1")));
    ASSERT_TRUE(h.check());
    EXPECT_EQ(h.archiveRequests(), 2);
}

TEST(Staging, SetIdBitsAreDroppedAndTheReleaseStillRuns) {
    QList<ArchiveEntry> release = test::releaseEntries(QStringLiteral("2.0.0"));
    // Fixed positions in the list that releaseEntries returns: an entry added before them there
    // would shift both. 04755 is 0755 with setuid, and 02755 is 0755 with setgid.
    release[2].permissions = 04755; // bin/orvanta
    release[5].permissions = 02755; // lib/libllama.so.1
    test::UpdaterHarness h;
    h.serveArchive(release);
    ASSERT_TRUE(h.check([&] { return !h.ready.isEmpty(); }));
    const updates::StagedUpdate update = h.ready.first().update;
    for (const char* file : {"/bin/orvanta", "/lib/libllama.so.1"}) {
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(update.stagedFolder + QLatin1String(file)).constData(), &status), 0);
        // The mask 07777 drops the file type but keeps setuid, setgid and sticky; with 0777 the
        // bits this test is about would be hidden. 04755 and 02755 both have to come out as 0755.
        EXPECT_EQ(status.st_mode & 07777, mode_t(0755)) << file;
    }
    update.discard();
}

// The entries go through a tar file, which can hold hard links, and straight into extractEntries,
// without a server, a signature or an updater.
TEST(Staging, TheExtractorRefusesKindsAZipCannotCarry) {
    struct Case {
        const char* name;
        ArchiveEntry entry;
        QString error;
    };
    // The second link leads to Orvanta/VERSION, inside the release, and is refused like the one to
    // /etc/passwd: a hard link is turned down for its kind, whatever its target.
    const Case cases[] = {
        {"a hard link out",
         {"Orvanta/lib/passwd", ArchiveEntry::Kind::hardLink, {}, 0644, "/etc/passwd"},
         QStringLiteral("refused the hard link Orvanta/lib/passwd")},
        {"a hard link inside",
         {"Orvanta/lib/again", ArchiveEntry::Kind::hardLink, {}, 0644, "Orvanta/VERSION"},
         QStringLiteral("refused the hard link Orvanta/lib/again")},
        {"a FIFO",
         {"Orvanta/lib/pipe", ArchiveEntry::Kind::fifo, {}, 0644, {}},
         QStringLiteral("refused the special file Orvanta/lib/pipe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString tar = dir.filePath(QStringLiteral("release.tar"));
        ASSERT_TRUE(test::writeTar(tar, releaseWith({c.entry})));
        // The canonical path resolves links in the temporary folder's own path, so destination
        // names the real folder.
        const QString destination = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/out");
        ASSERT_TRUE(QDir().mkpath(destination));
        archive* reader = archive_read_new();
        // No filter is enabled beside the format, so the reader takes an uncompressed tar file.
        archive_read_support_format_tar(reader);
        ASSERT_EQ(archive_read_open_filename(reader, QFile::encodeName(tar).constData(), 1 << 16), ARCHIVE_OK);
        // The limits, 1000 and 1 << 20 = 1,048,576, are wide for this small release, so the kind
        // of the entry is the only reason left to stop.
        const updates::ExtractionResult result =
            updates::extractEntries(reader, destination, QStringLiteral("Orvanta"), {1000, 1 << 20});
        // The reader is freed by the code that created it; extractEntries only borrows it.
        archive_read_free(reader);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.refused);
        EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/Orvanta/lib/pipe")));
        EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/Orvanta/lib/passwd")));
        EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/Orvanta/lib/again")));
    }
}

TEST(Staging, AddressAndKeyComeFromTheUserDefaults) {
    const test::SigningKey key = test::SigningKey::generate();
    {
        // The block lets go of the settings before the configuration is read; a QSettings object
        // writes out its pending changes when it is destroyed.
        const auto defaults = platform::userDefaults();
        defaults->setValue(QStringLiteral("latestReleaseUrl"), QStringLiteral("https://example.org/releases/latest"));
        defaults->setValue(QStringLiteral("publicKey"), key.publicKeyHex());
    }
    updates::UpdateConfiguration configuration = updates::UpdateConfiguration::current();
    EXPECT_EQ(configuration.latestReleaseUrl, QUrl(QStringLiteral("https://example.org/releases/latest")));
    EXPECT_EQ(configuration.publicKey, key.publicKey);
    // The test program runs from the build folder, its helper beside it.
    EXPECT_FALSE(configuration.installTarget.has_value());
    // The missing target and this flag go together. The obstacle test further down sets the same
    // pair by hand to stand for a build folder.
    EXPECT_TRUE(configuration.runsFromBuildFolder);
    EXPECT_EQ(configuration.exchangeTool, test::UpdaterHarness::exchangeTool());
    EXPECT_TRUE(QFileInfo(configuration.exchangeTool).isExecutable());

    const QString hex = key.publicKeyHex();
    // A key of 32 bytes is written as 64 hex digits. 62 digits make only 31 bytes, 66 make 33, and
    // g is no hex digit. Each has to give an empty key, not a shortened or padded one.
    for (const QString& bad :
         QStringList{QStringLiteral("zz"), hex.left(62), hex + QStringLiteral("00"), QStringLiteral("g") + hex.mid(1)})
        EXPECT_TRUE(updates::decodePublicKey(bad).isEmpty()) << qPrintable(bad);
    {
        const auto defaults = platform::userDefaults();
        // Both values have to go again: the built-in address can only show once the stored one is
        // removed, and a later test would otherwise find this test's settings.
        defaults->remove(QStringLiteral("latestReleaseUrl"));
        defaults->remove(QStringLiteral("publicKey"));
    }
    configuration = updates::UpdateConfiguration::current();
    EXPECT_EQ(configuration.latestReleaseUrl, QUrl(QString::fromLatin1(updates::defaultLatestReleaseUrl)));
}

TEST(Staging, AnApplicationFolderIsOneWhoseManifestListsItsLauncher) {
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    // Gives false unless the file could be opened and each byte was taken, so that ASSERT_TRUE
    // stops the test when its own files could not be made.
    const auto write = [](const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    ASSERT_TRUE(test::writeInstalledFolder(root + QStringLiteral("/opt/Orvanta"), QStringLiteral("1.0.0")));
    // The launcher's path goes in and the folder above its bin folder comes out.
    EXPECT_EQ(updates::installedFolder(root + QStringLiteral("/opt/Orvanta/bin/orvanta")),
              root + QStringLiteral("/opt/Orvanta"));

    // A shared prefix as an older install left it: bin/orvanta and VERSION among other applications' files.
    const QString prefix = root + QStringLiteral("/prefix");
    ASSERT_TRUE(write(prefix + QStringLiteral("/bin/orvanta"), "#!/bin/sh\n") &&
                write(prefix + QStringLiteral("/VERSION"), "1.0.0\n") &&
                write(prefix + QStringLiteral("/share/other/data"), "not ours"));
    EXPECT_FALSE(updates::installedFolder(prefix + QStringLiteral("/bin/orvanta")));
    // A manifest that no install wrote, or one that does not list the launcher.
    ASSERT_TRUE(write(prefix + QStringLiteral("/MANIFEST"), "bin/orvanta\nVERSION\n"));
    // This manifest names the launcher but lacks the opening line "orvanta install manifest 1";
    // the next one has that line but not the launcher. Either lack is enough for the folder not to
    // count as the application's.
    EXPECT_FALSE(updates::installedFolder(prefix + QStringLiteral("/bin/orvanta")));
    ASSERT_TRUE(write(prefix + QStringLiteral("/MANIFEST"), "orvanta install manifest 1\nVERSION\n"));
    EXPECT_FALSE(updates::installedFolder(prefix + QStringLiteral("/bin/orvanta")));
    // Ours but damaged: the folder is the application's, and the updater says what is wrong with it.
    ASSERT_TRUE(write(prefix + QStringLiteral("/MANIFEST"), "orvanta install manifest 1\nbin/orvanta\n/etc/passwd\n"));
    // The absolute path makes the manifest invalid, yet the folder is still found. Otherwise the
    // user would be told that the system's package manager handles updates, and not that the
    // manifest is damaged.
    EXPECT_EQ(updates::installedFolder(prefix + QStringLiteral("/bin/orvanta")), prefix);

    // A build folder is told from a system install by its CMake cache.
    ASSERT_TRUE(write(root + QStringLiteral("/build/orvanta"), "") &&
                write(root + QStringLiteral("/build/CMakeCache.txt"), ""));
    // installedFolder finds nothing for a build folder and for a system install alike, so
    // isBuildFolder is needed to tell the two apart.
    EXPECT_FALSE(updates::installedFolder(root + QStringLiteral("/build/orvanta")));
    EXPECT_TRUE(updates::isBuildFolder(root + QStringLiteral("/build/orvanta")));
    EXPECT_FALSE(updates::isBuildFolder(prefix + QStringLiteral("/bin/orvanta")));
}

TEST(Staging, ACopyThatCannotTakeAnUpdateSaysWhyAndAsksTheServerNothing) {
    struct Case {
        const char* name;
        std::function<void(test::UpdaterHarness&)> prepare;
        // A function and not a text, because several messages contain paths of the harness, which
        // are known only once it has been made.
        std::function<QString(const test::UpdaterHarness&)> problem;
    };
    const auto says = [](const QString& text) { return [text](const test::UpdaterHarness&) { return text; }; };
    // The path is relative to the installed folder, and missing parent folders are made first. The
    // manifest is left alone, which is what makes the file foreign there.
    const auto addFile = [](const QString& relative) {
        return [relative](test::UpdaterHarness& h) {
            QDir().mkpath(QFileInfo(h.target + QLatin1Char('/') + relative).absolutePath());
            QFile file(h.target + QLatin1Char('/') + relative);
            file.open(QIODevice::WriteOnly);
            file.write("the user's");
        };
    };
    const Case cases[] = {
        {"a build folder",
         [](test::UpdaterHarness& h) {
             // Like the next case this has no install target; the flag set below is all that tells
             // a build folder from an install the system manages.
             h.configuration.installTarget.reset();
             h.configuration.runsFromBuildFolder = true;
         },
         says(QStringLiteral("Running from a build folder"))},
        {"an install the system manages", [](test::UpdaterHarness& h) { h.configuration.installTarget.reset(); },
         says(QStringLiteral("Updates are managed by the system's package manager"))},
        {"no key (the default build)", [](test::UpdaterHarness& h) { h.configuration.publicKey.clear(); },
         says(QStringLiteral("This build has no key to verify updates with"))},
        {"no exchange helper",
         [](test::UpdaterHarness& h) { h.configuration.exchangeTool = h.root + QStringLiteral("/nothing"); },
         [](const test::UpdaterHarness& h) {
             return QStringLiteral("The install is incomplete: %1/nothing is missing").arg(h.root);
         }},
        {"an exchange helper that does not run here",
         [](test::UpdaterHarness& h) {
             h.configuration.exchangeTool = h.root + QStringLiteral("/empty/orvanta-exchange");
             QDir().mkpath(h.root + QStringLiteral("/empty"));
             // The file is there and marked executable but has no content, so only an attempt to
             // run it can show that it is of no use.
             QFile helper(h.configuration.exchangeTool);
             helper.open(QIODevice::WriteOnly);
             helper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         },
         [](const test::UpdaterHarness& h) {
             return QStringLiteral("The install helper %1/empty/orvanta-exchange cannot run on this computer, so no "
                                   "update can be installed. Reinstall Orvanta: put the Orvanta folder of the latest "
                                   "release from https://github.com/pellwick/orvanta in place of %2")
                 .arg(h.root, h.target);
         }},
        {"a file the install did not write", addFile(QStringLiteral("settings.json")),
         [](const test::UpdaterHarness& h) {
             return QStringLiteral("%1 holds files Orvanta did not install, such as settings.json").arg(h.target);
         }},
        {"a file in a folder of the install", addFile(QStringLiteral("bin/helper")),
         [](const test::UpdaterHarness& h) {
             return QStringLiteral("%1 holds files Orvanta did not install, such as bin/helper").arg(h.target);
         }},
        {"an empty folder", [](test::UpdaterHarness& h) { QDir().mkpath(h.target + QStringLiteral("/models")); },
         [](const test::UpdaterHarness& h) {
             // A folder is named with a slash at its end. Even one with nothing in it stands in
             // the way of an update.
             return QStringLiteral("%1 holds files Orvanta did not install, such as models/").arg(h.target);
         }},
        {"its manifest gone", [](test::UpdaterHarness& h) { QFile::remove(h.target + QStringLiteral("/MANIFEST")); },
         says(QStringLiteral("Updates are managed by the system's package manager"))},
        {"its manifest damaged",
         [](test::UpdaterHarness& h) {
             // Appended to the valid text, so the launcher is still listed and the folder still
             // recognised. Only the two added paths, which lead outside, spoil it, and the message
             // differs from that for a removed manifest.
             QFile file(h.target + QStringLiteral("/MANIFEST"));
             file.open(QIODevice::Append);
             file.write("../../etc/passwd\n/abs\n");
         },
         [](const test::UpdaterHarness& h) {
             return QStringLiteral("The install folder's manifest is damaged: %1/MANIFEST").arg(h.target);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::UpdaterHarness h;
        // A good newer release is on offer in each case, so an empty list of requests cannot be
        // put down to there being nothing to fetch.
        h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
        c.prepare(h);
        ASSERT_TRUE(h.check());
        // A launch check, and yet the problem is shown, unlike a server that could not be reached
        // at launch. The version stays unset because the server was never asked for one.
        const QList<FlagGroup> expected{{true, std::nullopt, false, std::nullopt, {}},
                                        {false, false, false, std::nullopt, c.problem(h)}};
        EXPECT_EQ(h.groups, expected);
        EXPECT_TRUE(h.server.requests().isEmpty()) << "nothing is asked of the server";
        EXPECT_TRUE(h.log.contains(QStringLiteral("No update can be installed: ") + c.problem(h),
                                   QStringLiteral("Pellwick.Orvanta.Updater")));
        EXPECT_TRUE(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/work")).isEmpty());
    }
}

// Runs `check` as a user who is not root (in a thread of its own when this process is root), so that folder
// permissions apply to it.
QString asUnprivilegedUser(const std::function<QString()>& check) {
    // Root is not held back by folder permissions and would find each folder writable, so only a
    // process without that right can run the check as it is.
    if (::geteuid() != 0)
        return check();
    QString result;
    // Once all three ids are given up the thread cannot take them back, so one is used that ends
    // right afterwards. The group goes first: after the user id has changed, the thread would no
    // longer be allowed to change it.
    std::thread thread([&] {
        // The raw system calls change this thread's ids only (the C library's would change every thread's).
        if (::syscall(SYS_setresgid, 65534, 65534, 65534) != 0 || ::syscall(SYS_setresuid, 65534, 65534, 65534) != 0)
            result = QStringLiteral("could not become nobody");
        else
            result = check();
    });
    // The thread writes to result through a reference, so it has to be finished before result is
    // read.
    thread.join();
    return result;
}

TEST(Staging, AFolderThisUserCannotChangeIsNamed) {
    struct Case {
        const char* name;
        QString readOnly; // below the harness's root
    };
    const Case cases[] = {
        {"the folder holding the application's", QStringLiteral("/apps")},
        {"the application's", QStringLiteral("/apps/Orvanta")},
        {"one of its folders", QStringLiteral("/apps/Orvanta/bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::UpdaterHarness h;
        // Open to everyone but the one folder.
        for (const QString& folder : QStringList{h.folder.path(), h.root + QStringLiteral("/apps"), h.target,
                                                 h.target + QStringLiteral("/bin")})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        // Mode 0555 lets anyone list and enter the folder but not create, rename or remove
        // anything in it.
        ASSERT_EQ(::chmod(QFile::encodeName(h.root + c.readOnly).constData(), 0555), 0);
        // A copy, because updateObstacle is called directly and only the helper's path is to
        // differ.
        updates::UpdateConfiguration configuration = h.configuration;
        // A helper any user may run.
        configuration.exchangeTool = h.root + QStringLiteral("/helper/orvanta-exchange");
        QDir().mkpath(h.root + QStringLiteral("/helper"));
        QFile helper(configuration.exchangeTool);
        ASSERT_TRUE(helper.open(QIODevice::WriteOnly) && helper.write(test::standInProgram("exit 64\n")) > 0 &&
                    helper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther));
        // Closed before it is run: the last bytes may still be in the QFile buffer, and Linux does
        // not execute a file open for writing.
        helper.close();
        // The text has to name the one closed folder, although its neighbours are involved too. If
        // the change of user failed, its own message would come back and the comparison would
        // fail.
        EXPECT_EQ(asUnprivilegedUser([&] { return updates::updateObstacle(configuration); }),
                  QStringLiteral("No permission to write ") + h.root + c.readOnly);
        // The counterpart: with nothing changed but this mode the obstacle has to go away, so
        // neither the other user nor the helper caused it.
        ASSERT_EQ(::chmod(QFile::encodeName(h.root + c.readOnly).constData(), 0777), 0);
        EXPECT_EQ(asUnprivilegedUser([&] { return updates::updateObstacle(configuration); }), QString())
            << "writable, the same copy can take an update";
    }
}

TEST(Staging, NoUpdateIsOfferedWhereTheFilesystemCannotSwapTwoFoldersInOneStep) {
    test::UpdaterHarness h;
    h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
    // The applications' folder, seen through a filesystem without the exchange.
    const QString apps = h.root + QStringLiteral("/apps");
    const QString source = h.root + QStringLiteral("/source");
    // The real folder moves aside and an empty one takes its place as the mount point. Seen
    // through the mount, the installed copy keeps its old path, so the harness's target still
    // fits.
    ASSERT_TRUE(QDir().rename(apps, source) && QDir().mkpath(apps));
    const test::NoExchangeMount mount(source, apps);
    if (!mount.mounted)
        GTEST_SKIP() << "no FUSE or bindfs here";
    ASSERT_TRUE(h.check());
    const QString problem =
        QStringLiteral("The filesystem of %1 cannot swap two folders in one step, which updates need").arg(apps);
    // The version is unset and the second flag false: the obstacle is found before the release is
    // asked about, so a user is not offered an update that could not be installed.
    EXPECT_EQ(h.groups.last(), (FlagGroup{false, false, false, std::nullopt, problem}));
    EXPECT_TRUE(h.server.requests().isEmpty()) << "nothing is downloaded";
    EXPECT_EQ(test::UpdaterHarness::entriesOf(apps), (QStringList{QStringLiteral("Orvanta"), QStringLiteral("canary")}))
        << "the folders of the try are gone";
}

TEST(Staging, AFullDiskWhileUnpackingSaysSoAndWhere) {
    test::UpdaterHarness h;
    // Random bytes keep their size, so this one file needs 1,048,576 bytes where the mounted disk
    // below has 256 KiB = 262,144. Unpacking is bound to run out of room partway.
    QByteArray noise(1 << 20, Qt::Uninitialized);
    randombytes_buf(noise.data(), size_t(noise.size()));
    h.serveArchive(releaseWith({ArchiveEntry::file("Orvanta/lib/big", noise)}));
    // The applications' folder on a disk too small for the release.
    const QString apps = h.root + QStringLiteral("/apps");
    // The mount would only hide what the harness put here, so the folder is emptied first; the
    // installed copy is written again on the small disk.
    ASSERT_TRUE(QDir(apps).removeRecursively() && QDir().mkpath(apps));
    if (::mount("none", QFile::encodeName(apps).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "this user cannot mount a filesystem";
    // Runs however the test ends, also when an ASSERT returns early. Being declared after the
    // harness it is destroyed before it, so the disk is gone by the time the harness is.
    // MNT_DETACH lets the unmount go through even if something there is still in use.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(apps).constData(), MNT_DETACH); });
    // Has to follow the mount: written before it, the copy would be hidden beneath the new disk.
    ASSERT_TRUE(test::writeInstalledFolder(h.target, QStringLiteral("1.0.0")));
    // The text says that the update could not be unpacked, not that it was refused, since the disk
    // is to blame and not the release.
    const QString problem =
        QStringLiteral("Could not unpack the update to 2.0.0: the disk holding %1 is full").arg(apps);
    ASSERT_TRUE(h.check([&] { return h.groups.last().problem == problem; }));
    EXPECT_TRUE(h.log.contains(QStringLiteral("Update error: the disk holding %1 is full").arg(apps),
                               QStringLiteral("Pellwick.Orvanta.Updater")));
    // The canary is not in this list because it went when the folder was emptied above. The
    // half-unpacked staging folder has to be gone as well.
    EXPECT_EQ(test::UpdaterHarness::entriesOf(apps), QStringList{QStringLiteral("Orvanta")});
    EXPECT_TRUE(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/work")).isEmpty());
}
