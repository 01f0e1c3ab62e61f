/*
 * Keeps a set of holder addresses and tells the model after each change whether the set is empty.
 * As it is a set, holding twice counts once and a single release ends it.
 */
#include "agent/ui/AutoCollapseHolds.h"

#include "notch/NotchModel.h"

namespace orvanta::agent::ui {

namespace {
// The pointer is the key of this hold; the words are not compared.
const char* const openedFile = "opened file";
}

AutoCollapseHolds& AutoCollapseHolds::of(notch::NotchModel* model) {
    if (auto* holds = model->findChild<AutoCollapseHolds*>(QString(), Qt::FindDirectChildrenOnly))
        return *holds;
    // Owned by the model as its child, which is how the next call finds it.
    return *new AutoCollapseHolds(model);
}

AutoCollapseHolds::AutoCollapseHolds(notch::NotchModel* model)
    : QObject(model), m_model(model), m_fileHold(&model->scheduler()) {}

void AutoCollapseHolds::hold(const void* holder) {
    m_holders.insert(holder);
    apply();
}

void AutoCollapseHolds::release(const void* holder) {
    m_holders.remove(holder);
    apply();
}

void AutoCollapseHolds::holdForOpenedFile() {
    hold(openedFile);
    m_fileHold.schedule(openedFileHoldSeconds, this, [this] { release(openedFile); });
}

void AutoCollapseHolds::apply() {
    m_model->setSuppressAutoCollapse(!m_holders.isEmpty());
}

} // namespace orvanta::agent::ui
