// What the notch view reaches of the terminal core.
#include "notch/NotchView.h"

#include "notch/NotchModel.h"

namespace orvanta::notch {

QWidget* currentTerminalWidget(const NotchModel& model) {
    // The terminal core's widget type arrives with the terminal core; until then no tab has a widget.
    (void)model.currentTerminal();
    return nullptr;
}

} // namespace orvanta::notch
