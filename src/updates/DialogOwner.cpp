/*
 * Builds a dialog's panel and view once, hidden, then shows and hides that same panel; without a
 * panel, show() and dismiss() do nothing.
 */
#include "updates/DialogOwner.h"

#include "notch/NotchModel.h"

namespace orvanta::updates {

DialogOwner::~DialogOwner() = default;

void DialogOwner::build(const std::function<std::unique_ptr<DialogPanel>()>& makePanel,
                        const std::function<QWidget*()>& makeView) {
    if (notch::isXcodePreview())
        return;
    std::unique_ptr<DialogPanel> panel = makePanel();
    panel->setContentView(makeView(), false);
    panel->center();
    panel->orderOut();
    m_panel = std::move(panel);
}

void DialogOwner::show() {
    if (!m_panel)
        return;
    m_panel->orderFrontRegardless();
    // Centred after showing, when the native window exists and names its screen.
    m_panel->center();
}

void DialogOwner::dismiss() {
    if (m_panel)
        m_panel->orderOut();
}

} // namespace orvanta::updates
