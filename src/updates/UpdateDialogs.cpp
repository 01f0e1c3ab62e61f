/*
 * Shows the dialogs for an update that is ready and for one that failed, and carries the restart
 * between them. presentUpdateReady shows a staged update; its button starts a handover on the
 * thread pool, which records the expected version, runs the install script and waits for the
 * helper to take over. The outcome is posted back to the main thread, where the application quits
 * or the update is discarded and the reason reported. In a later launch checkPendingUpdate
 * compares the record with the running version. m_settled tells whether the update's folders are
 * still the dialog's to remove.
 */
#include "updates/UpdateDialogs.h"

#include "notch/NotchModel.h"
#include "overlay/NotchWindow.h"
#include "platform/AppPaths.h"
#include "platform/DetachedProcess.h"
#include "platform/Logging.h"
#include "platform/SystemColors.h"
#include "updates/DialogWidgets.h"
#include "updates/InstallManifest.h"
#include "updates/InstallScript.h"
#include "updates/UpdateObstacle.h"
#include "updates/Version.h"
#include "updates/install/Installer.h"
#include "updates/install/Programs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPointer>
#include <QSettings>
#include <QThreadPool>
#include <QVBoxLayout>

namespace orvanta::updates {
namespace {

using platform::SystemColor;
using platform::systemColor;

// "v<old> → v<new>" in the system font at 15 pt.
QWidget* versionRow(const QString& from, const QColor& fromColour, QFont::Weight fromWeight, const QString& to,
                    const QColor& toColour, QFont::Weight toWeight) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addStretch();
    for (QWidget* item : {static_cast<QWidget*>(makeText(QStringLiteral("v") + from, 15, fromWeight, fromColour)),
                          static_cast<QWidget*>(makeSymbol(QStringLiteral("arrow.right"), 12,
                                                           systemColor(SystemColor::secondaryLabel), QFont::Bold)),
                          static_cast<QWidget*>(makeText(QStringLiteral("v") + to, 15, toWeight, toColour))}) {
        if (auto* label = qobject_cast<QLabel*>(item))
            label->setWordWrap(false);
        layout->addWidget(item, 0, Qt::AlignVCenter);
    }
    layout->addStretch();
    return row;
}

// The dialog's top: the application icon, then the title over the version row.
void addHeader(DialogCard* card, const QString& title, QWidget* versions) {
    card->stack()->addWidget(makeAppIcon(), 0, Qt::AlignHCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(makeText(title, titleFontSize, QFont::Bold, systemColor(SystemColor::label)));
    column->addWidget(versions);
    card->stack()->addLayout(column);
}

// Equal to the 400 in the panels' content sizes below; changing one without the other leaves the
// view and its panel with different widths.
constexpr int updateViewWidth = 400;

std::unique_ptr<UpdatePanel> buildPanel(const QSize& contentSize, QWidget* view) {
    auto panel = std::make_unique<UpdatePanel>(contentSize);
    panel->setContentView(view, true);
    panel->setLevel(WindowLevel::screenSaver);
    panel->center();
    // The panel stays hidden until showUpdatePanel, so a dialog can be fully set up before it is
    // seen.
    panel->orderOut();
    return panel;
}

void showUpdatePanel(UpdatePanel& panel) {
    panel.orderFrontRegardless();
    panel.center();
    panel.makeKey();
}

QString runningVersion() {
    return QStringLiteral(ORVANTA_VERSION);
}

using ScriptStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

// Off the main thread: hands `update` to its install helper through the install script, with the version for the
// next launch to judge recorded meanwhile (a settings file written to the disk). Why it failed, or empty once the
// helper has taken the update over; the record stays only then.
QString handOver(const StagedUpdate& update, const ScriptStarter& startScript, const QStringList& arguments,
                 double takeOverSeconds, std::stop_token stop) {
    // The helper the script runs: the installed copy's, copied at staging.
    const QString helper = QDir(update.stagingFolder).filePath(QStringLiteral("exchange"));
    // Tested before anything is recorded or started, so a helper that cannot run leaves no record
    // and the user gets advice instead of a wait that runs out.
    if (const std::vector<install::ProgramFault> faults = install::programsThatDoNotRun(
            {{nativePath(helper), exchangeToolName}}, install::programAnswerSeconds, stop);
        !faults.empty()) {
        qCInfo(lcUpdater, "Update error: %s %s", qUtf8Printable(helper), faults.front().why.c_str());
        return QStringLiteral("the install helper %1/bin/%2 cannot run on this computer.\n")
                   .arg(update.target, QLatin1String(exchangeToolName)) +
               reinstallAdvice(update.target);
    }
    const QString key = QLatin1String(pendingUpdateVersionKey);
    // Recorded before the script starts, because the application quits once the helper has the
    // update. The temporary QSettings is destroyed at the end of this statement, and its
    // destructor writes the value to the disk.
    platform::userDefaults()->setValue(key, update.newVersion);
    QString failure;
    // The first step that fails names the reason. The wait ends on a takeover, a stop or the time
    // limit, so isTakenOver() is asked once more afterwards: a takeover counts even if a stop came
    // at the same time, while a stop without one is a failure.
    if (stop.stop_requested())
        failure = QStringLiteral("the application quit first");
    else if (!startScript || !startScript(QStringLiteral("/bin/sh"), arguments))
        failure = QStringLiteral("the install script could not be started");
    else if (!install::waitFor([&] { return stop.stop_requested() || update.isTakenOver(); }, takeOverSeconds) ||
             !update.isTakenOver())
        failure = QStringLiteral("the install helper did not take it over within %1 s").arg(takeOverSeconds);
    // Nothing will install it: no record for the next launch.
    if (!failure.isEmpty())
        platform::userDefaults()->remove(key);
    return failure;
}

} // namespace

UpdateReadyView::UpdateReadyView(const QString& oldVersion, const QString& newVersion, std::function<void()> onRestart,
                                 QWidget* parent)
    : DialogCard(16, parent) {
    setFixedWidth(updateViewWidth);
    addHeader(this, QStringLiteral("Orvanta Update"),
              versionRow(oldVersion, systemColor(SystemColor::secondaryLabel), QFont::Normal, newVersion,
                         systemColor(SystemColor::green), QFont::DemiBold));
    stack()->addWidget(makeText(QStringLiteral("A new version of Orvanta has been downloaded and is ready to install. "
                                               "Restart the app to apply the update."),
                                13, QFont::Normal, systemColor(SystemColor::label), 4));
    TintedButton* restart = makeWideButton(QStringLiteral("arrow.triangle.2.circlepath"), SystemColor::green,
                                           QStringLiteral("Restart to Update"));
    // UpdateReadyDialog::restart() finds the button by this name to disable it; with another name
    // the search gives null and the button stays enabled.
    restart->setObjectName(QStringLiteral("restart"));
    connect(restart, &QAbstractButton::clicked, this, [onRestart = std::move(onRestart)] {
        if (onRestart)
            onRestart();
    });
    stack()->addWidget(restart);
}

UpdateFailedView::UpdateFailedView(const QString& oldVersion, const QString& expectedVersion,
                                   std::function<void()> onQuit, QWidget* parent)
    : DialogCard(16, parent) {
    setFixedWidth(updateViewWidth);
    addHeader(this, QStringLiteral("Update Failed"),
              versionRow(oldVersion, systemColor(SystemColor::red), QFont::Normal, expectedVersion,
                         systemColor(SystemColor::secondaryLabel), QFont::Normal));
    stack()->addWidget(makeText(QStringLiteral("The automatic update to v") + expectedVersion +
                                    QStringLiteral(" failed. Please download and install the latest version manually "
                                                   "from the website."),
                                13, QFont::Normal, systemColor(SystemColor::label), 4));
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    TintedButton* website =
        makeWideButton(QStringLiteral("globe"), SystemColor::blue, QStringLiteral("Download from Orvanta website"));
    website->setObjectName(QStringLiteral("website"));
    connect(website, &QAbstractButton::clicked, this, [] { openAddress(QString::fromLatin1(websiteUrl)); });
    TintedButton* quit = makeWideButton(QStringLiteral("power"), SystemColor::red, QStringLiteral("Quit"));
    quit->setObjectName(QStringLiteral("quit"));
    connect(quit, &QAbstractButton::clicked, this, [onQuit = std::move(onQuit)] {
        if (onQuit)
            onQuit();
    });
    buttons->addWidget(website);
    buttons->addWidget(quit);
    stack()->addLayout(buttons);
}

// These own the dialogs on show and keep them alive after the function that made them returns.
std::unique_ptr<UpdateReadyDialog> UpdateReadyDialog::current;
std::unique_ptr<UpdateFailedDialog> UpdateFailedDialog::current;

UpdateReadyDialog::UpdateReadyDialog(const QString& oldVersion, const StagedUpdate& update)
    : startScript(&platform::startDetachedSession), terminate(&QCoreApplication::quit), m_update(update) {
    // The view's callback holds this dialog's address, so the panel must not outlive the dialog.
    m_panel = buildPanel(QSize(400, 350), new UpdateReadyView(oldVersion, update.newVersion, [this] { restart(); }));
}

UpdateReadyDialog::~UpdateReadyDialog() {
    // A restart under way ends its wait (the application quits before it is over).
    m_stop.request_stop();
    discard();
}

// m_settled is set on the first call, so the folders are removed at most once, and not at all
// after a handover that succeeded. The task holds its own copy of the update, as the dialog may be
// gone by the time it runs.
void UpdateReadyDialog::discard() {
    // A whole application's files: removed off the main thread (the pool finishes before the process ends).
    if (!std::exchange(m_settled, true))
        QThreadPool::globalInstance()->start([update = m_update] { update.discard(); });
}

void UpdateReadyDialog::show() {
    showUpdatePanel(*m_panel);
}

void UpdateReadyDialog::restart() {
    // Ignores a click while a handover is under way and once the update has been handed over or
    // discarded.
    if (m_settled || m_restarting)
        return;
    m_restarting = true;
    if (auto* button = m_panel->findChild<QAbstractButton*>(QStringLiteral("restart")))
        button->setEnabled(false);
    const QStringList arguments = installScriptArguments(m_update.scriptPath, QCoreApplication::applicationPid(),
                                                         m_update.stagedFolder, m_update.target, m_update.workFolder);
    // The application quits only once the install helper holds the update, so that no start of the application
    // in between takes it for one that nobody installs; the main thread goes on meanwhile.
    QThreadPool::globalInstance()->start([update = m_update, startScript = startScript, arguments,
                                          seconds = takeOverSeconds, stop = m_stop.get_token(),
                                          panel = QPointer<UpdatePanel>(m_panel.get()), this] {
        // Uses only the copies the task holds, as the dialog may be destroyed during the wait; the
        // stop token stays usable then and tells handOver to end early.
        const QString failure = handOver(update, startScript, arguments, seconds, stop);
        // Posted to the application object so that it runs on the main thread, where the dialog
        // and its panel live. The pointer is checked and the dialog used there in one go, so
        // neither can vanish in between; if they are gone already, the result is dropped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [panel, this, failure] {
                // The panel lives as long as its dialog.
                if (panel)
                    finishRestart(failure);
            },
            Qt::QueuedConnection);
    });
}

// Takes handOver's result, where an empty text means success. After a failure discard() settles
// the dialog, so a further restart() does nothing although m_restarting is false again.
void UpdateReadyDialog::finishRestart(const QString& failure) {
    m_restarting = false;
    if (failure.isEmpty()) {
        // From here the script owns the folders (it removes them).
        m_settled = true;
        // m_settled has to be true by now: quitting may destroy the dialog, and its destructor
        // would otherwise remove the folders the helper is working with.
        if (terminate)
            terminate();
        return;
    }
    // Nothing will install it: no folders left, and the application stays.
    qCInfo(lcUpdater, "Update error: %s",
           qUtf8Printable(QString(failure).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    discard();
    m_panel->orderOut();
    if (report)
        report(QStringLiteral("Could not start the update to %1: %2").arg(m_update.newVersion, failure));
}

UpdateFailedDialog::UpdateFailedDialog(const QString& oldVersion, const QString& expectedVersion)
    : terminate(&QCoreApplication::quit) {
    // The callback reads terminate when Quit is pressed, so a function put there after
    // construction is the one called.
    m_panel = buildPanel(QSize(400, 400), new UpdateFailedView(oldVersion, expectedVersion, [this] {
                             if (terminate)
                                 terminate();
                         }));
}

void UpdateFailedDialog::show() {
    showUpdatePanel(*m_panel);
}

// Judges the record that handOver left. With 2.1 recorded, a running 2.0 means the update failed:
// the dialog is shown and the result is true. A running 2.1 counts as success, and without a
// record there is nothing to judge; both give false.
bool UpdateFailedDialog::checkPendingUpdate() {
    const std::unique_ptr<QSettings> defaults = platform::userDefaults();
    const QString key = QLatin1String(pendingUpdateVersionKey);
    const QVariant recorded = defaults->value(key);
    if (!recorded.isValid())
        return false;
    // Removed and synced before the verdict, so a record is not judged again even if this launch
    // ends early.
    defaults->remove(key);
    defaults->sync();
    const QString expected = recorded.toString();
    const QString running = runningVersion();
    if (isVersionGreater(expected, running)) {
        qCInfo(lcUpdater, "Update failed: expected v%s but running v%s", qUtf8Printable(expected),
               qUtf8Printable(running));
        current = std::make_unique<UpdateFailedDialog>(running, expected);
        current->show();
        return true;
    }
    qCInfo(lcUpdater, "Update succeeded: now running v%s", qUtf8Printable(running));
    return false;
}

void presentUpdateReady(const QString& oldVersion, const StagedUpdate& update) {
    presentUpdateReady(oldVersion, update, nullptr);
}

void presentUpdateReady(const QString& oldVersion, const StagedUpdate& update, notch::NotchModel* model) {
    notch::NotchModel& notch = model ? *model : notch::notchModel();
    notch.collapse(true, true);
    // The notch may have no window; one that exists stops taking the mouse, so it catches no
    // clicks while the dialog is up.
    if (overlay::NotchWindow* window = notch.notchWindow())
        window->setIgnoresMouseEvents(true);
    // The dialog it replaces takes its update's folders with it.
    UpdateReadyDialog::current = std::make_unique<UpdateReadyDialog>(oldVersion, update);
    // Held through a QPointer because the model may be destroyed before a restart fails; the text
    // is then dropped.
    UpdateReadyDialog::current->report = [notch = QPointer<notch::NotchModel>(&notch)](const QString& text) {
        if (notch)
            notch->showToastNotification(text, 4.0);
    };
    // Shown last, so that report is in place before the button can be pressed.
    UpdateReadyDialog::current->show();
}

} // namespace orvanta::updates
