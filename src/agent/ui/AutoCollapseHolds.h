#pragma once
// Who keeps the expanded notch from collapsing when another window takes the focus: the chat's open file
// pickers, and files just opened from the chat (one hold of 1.0 s, restarted by every opening). The notch
// model's suppressAutoCollapse is true exactly while anyone holds, so one holder's end never cuts another's hold.
#include "platform/Scheduler.h"

#include <QObject>
#include <QSet>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::agent::ui {

class AutoCollapseHolds : public QObject {
    Q_OBJECT
  public:
    static constexpr double openedFileHoldSeconds = 1.0;

    // The holds of `model`, made on first use; they live as long as the model.
    static AutoCollapseHolds& of(notch::NotchModel* model);

    void hold(const void* holder);
    void release(const void* holder);
    // A file was opened: hold for the next second (restarting a running hold).
    void holdForOpenedFile();
    bool isHeld() const { return !m_holders.isEmpty(); }

  private:
    explicit AutoCollapseHolds(notch::NotchModel* model);
    void apply();

    notch::NotchModel* m_model;
    QSet<const void*> m_holders;
    platform::ScheduledTask m_fileHold;
};

} // namespace orvanta::agent::ui
