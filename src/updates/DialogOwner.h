#pragma once
// The owner of one of the long-lived dialogs (About, music permission): it builds its panel and view once,
// hidden, and then only shows and hides them. In the design-preview host it has no panel and does nothing.
#include "updates/DialogPanel.h"

#include <functional>
#include <memory>

namespace orvanta::updates {

class DialogOwner {
  public:
    virtual ~DialogOwner();
    DialogOwner(const DialogOwner&) = delete;
    DialogOwner& operator=(const DialogOwner&) = delete;

    DialogPanel* panel() const { return m_panel.get(); }
    // In front of every window, re-centred; the application is not activated.
    void show();
    // Off the screen; panel and view are kept for the next show().
    void dismiss();

  protected:
    DialogOwner() = default;
    // The construction steps: nothing in the preview host; otherwise `panel` hosts the view `makeView` builds,
    // filling it, centred and hidden.
    void build(const std::function<std::unique_ptr<DialogPanel>()>& makePanel,
               const std::function<QWidget*()>& makeView);

  private:
    std::unique_ptr<DialogPanel> m_panel;
};

} // namespace orvanta::updates
