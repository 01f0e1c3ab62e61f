// Quitting while the updater works: whatever it had fetched or staged goes, on the worker's own thread.
#include "updates/UpdaterHarness.h"

#include "support/TestEnvironment.h"
#include "updates/install/Journal.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <sodium.h>

using namespace orvanta;

namespace {

// Files below `folder`, at any depth.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    // QDir::Hidden includes dot files, which would otherwise be skipped and make a folder with
    // leftovers look empty.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

TEST(UpdaterShutdown, QuittingDuringADownloadLeavesNothingBehind) {
    test::UpdaterHarness h;
    // Large enough that what arrived is on disk, not only in a write buffer.
    QByteArray noise(1 << 20, Qt::Uninitialized);
    // Random bytes do not compress, so the archive stays at about 1 MiB and the half that is sent
    // at about 512 KiB.
    randombytes_buf(noise.data(), size_t(noise.size()));
    h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0"), {test::ArchiveEntry::file("Orvanta/lib/big", noise)}));
    // A server that sends half the archive, then nothing more.
    const QByteArray archive = test::readFile(h.folder.filePath(QStringLiteral("release.zip")));
    h.server.route("/download/Orvanta-2.0.0.zip", [archive](const test::HttpRequest&) {
        test::HttpResponse r = test::HttpResponse::text(archive);
        // Stalling is not the same as closing the connection: the download neither fails nor ends
        // by itself, so the quit is sure to fall in the middle of it.
        r.stallAfter = archive.size() / 2;
        return r;
    });
    const QString work = h.root + QStringLiteral("/work");
    h.updater().checkForUpdates(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList files = filesBelow(work);
            // The 65536 bytes allow for data still in a buffer on its way to the disk; waiting for
            // the full half could run into the time limit.
            return files.size() == 1 && QFileInfo(files.first()).size() >= archive.size() / 2 - 65536;
        },
        20000))
        << "the download is under way";

    // The folder is looked at right after this call, without turning the event loop, so shutdown
    // may not return before the worker has cleaned up.
    h.updater().shutdown();
    EXPECT_EQ(test::UpdaterHarness::entriesOf(work), QStringList()) << "the partial archive and its folder are gone";
    // Its transfer and timers were ended on the thread they belong to.
    for (const test::CapturedMessage& message : h.log.messages())
        EXPECT_LT(message.type, QtWarningMsg) << qPrintable(message.text);
}

TEST(UpdaterShutdown, QuittingBeforeAStagedUpdateIsShownRemovesIt) {
    test::UpdaterHarness h;
    h.serveArchive(test::releaseEntries(QStringLiteral("2.0.0")));
    h.updater().checkForUpdates(true);
    // The main thread does not turn its event loop meanwhile: the staged update waits to be shown.
    const QString apps = h.root + QStringLiteral("/apps");
    QElapsedTimer clock;
    clock.start();
    // Sleeps instead of using qWaitFor, which would run the event loop and let the staged update
    // be shown. The script in the work folder is the sign that the worker has come that far.
    while (filesBelow(h.root + QStringLiteral("/work")).filter(QStringLiteral("update.sh")).isEmpty() &&
           clock.elapsed() < 20000)
        QThread::msleep(10);
    ASSERT_EQ(filesBelow(h.root + QStringLiteral("/work")).filter(QStringLiteral("update.sh")).size(), 1);

    h.updater().shutdown();
    // Gives a hand-over queued before the quit its chance to arrive. Without this the ready list
    // would be empty merely because no event had run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.ready.isEmpty()) << "not shown after the quit";
    // The staging folder is made beside the installed one, so a leftover would show here as a
    // further entry.
    EXPECT_EQ(test::UpdaterHarness::entriesOf(apps),
              (QStringList{QStringLiteral("Orvanta"), QStringLiteral("canary")}));
    EXPECT_EQ(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/work")), QStringList());
}

TEST(UpdaterShutdown, QuittingWhileAProgramIsAskedWhetherItRunsEndsTheQuestion) {
    struct Case {
        const char* name;
        bool installedHelper; // else a program of the release
    };
    for (const Case& c : {Case{"the installed copy's install helper", true}, Case{"a program of the release", false}}) {
        SCOPED_TRACE(c.name);
        test::UpdaterHarness h;
        // A minute is longer than the limits used below, so a quit that waits for the answer
        // cannot pass just because the question timed out.
        h.configuration.limits.programAnswerTimeout = std::chrono::seconds(60);
        const QString pid = h.root + QStringLiteral("/pid");
        // The shell writes its own pid and then turns into sleep through exec, so the recorded pid
        // is that of the silent process itself.
        const QByteArray silent = "#!/bin/sh\necho $$ > '" + QFile::encodeName(pid) + "'\nexec sleep 60\n";
        QList<test::ArchiveEntry> release = test::releaseEntries(QStringLiteral("2.0.0"));
        if (c.installedHelper) {
            h.configuration.exchangeTool = h.root + QStringLiteral("/orvanta-exchange");
            // Linux does not execute a file that is still open for writing, so this object has to
            // go out of scope, and so close the file, before the check starts.
            QFile helper(h.configuration.exchangeTool);
            ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
            helper.write(silent);
            helper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            for (test::ArchiveEntry& entry : release)
                if (entry.path == "Orvanta/bin/orvanta-model-check")
                    entry = test::ArchiveEntry::file(entry.path, silent, 0755);
        }
        h.serveArchive(release);
        h.updater().checkForUpdates(true);
        // The line end is written last, so once it is there the pid before it is complete.
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::readFile(pid).endsWith('\n'); }, 20000)) << "it is asked";

        QElapsedTimer quit;
        quit.start();
        h.updater().shutdown();
        // Held by the question, the quit would last its whole minute.
        EXPECT_LT(quit.elapsed(), 20000);
        // The program has to be gone, not merely no longer waited for. An empty result from
        // processStartTicks is taken to mean that no such process exists.
        const int asked = test::readFile(pid).trimmed().toInt();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !updates::install::processStartTicks(asked); }, 5000))
            << "the program asked still runs";
        EXPECT_FALSE(h.log.contains(QStringLiteral("cannot run on this computer"),
                                    QStringLiteral("Pellwick.Orvanta.Updater")))
            << "no verdict on a program that was not waited for";
        EXPECT_TRUE(h.ready.isEmpty());
        EXPECT_EQ(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/apps")),
                  (QStringList{QStringLiteral("Orvanta"), QStringLiteral("canary")}));
        EXPECT_EQ(test::UpdaterHarness::entriesOf(h.root + QStringLiteral("/work")), QStringList());
    }
}
