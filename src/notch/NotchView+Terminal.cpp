// What the notch view reaches of the terminal core.
#include "notch/NotchView.h"

#include "notch/NotchModel.h"
#include "terminal/NotchTerminal.h"

namespace orvanta::notch {

QWidget* currentTerminalWidget(const NotchModel& model) {
    return model.currentTerminal();
}

} // namespace orvanta::notch
