#pragma once
// What a person reads in a widget's tooltip: the tip Qt shows when the pointer rests at `at` (the widget's middle
// by default), as the text it draws. A null text when no tip shows.
#include <QPoint>
#include <QString>

#include <optional>

class QWidget;

namespace orvanta::test {

QString shownToolTip(QWidget* widget, std::optional<QPoint> at = std::nullopt);

} // namespace orvanta::test
