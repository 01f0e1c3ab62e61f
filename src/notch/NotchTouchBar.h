#pragma once
// The terminal tab strip the design shows on a Touch Bar, made from the notch's state.
#include "notch/NotchGeometry.h"
#include "overlay/OverlayModel.h"

#include <QStringList>

namespace orvanta::notch {

// The strip while the notch is expanded on the terminal page (one button per tab, then the add button);
// nothing otherwise.
std::optional<QList<overlay::TouchBarButton>> makeTouchBar(bool isExpanded, NotchPage page, const QStringList& tabNames,
                                                           int selectedSessionIndex);

} // namespace orvanta::notch
