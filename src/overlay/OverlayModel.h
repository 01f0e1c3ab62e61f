#pragma once
// What the overlay window needs of the state it shows: to be told which window shows it, and the Touch Bar for
// that state. The notch model is one; the window knows nothing more of it.
#include <QList>
#include <QString>

#include <optional>

namespace orvanta::overlay {

class NotchWindow;

// One button of the terminal tab strip the design shows on a Touch Bar. Linux has no Touch Bar; the strip is
// kept as data for whatever shows it.
struct TouchBarButton {
    QString title;
    QString symbolName; // "circle.fill" on the selected tab, "plus" on the add button, else empty
    QString accessibilityDescription;
    int tag = -1; // the tab's index; -1 for the add button
    friend bool operator==(const TouchBarButton&, const TouchBarButton&) = default;
};

class OverlayModel {
  public:
    virtual ~OverlayModel() = default;
    virtual NotchWindow* notchWindow() const = 0;
    virtual void setNotchWindow(NotchWindow* window) = 0;
    // The strip for the state shown now; nothing when there is none.
    virtual std::optional<QList<TouchBarButton>> touchBarButtons() const = 0;
};

} // namespace orvanta::overlay
