/*
 * Drives the end of an update through real dialogs and files: a staged update is offered, a click
 * on restart hands its folders to a script, and the next launch judges the version recorded in the
 * settings. Buttons are found by object name and clicked, while the dialogs' startScript and
 * terminate members are replaced, so outcomes can be counted instead of ending the test process. A
 * restart finishes some time after its click, so the tests wait with qWaitFor, which keeps the
 * event loop running. The pending-version setting, the `current` dialogs and the global thread
 * pool outlive a single test, which is why tests clear or drain them.
 */
#include "updates/UpdateDialogs.h"
#include "notch/NotchModel.h"
#include "platform/AppPaths.h"
#include "support/LogCapture.h"
#include "support/ReleaseArchive.h"
#include "support/TestEnvironment.h"
#include "updates/InstallScript.h"
#include "updates/OpenedAddresses.h"
#include "updates/UpdatesWiring.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

using namespace orvanta;
using updates::UpdateFailedDialog;
using updates::UpdateReadyDialog;

namespace {

// Settings key that carries the expected version from one launch to the next. It persists between
// tests, so a test that depends on its absence removes it first.
const QString pendingKey = QString::fromLatin1(updates::pendingUpdateVersionKey);

// A staged update's folders, made by hand, with the install script and this build's install helper.
updates::StagedUpdate fakeStagedUpdate(const QString& root, const QString& name) {
    updates::StagedUpdate update;
    update.newVersion = QStringLiteral("2.0.0");
    // With root /tmp/x and name "a" this gives /tmp/x/work-a, /tmp/x/.Orvanta.update-a and, inside
    // the latter, Orvanta. The target is /tmp/x/Orvanta whatever the name, so two updates under
    // one root have separate folders but the same target.
    update.workFolder = root + QStringLiteral("/work-") + name;
    update.scriptPath = update.workFolder + QStringLiteral("/update.sh");
    update.stagingFolder = root + QStringLiteral("/.Orvanta.update-") + name;
    update.stagedFolder = update.stagingFolder + QStringLiteral("/Orvanta");
    update.target = root + QStringLiteral("/Orvanta");
    // The script is written into this folder below, so it has to exist first.
    QDir().mkpath(update.workFolder);
    test::writeInstalledFolder(update.stagedFolder, update.newVersion);
    updates::writeInstallScript(update.scriptPath);
    // QFile::copy creates no folders. The staging folder exists by now because the staged folder
    // was written inside it.
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/orvanta-exchange"),
                update.stagingFolder + QStringLiteral("/exchange"));
    return update;
}

// The longest the main thread went without handling a timer that fires every 5 ms, from construction to
// `longest()`: how long the thread was held, or, on a loaded computer, not given the processor (which can take a
// few hundred milliseconds beside busy loops).
class MainThreadWatch {
  public:
    // The clock starts before the timer and m_last begins at 0, so the first gap is counted from
    // construction. The connection ends with m_timer, a member, so the captured `this` cannot
    // outlive the watch.
    MainThreadWatch() {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(5);
    }
    // Closes the gap that is still open before answering. Without this last tick, a hold that
    // ended just now, with its timer event not yet handled, would be missed.
    qint64 longest() {
        tick();
        return m_longest;
    }

  private:
    void tick() {
        const qint64 now = m_clock.elapsed();
        // With ticks at 5, 10 and 310 ms the gaps are 5, 5 and 300, so the result is 300.
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QElapsedTimer m_clock;
    QTimer m_timer;
    // Time of the last tick in milliseconds on m_clock, not a wall-clock time.
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Searches the whole widget tree below root, not just direct children. Contains on the returned
// list matches a label's entire text, so a test looking for part of a text joins the list first.
QStringList labels(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Records the addresses the desktop would open.

} // namespace

// Runs the start-up check once for each recorded value. A version equal to or older than the
// running one counts as success, a newer one as failure, and an absent one as nothing to judge.
TEST(PendingUpdate, StartUpJudgesTheRecordedVersionOnce) {
    const updates::StartupServices services = updates::startupServices();
    ASSERT_TRUE(services.checkPendingUpdate);
    ASSERT_TRUE(services.checkForUpdates);
    ASSERT_TRUE(services.showAutomationDialog);
    struct Case {
        // With nullopt the setting is not written at all, which differs from recording an empty
        // version.
        std::optional<QString> recorded;
        bool failed;
        QString log; // empty: no log line at all
    };
    const QString running = QStringLiteral(ORVANTA_VERSION);
    const Case cases[] = {
        {std::nullopt, false, {}},
        {running, false, QStringLiteral("Update succeeded: now running v") + running},
        {QStringLiteral("0.0.1"), false, QStringLiteral("Update succeeded: now running v") + running},
        {QStringLiteral("99.0"), true, QStringLiteral("Update failed: expected v99.0 but running v") + running},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.recorded.value_or(QStringLiteral("absent"))));
        // A dialog left by an earlier case or test would make the check on `current` below see the
        // wrong one.
        UpdateFailedDialog::current.reset();
        if (c.recorded)
            platform::userDefaults()->setValue(pendingKey, *c.recorded);
        test::LogCapture log;
        EXPECT_EQ(services.checkPendingUpdate(), c.failed);
        // Compares the complete list of captured lines, so a repeated or additional line fails as
        // well as a missing one.
        EXPECT_EQ(log.texts(QStringLiteral("Pellwick.Orvanta.Updater")),
                  c.log.isEmpty() ? QStringList() : QStringList{c.log});
        EXPECT_FALSE(platform::userDefaults()->contains(pendingKey)) << "judged at one launch only";
        EXPECT_EQ(UpdateFailedDialog::current != nullptr, c.failed);
        if (c.failed) {
            EXPECT_TRUE(UpdateFailedDialog::current->panel()->isVisible());
            EXPECT_TRUE(labels(UpdateFailedDialog::current->panel()).contains(QStringLiteral("v99.0")));
            // The next launch finds nothing recorded.
            EXPECT_FALSE(services.checkPendingUpdate());
        }
    }
    UpdateFailedDialog::current.reset();
}

TEST(UpdateDialogs, TheFailedDialogOffersTheWebsiteAndQuits) {
    test::OpenedAddresses opened;
    UpdateFailedDialog dialog(QStringLiteral("1.0.0"), QStringLiteral("2.0.0"));
    int quits = 0;
    // Replaced before the dialog is shown, so that the quit click only raises the counter.
    dialog.terminate = [&] { ++quits; };
    dialog.show();
    EXPECT_EQ(dialog.panel()->width(), 400);
    // Joined into one string because the sentence is only part of what the labels may hold.
    EXPECT_TRUE(labels(dialog.panel())
                    .join(QLatin1Char(' '))
                    .contains(QStringLiteral("The automatic update to v2.0.0 failed. Please download and install the "
                                             "latest version manually from the "
                                             "website.")));
    auto* website = dialog.panel()->findChild<QAbstractButton*>(QStringLiteral("website"));
    ASSERT_TRUE(website);
    QTest::mouseClick(website, Qt::LeftButton);
    // Equality with a one-element list also proves that a single click opens the address just
    // once.
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QString::fromLatin1(updates::websiteUrl))});
    EXPECT_TRUE(dialog.panel()->isVisible()) << "the website leaves the dialog open";
    EXPECT_EQ(quits, 0);
    QTest::mouseClick(dialog.panel()->findChild<QAbstractButton*>(QStringLiteral("quit")), Qt::LeftButton);
    EXPECT_EQ(quits, 1);
}

TEST(UpdateDialogs, RestartRecordsTheVersionAndHandsTheFoldersToTheScript) {
    QTemporaryDir dir;
    const updates::StagedUpdate update = fakeStagedUpdate(dir.path(), QStringLiteral("a"));
    platform::userDefaults()->remove(pendingKey);
    {
        // The inner scope destroys the dialog before the folder checks below, as happens when the
        // application quits.
        UpdateReadyDialog dialog(QStringLiteral("1.0.0"), update);
        QString program;
        QStringList arguments;
        int quits = 0;
        // The install helper takes the update over: it writes its journal.
        dialog.startScript = [&](const QString& p, const QStringList& a) {
            program = p, arguments = a;
            // The file's existence is the sign that the helper has taken over. Opening it for
            // writing creates it, and it may stay empty.
            QFile journal(update.stagingFolder + QStringLiteral("/journal"));
            return journal.open(QIODevice::WriteOnly);
        };
        dialog.terminate = [&] { ++quits; };
        dialog.show();
        EXPECT_TRUE(labels(dialog.panel()).contains(QStringLiteral("v1.0.0")));
        EXPECT_TRUE(labels(dialog.panel()).contains(QStringLiteral("v2.0.0")));
        QTest::mouseClick(dialog.panel()->findChild<QAbstractButton*>(QStringLiteral("restart")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return quits > 0; }, 20000));
        // By the time terminate is called the version must already be stored, since nothing can be
        // written after the application has quit.
        EXPECT_EQ(platform::userDefaults()->value(pendingKey).toString(), QStringLiteral("2.0.0"));
        EXPECT_EQ(program, QStringLiteral("/bin/sh"));
        // The order is a contract with the script: sh takes the first entry as the file to run, so
        // the script sees the process id as $1, the staged folder as $2, the target as $3 and the
        // work folder as $4.
        EXPECT_EQ(arguments, (QStringList{update.scriptPath, QString::number(QCoreApplication::applicationPid()),
                                          update.stagedFolder, update.target, update.workFolder}));
        EXPECT_EQ(quits, 1);
    }
    // The script removes them once it has run; the dialog going away with the application does not.
    QThreadPool::globalInstance()->waitForDone();
    // Looked at only once the thread pool is idle, so a removal still queued there would show up
    // here.
    EXPECT_TRUE(QFileInfo::exists(update.stagedFolder));
    EXPECT_TRUE(QFileInfo::exists(update.workFolder));
    EXPECT_EQ(platform::userDefaults()->value(pendingKey).toString(), QStringLiteral("2.0.0"))
        << "the next launch judges the update, whatever the dialog did as the application quit";
    platform::userDefaults()->remove(pendingKey);
}

// Each case breaks the hand-over at a different point, then expects the same end: a toast and a
// log line with the cause, no recorded version, no quit, and both update folders gone.
TEST(UpdateDialogs, ARestartThatCannotHandOverRemovesTheUpdateSaysWhyAndNeverHoldsTheMainThread) {
    const QString reinstall = QStringLiteral(
        "Reinstall Orvanta: put the Orvanta folder of the latest release from https://github.com/pellwick/orvanta "
        "in place of %1");
    struct Case {
        const char* name;
        // Sets up the update's install helper (the copy in its staging folder) and the script's start.
        std::function<void(const updates::StagedUpdate&, UpdateReadyDialog&, const QString& pids)> prepare;
        // A function, not a fixed text, because some messages contain the case's temporary paths,
        // known only once the update exists.
        std::function<QString(const updates::StagedUpdate&)> cause;
        // 0 where the helper is found unusable before the script is tried, 1 where the script's
        // start is reached.
        int scriptStarts;
    };
    // Deletes the old file first, so the new one takes neither content nor permissions from it.
    // Returns true only if every byte was accepted and the file was made executable for its owner.
    const auto replaceHelper = [](const updates::StagedUpdate& update, const QByteArray& content) {
        const QString helper = update.stagingFolder + QStringLiteral("/exchange");
        QFile::remove(helper);
        QFile file(helper);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
               file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const Case cases[] = {
        {"the script cannot start",
         [](const updates::StagedUpdate&, UpdateReadyDialog& dialog, const QString&) {
             dialog.startScript = [](const QString&, const QStringList&) { return false; };
         },
         [](const updates::StagedUpdate&) { return QStringLiteral("the install script could not be started"); }, 1},
        {"the installed copy's helper cannot run (an empty file)",
         [&](const updates::StagedUpdate& update, UpdateReadyDialog&, const QString&) {
             // A failed ASSERT_TRUE returns from this lambda only; the test body would carry on.
             ASSERT_TRUE(replaceHelper(update, {}));
         },
         [&](const updates::StagedUpdate& update) -> QString {
             // The message names the helper's path under the target, though the file emptied above
             // is the copy in the staging folder.
             return QStringLiteral("the install helper %1/bin/orvanta-exchange cannot run on this computer.\n")
                        .arg(update.target) +
                    reinstall.arg(update.target);
         },
         0},
        // The real script, detached, starts a helper that runs but never writes its journal.
        {"the helper never takes over",
         [&](const updates::StagedUpdate& update, UpdateReadyDialog&, const QString& pids) {
             // Called with --version alone, this helper prints a line and exits with success, so
             // it passes as runnable. Called otherwise it stores its process id and becomes sleep;
             // exec keeps the same id, so the id in the file is the one to kill later.
             ASSERT_TRUE(replaceHelper(update, "#!/bin/sh\n[ \"$*\" != --version ] || exec echo orvanta-exchange test\n"
                                               "echo $$ > '" +
                                                   QFile::encodeName(pids) + "'\nexec sleep 30\n"));
         },
         [](const updates::StagedUpdate&) {
             // The 2 comes from takeOverSeconds, set in the loop below; change both together.
             return QStringLiteral("the install helper did not take it over within 2 s");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // Lies beside the update's folders, not in them, so it survives their removal and can be
        // read at the end.
        const QString pids = dir.filePath(QStringLiteral("pids"));
        const updates::StagedUpdate update = fakeStagedUpdate(dir.path(), QStringLiteral("a"));
        platform::userDefaults()->remove(pendingKey);
        notch::NotchModel model;
        updates::presentUpdateReady(QStringLiteral("1.0.0"), update, &model);
        UpdateReadyDialog& dialog = *UpdateReadyDialog::current;
        // Atomic because startScript may be called from another thread than the one that reads the
        // count.
        std::atomic<int> starts = 0;
        c.prepare(update, dialog, pids);
        // Taken after prepare, which may have replaced startScript, so the counting wrapper calls
        // whichever start the case chose. The wrapper holds it by value; calling
        // dialog.startScript from inside would call the wrapper itself without end.
        const auto start = dialog.startScript;
        dialog.startScript = [&, start](const QString& program, const QStringList& arguments) {
            ++starts;
            return start(program, arguments);
        };
        dialog.takeOverSeconds = 2;
        int quits = 0;
        dialog.terminate = [&] { ++quits; };
        test::LogCapture log;
        // Created right before the click, so the set-up above is not counted as time the main
        // thread was held.
        MainThreadWatch watch;
        QTest::mouseClick(dialog.panel()->findChild<QAbstractButton*>(QStringLiteral("restart")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.showToast(); }, 20000));
        // Held, it would be for the whole hand-over (2 s and more); it takes a few milliseconds of it.
        EXPECT_LT(watch.longest(), 500) << "milliseconds the main thread was held";
        const QString cause = c.cause(update);
        EXPECT_EQ(model.toastMessage().toStdString(), "Could not start the update to 2.0.0: " + cause.toStdString());
        // The log line has the cause on one line: the line break before "Reinstall" becomes a
        // space there, while the toast keeps it.
        EXPECT_TRUE(
            log.contains(QStringLiteral("Update error: ") + QString(cause).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                         QStringLiteral("Pellwick.Orvanta.Updater")));
        EXPECT_EQ(starts, c.scriptStarts);
        EXPECT_EQ(quits, 0) << "the application keeps running";
        EXPECT_FALSE(platform::userDefaults()->contains(pendingKey)) << "no update to judge at the next launch";
        EXPECT_FALSE(dialog.panel()->isVisible());
        // Waits because the folders may still be in the course of removal when the toast appears.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !QFileInfo::exists(update.stagingFolder) && !QFileInfo::exists(update.workFolder); }, 5000));
        // A second click starts nothing.
        QTest::mouseClick(dialog.panel()->findChild<QAbstractButton*>(QStringLiteral("restart")), Qt::LeftButton);
        // Runs the event loop for a moment, so that a start set off by the second click has time
        // to be counted.
        QTest::qWait(50);
        EXPECT_EQ(starts, c.scriptStarts);
        // `current` outlives the loop body, while the dialog's callbacks refer to `starts` and
        // `quits` inside it, so the dialog has to go first.
        UpdateReadyDialog::current.reset();
        // Only the last case's helper writes an id. The check for empty matters: empty text
        // converts to 0, and kill with 0 signals the whole process group, this test included.
        if (const QByteArray pid = test::readFile(pids).trimmed(); !pid.isEmpty())
            ::kill(pid.toInt(), SIGKILL);
    }
}

// Destroys the dialog in the middle of its wait for the helper, and expects the recorded version
// and the folders to be cleaned up as after a failed restart.
TEST(UpdateDialogs, QuittingDuringARestartEndsItsWaitAndLeavesNoVersionToJudge) {
    QTemporaryDir dir;
    const updates::StagedUpdate update = fakeStagedUpdate(dir.path(), QStringLiteral("a"));
    platform::userDefaults()->remove(pendingKey);
    notch::NotchModel model;
    updates::presentUpdateReady(QStringLiteral("1.0.0"), update, &model);
    std::atomic<bool> started = false;
    // The script starts, and nothing takes the update over.
    UpdateReadyDialog::current->startScript = [&](const QString&, const QStringList&) { return started = true; };
    // Far above the 10 s limit checked below, so a wait that ran its full length would fail the
    // test.
    UpdateReadyDialog::current->takeOverSeconds = 30;
    QTest::mouseClick(UpdateReadyDialog::current->panel()->findChild<QAbstractButton*>(QStringLiteral("restart")),
                      Qt::LeftButton);
    // Reaching the script's start shows that the restart is under way; resetting the dialog
    // earlier would test a different moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 20000));
    QElapsedTimer clock;
    clock.start();
    UpdateReadyDialog::current.reset();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_LT(clock.elapsed(), 10000) << "the wait ended with the dialog";
    // These checks need no further waiting: the thread pool has been drained, so the clean-up must
    // be complete.
    EXPECT_FALSE(platform::userDefaults()->contains(pendingKey));
    EXPECT_FALSE(QFileInfo::exists(update.stagingFolder));
    EXPECT_FALSE(QFileInfo::exists(update.workFolder));
}

// The environment variable holds the path of a file. Creating the services takes the path and
// unsets the variable; the file is created only when the pending-update check runs.
TEST(PendingUpdate, AnUpdatedCopyReportsThatItRunsAndPassesNothingOnToShells) {
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    qputenv(updates::updateReadyVariable, QFile::encodeName(ready));
    const updates::StartupServices services = updates::startupServices();
    // Child processes inherit the environment, so the variable has to be gone before a shell could
    // be started.
    EXPECT_FALSE(qEnvironmentVariableIsSet(updates::updateReadyVariable));
    EXPECT_FALSE(QFileInfo::exists(ready)) << "not before start-up gets there";
    EXPECT_FALSE(services.checkPendingUpdate());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(ready); }, 5000));

    // A copy not started by the install script writes nothing.
    QFile::remove(ready);
    // The variable was unset by the first call, so these services have no path to report to.
    const updates::StartupServices plain = updates::startupServices();
    EXPECT_FALSE(plain.checkPendingUpdate());
    EXPECT_FALSE(QFileInfo::exists(ready));
}

TEST(UpdateDialogs, ANewerReadyDialogRemovesTheUpdateItReplaces) {
    QTemporaryDir dir;
    const updates::StagedUpdate first = fakeStagedUpdate(dir.path(), QStringLiteral("first"));
    const updates::StagedUpdate second = fakeStagedUpdate(dir.path(), QStringLiteral("second"));
    notch::NotchModel model;
    // Expanded first, so that the collapse checked below is a real change.
    model.expand(notch::NotchPage::terminal);
    updates::presentUpdateReady(QStringLiteral("1.0.0"), first, &model);
    EXPECT_FALSE(model.isExpanded()) << "the notch collapses for the dialog";
    ASSERT_TRUE(UpdateReadyDialog::current);
    EXPECT_TRUE(UpdateReadyDialog::current->panel()->isVisible());
    updates::presentUpdateReady(QStringLiteral("1.0.0"), second, &model);
    // The staging folder tells the two updates apart, as their versions and targets are equal.
    EXPECT_EQ(UpdateReadyDialog::current->update().stagingFolder, second.stagingFolder);
    // True as soon as both folders are gone, false if either is still there after 5 s.
    const auto gone = [](const updates::StagedUpdate& u) {
        return QTest::qWaitFor([&] { return !QFileInfo::exists(u.stagingFolder) && !QFileInfo::exists(u.workFolder); },
                               5000);
    };
    EXPECT_TRUE(gone(first));
    // Checked after the first update has gone, so a removal that reached too far would be noticed.
    EXPECT_TRUE(QFileInfo::exists(second.stagedFolder));
    // An update never installed goes with its dialog when the application quits.
    UpdateReadyDialog::current.reset();
    EXPECT_TRUE(gone(second));
    EXPECT_TRUE(QFileInfo::exists(dir.path())) << "nothing else is touched";
}
