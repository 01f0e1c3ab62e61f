/*
 * Orders two version texts part by part, splitting at the dots. The first differing part decides,
 * compared as numbers when both sides are numbers and as text otherwise; when the shared parts are
 * equal, the longer version is greater.
 */
#include "updates/Version.h"

#include <QStringList>

#include <algorithm>
#include <compare>
#include <optional>

namespace orvanta::updates {
namespace {

QStringList components(QString version) {
    if (version.startsWith(QLatin1Char('v')))
        version.remove(0, 1);
    // Empty parts are dropped, so "1..2" equals "1.2".
    return version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
}

// ASCII digits after at most one sign, fitting a signed 64-bit integer.
std::optional<qint64> number(const QString& component) {
    // The bool becomes 0 or 1, the index of the first digit.
    const qsizetype digitsFrom = component.startsWith(QLatin1Char('+')) || component.startsWith(QLatin1Char('-'));
    if (component.size() == digitsFrom)
        return std::nullopt;
    // toLongLong alone would also accept surrounding spaces.
    for (qsizetype i = digitsFrom; i < component.size(); ++i)
        if (component[i] < QLatin1Char('0') || component[i] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = component.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Unicode scalar order, canonically equivalent texts equal.
int compareText(const QString& a, const QString& b) {
    // Code points are compared because UTF-16 units would sort surrogate pairs before U+E000.
    const QList<uint> x = a.normalized(QString::NormalizationForm_D).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_D).toUcs4();
    const auto order = std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace

bool isVersionGreater(const QString& a, const QString& b) {
    const QStringList left = components(a);
    const QStringList right = components(b);
    const qsizetype shared = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < shared; ++i) {
        const std::optional<qint64> x = number(left[i]);
        const std::optional<qint64> y = number(right[i]);
        // For "v1.10" and "1.9" the second parts give 10 > 9, so order is 1; as text, "10" would
        // come before "9".
        const int order = x && y ? (*x > *y) - (*x < *y) : compareText(left[i], right[i]);
        if (order != 0)
            return order > 0;
    }
    return left.size() > right.size();
}

} // namespace orvanta::updates
