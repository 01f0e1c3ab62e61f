#include "updates/UpdateDialogs.h"
#include "notch/NotchModel.h"
#include "platform/AppPaths.h"
#include "support/LogCapture.h"
#include "support/ReleaseArchive.h"
#include "updates/OpenedAddresses.h"
#include "updates/UpdatesWiring.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace orvanta;
using updates::UpdateFailedDialog;
using updates::UpdateReadyDialog;

namespace {

const QString pendingKey = QString::fromLatin1(updates::pendingUpdateVersionKey);

// A staged update's folders, made by hand.
updates::StagedUpdate fakeStagedUpdate(const QString& root, const QString& name) {
    updates::StagedUpdate update;
    update.newVersion = QStringLiteral("2.0.0");
    update.workFolder = root + QStringLiteral("/work-") + name;
    update.scriptPath = update.workFolder + QStringLiteral("/update.sh");
    update.stagingFolder = root + QStringLiteral("/.Orvanta.update-") + name;
    update.stagedFolder = update.stagingFolder + QStringLiteral("/Orvanta");
    update.target = root + QStringLiteral("/Orvanta");
    QDir().mkpath(update.workFolder);
    test::writeInstalledFolder(update.stagedFolder, update.newVersion);
    return update;
}

QStringList labels(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Records the addresses the desktop would open.

} // namespace

TEST(PendingUpdate, StartUpJudgesTheRecordedVersionOnce) {
    const updates::StartupServices services = updates::startupServices();
    ASSERT_TRUE(services.checkPendingUpdate);
    ASSERT_TRUE(services.checkForUpdates);
    ASSERT_TRUE(services.showAutomationDialog);
    struct Case {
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
        UpdateFailedDialog::current.reset();
        if (c.recorded)
            platform::userDefaults()->setValue(pendingKey, *c.recorded);
        test::LogCapture log;
        EXPECT_EQ(services.checkPendingUpdate(), c.failed);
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
    dialog.terminate = [&] { ++quits; };
    dialog.show();
    EXPECT_EQ(dialog.panel()->width(), 400);
    EXPECT_TRUE(labels(dialog.panel())
                    .join(QLatin1Char(' '))
                    .contains(QStringLiteral("The automatic update to v2.0.0 failed. Please download and install the "
                                             "latest version manually from the "
                                             "website.")));
    auto* website = dialog.panel()->findChild<QAbstractButton*>(QStringLiteral("website"));
    ASSERT_TRUE(website);
    QTest::mouseClick(website, Qt::LeftButton);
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
        UpdateReadyDialog dialog(QStringLiteral("1.0.0"), update);
        QString program;
        QStringList arguments;
        int quits = 0;
        // The install helper takes the update over: it writes its journal.
        dialog.startScript = [&](const QString& p, const QStringList& a) {
            program = p, arguments = a;
            QFile journal(update.stagingFolder + QStringLiteral("/journal"));
            return journal.open(QIODevice::WriteOnly);
        };
        dialog.terminate = [&] { ++quits; };
        dialog.show();
        EXPECT_TRUE(labels(dialog.panel()).contains(QStringLiteral("v1.0.0")));
        EXPECT_TRUE(labels(dialog.panel()).contains(QStringLiteral("v2.0.0")));
        QTest::mouseClick(dialog.panel()->findChild<QAbstractButton*>(QStringLiteral("restart")), Qt::LeftButton);
        EXPECT_EQ(platform::userDefaults()->value(pendingKey).toString(), QStringLiteral("2.0.0"));
        EXPECT_EQ(program, QStringLiteral("/bin/sh"));
        EXPECT_EQ(arguments, (QStringList{update.scriptPath, QString::number(QCoreApplication::applicationPid()),
                                          update.stagedFolder, update.target, update.workFolder}));
        EXPECT_EQ(quits, 1);
    }
    // The script removes them once it has run; the dialog going away with the application does not.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFileInfo::exists(update.stagedFolder));
    EXPECT_TRUE(QFileInfo::exists(update.workFolder));
    platform::userDefaults()->remove(pendingKey);
}

TEST(UpdateDialogs, ARestartWhoseScriptCannotStartOrTakeOverRemovesTheUpdateAndSaysSo) {
    for (const bool starts : {false, true}) {
        SCOPED_TRACE(starts ? "the script starts but nothing takes the update over" : "the script cannot start");
        QTemporaryDir dir;
        const updates::StagedUpdate update = fakeStagedUpdate(dir.path(), QStringLiteral("a"));
        platform::userDefaults()->remove(pendingKey);
        notch::NotchModel model;
        updates::presentUpdateReady(QStringLiteral("1.0.0"), update, &model);
        UpdateReadyDialog& dialog = *UpdateReadyDialog::current;
        int tries = 0;
        int quits = 0;
        dialog.startScript = [&](const QString&, const QStringList&) { return ++tries, starts; };
        dialog.takeOverSeconds = 0.5;
        dialog.terminate = [&] { ++quits; };
        test::LogCapture log;
        QTest::mouseClick(dialog.panel()->findChild<QAbstractButton*>(QStringLiteral("restart")), Qt::LeftButton);
        EXPECT_EQ(tries, 1);
        EXPECT_EQ(quits, 0) << "the application keeps running";
        EXPECT_FALSE(platform::userDefaults()->contains(pendingKey)) << "no update to judge at the next launch";
        EXPECT_FALSE(dialog.panel()->isVisible());
        EXPECT_TRUE(model.showToast());
        EXPECT_EQ(model.toastMessage(), QStringLiteral("Could not start the update to 2.0.0"));
        EXPECT_TRUE(log.contains(QStringLiteral("Update error: the install script could not be started"),
                                 QStringLiteral("Pellwick.Orvanta.Updater")));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !QFileInfo::exists(update.stagingFolder) && !QFileInfo::exists(update.workFolder); }, 5000));
        // A second click starts nothing.
        QTest::mouseClick(dialog.panel()->findChild<QAbstractButton*>(QStringLiteral("restart")), Qt::LeftButton);
        EXPECT_EQ(tries, 1);
        UpdateReadyDialog::current.reset();
    }
}

TEST(PendingUpdate, AnUpdatedCopyReportsThatItRunsAndPassesNothingOnToShells) {
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    qputenv(updates::updateReadyVariable, QFile::encodeName(ready));
    const updates::StartupServices services = updates::startupServices();
    EXPECT_FALSE(qEnvironmentVariableIsSet(updates::updateReadyVariable));
    EXPECT_FALSE(QFileInfo::exists(ready)) << "not before start-up gets there";
    EXPECT_FALSE(services.checkPendingUpdate());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(ready); }, 5000));

    // A copy not started by the install script writes nothing.
    QFile::remove(ready);
    const updates::StartupServices plain = updates::startupServices();
    EXPECT_FALSE(plain.checkPendingUpdate());
    EXPECT_FALSE(QFileInfo::exists(ready));
}

TEST(UpdateDialogs, ANewerReadyDialogRemovesTheUpdateItReplaces) {
    QTemporaryDir dir;
    const updates::StagedUpdate first = fakeStagedUpdate(dir.path(), QStringLiteral("first"));
    const updates::StagedUpdate second = fakeStagedUpdate(dir.path(), QStringLiteral("second"));
    notch::NotchModel model;
    model.expand(notch::NotchPage::terminal);
    updates::presentUpdateReady(QStringLiteral("1.0.0"), first, &model);
    EXPECT_FALSE(model.isExpanded()) << "the notch collapses for the dialog";
    ASSERT_TRUE(UpdateReadyDialog::current);
    EXPECT_TRUE(UpdateReadyDialog::current->panel()->isVisible());
    updates::presentUpdateReady(QStringLiteral("1.0.0"), second, &model);
    EXPECT_EQ(UpdateReadyDialog::current->update().stagingFolder, second.stagingFolder);
    const auto gone = [](const updates::StagedUpdate& u) {
        return QTest::qWaitFor([&] { return !QFileInfo::exists(u.stagingFolder) && !QFileInfo::exists(u.workFolder); },
                               5000);
    };
    EXPECT_TRUE(gone(first));
    EXPECT_TRUE(QFileInfo::exists(second.stagedFolder));
    // An update never installed goes with its dialog when the application quits.
    UpdateReadyDialog::current.reset();
    EXPECT_TRUE(gone(second));
    EXPECT_TRUE(QFileInfo::exists(dir.path())) << "nothing else is touched";
}
