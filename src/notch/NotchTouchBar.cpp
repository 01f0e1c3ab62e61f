/*
 * Turns the tab names into buttons that carry their tab's index, marking the selected one with an
 * icon and a label; a selected index outside the list marks none.
 */
#include "notch/NotchTouchBar.h"

namespace orvanta::notch {

std::optional<QList<overlay::TouchBarButton>> makeTouchBar(bool isExpanded, NotchPage page, const QStringList& tabNames,
                                                           int selectedSessionIndex) {
    if (!isExpanded || page != NotchPage::terminal)
        return std::nullopt;
    QList<overlay::TouchBarButton> buttons;
    for (int i = 0; i < tabNames.size(); ++i) {
        const bool selected = i == selectedSessionIndex;
        buttons.append({tabNames.at(i), selected ? QStringLiteral("circle.fill") : QString(),
                        selected ? QStringLiteral("Selected") : QString(), i});
    }
    // The index -1 matches no tab, and this button is present even with no tabs.
    buttons.append({QString(), QStringLiteral("plus"), QStringLiteral("Add new tab"), -1});
    return buttons;
}

} // namespace orvanta::notch
