#pragma once
// Release versions as the project tags them ("1.4.2", "v2.0", "1.2-beta").
#include <QString>

namespace orvanta::updates {

// Whether version `a` is newer than `b`: one leading "v" dropped from each, dot-separated components with
// empty ones left out, compared position by position as signed 64-bit numbers when both are numbers and as
// text otherwise; when every shared position is equal, the one with more components is newer.
bool isVersionGreater(const QString& a, const QString& b);

} // namespace orvanta::updates
