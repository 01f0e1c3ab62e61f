#pragma once
// The two dialogs of the updater: update-ready (a staged update waits for the restart that installs it) and
// update-failed (the version the last restart installed is not the one running). Each is made for one showing
// and kept alive by its class's `current`; a newer one replaces it.
#include "updates/DialogCard.h"
#include "updates/DialogPanel.h"
#include "updates/UpdateStaging.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <stop_token>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::updates {

class UpdateReadyView : public DialogCard {
    Q_OBJECT
  public:
    UpdateReadyView(const QString& oldVersion, const QString& newVersion, std::function<void()> onRestart,
                    QWidget* parent = nullptr);
};

class UpdateFailedView : public DialogCard {
    Q_OBJECT
  public:
    UpdateFailedView(const QString& oldVersion, const QString& expectedVersion, std::function<void()> onQuit,
                     QWidget* parent = nullptr);
};

class UpdateReadyDialog {
  public:
    UpdateReadyDialog(const QString& oldVersion, const StagedUpdate& update);
    // An update that was not handed to its install script is not going to be installed: its folders go (in the
    // background).
    ~UpdateReadyDialog();
    UpdateReadyDialog(const UpdateReadyDialog&) = delete;
    UpdateReadyDialog& operator=(const UpdateReadyDialog&) = delete;

    UpdatePanel* panel() const { return m_panel.get(); }
    const StagedUpdate& update() const { return m_update; }

    // In front, centred, and the active window.
    void show();
    // The restart button: asks the update's install helper whether it runs here, records the new version for the
    // next launch, starts the install script detached and quits once the helper has taken the update over; all of
    // that but the quitting happens off the main thread. When the helper does not run, the script cannot start or
    // the helper does not take over within `takeOverSeconds`, the record and the update's folders go, the dialog
    // leaves the screen, `report` says why and the application keeps running.
    void restart();
    double takeOverSeconds = 5;

    // How the restart starts the script (/bin/sh and its arguments; called off the main thread), ends the
    // application and tells the user of a restart that could not happen.
    std::function<bool(const QString& program, const QStringList& arguments)> startScript;
    std::function<void()> terminate;
    std::function<void(const QString&)> report;

    static std::unique_ptr<UpdateReadyDialog> current;

  private:
    // Removes the update's folders (in the background) unless that already happened or the script owns them.
    void discard();
    // On the main thread, once the restart's hand-over has ended: why it failed, or empty when the install helper
    // has the update.
    void finishRestart(const QString& failure);

    StagedUpdate m_update;
    std::unique_ptr<UpdatePanel> m_panel;
    bool m_settled = false;
    bool m_restarting = false;
    // Ends the hand-over's wait when the dialog goes first.
    std::stop_source m_stop;
};

class UpdateFailedDialog {
  public:
    UpdateFailedDialog(const QString& oldVersion, const QString& expectedVersion);
    UpdateFailedDialog(const UpdateFailedDialog&) = delete;
    UpdateFailedDialog& operator=(const UpdateFailedDialog&) = delete;

    UpdatePanel* panel() const { return m_panel.get(); }
    void show();

    // The Quit button's way of ending the application.
    std::function<void()> terminate;

    static std::unique_ptr<UpdateFailedDialog> current;

    // At launch: judges the version the last update restart recorded against the running one, removes the
    // record, and shows this dialog when the update did not take. True exactly when it showed the dialog.
    static bool checkPendingUpdate();

  private:
    std::unique_ptr<UpdatePanel> m_panel;
};

// The hand-over of a staged update: collapses the notch of `model` (the application's when null), lets the
// screen under the notch take clicks, and shows the update-ready dialog in place of an earlier one.
void presentUpdateReady(const QString& oldVersion, const StagedUpdate& update);
void presentUpdateReady(const QString& oldVersion, const StagedUpdate& update, notch::NotchModel* model);

// The user-defaults key of the version a restart expects the next launch to run.
inline constexpr const char* pendingUpdateVersionKey = "pendingUpdateVersion";

} // namespace orvanta::updates
