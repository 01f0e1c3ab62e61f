/*
 * Holds one compile-time table of colours that is read in two ways: by enum value, as an array
 * index, and by name, in a linear scan. A static check ties each row's position to its enum value,
 * and the index relies on that. A second, smaller table adds more names; those that stand for a
 * system colour copy their value from the first table, so a changed accent or label colour reaches
 * them too.
 */
#include "platform/SystemColors.h"

#include <QLatin1StringView>

namespace orvanta::platform {
namespace {

struct Entry {
    const char* name;
    SystemColor color;
    QRgb rgba;
};

constexpr QRgb white(double alpha) {
    return qRgba(255, 255, 255, int(alpha * 255.0 + 0.5));
}

// Dark-appearance values.
constexpr Entry entries[] = {
    {"red", SystemColor::red, qRgb(255, 69, 58)},
    {"orange", SystemColor::orange, qRgb(255, 159, 10)},
    {"yellow", SystemColor::yellow, qRgb(255, 214, 10)},
    {"green", SystemColor::green, qRgb(50, 215, 75)},
    {"mint", SystemColor::mint, qRgb(102, 212, 207)},
    {"teal", SystemColor::teal, qRgb(106, 196, 220)},
    {"cyan", SystemColor::cyan, qRgb(90, 200, 245)},
    {"blue", SystemColor::blue, qRgb(10, 132, 255)},
    {"indigo", SystemColor::indigo, qRgb(94, 92, 230)},
    {"purple", SystemColor::purple, qRgb(191, 90, 242)},
    {"pink", SystemColor::pink, qRgb(255, 55, 95)},
    {"brown", SystemColor::brown, qRgb(172, 142, 104)},
    {"gray", SystemColor::gray, qRgb(152, 152, 157)},
    {"accent", SystemColor::accent, qRgb(10, 132, 255)},
    {"label", SystemColor::label, white(0.85)},
    {"secondaryLabel", SystemColor::secondaryLabel, white(0.55)},
    {"tertiaryLabel", SystemColor::tertiaryLabel, white(0.25)},
    {"quaternaryLabel", SystemColor::quaternaryLabel, white(0.10)},
    {"text", SystemColor::text, white(1.0)},
    {"placeholderText", SystemColor::placeholderText, white(0.25)},
    {"link", SystemColor::link, qRgb(65, 156, 255)},
    {"separator", SystemColor::separator, white(0.10)},
    {"selectedTextBackground", SystemColor::selectedTextBackground, qRgb(63, 99, 139)},
    {"selectedContentBackground", SystemColor::selectedContentBackground, qRgb(0, 88, 208)},
    {"windowBackground", SystemColor::windowBackground, qRgb(50, 50, 50)},
    {"controlBackground", SystemColor::controlBackground, qRgb(30, 30, 30)},
    {"textBackground", SystemColor::textBackground, qRgb(30, 30, 30)},
    {"underPageBackground", SystemColor::underPageBackground, qRgb(40, 40, 40)},
};

// Compares each row's position with its enum value while compiling. Swapping two rows, or leaving
// one out of the middle, moves a row off its index and stops the build.
constexpr bool inEnumOrder() {
    for (std::size_t i = 0; i < std::size(entries); ++i)
        if (std::size_t(entries[i].color) != i)
            return false;
    return true;
}
static_assert(inEnumOrder(), "one entry per SystemColor, in declaration order");

struct Alias {
    const char* name;
    QRgb rgba;
};

// Reads the first table by index during compilation, so it has to stand after it.
constexpr Alias aliases[] = {
    {"accentColor", entries[std::size_t(SystemColor::accent)].rgba},
    {"primary", entries[std::size_t(SystemColor::label)].rgba},
    {"secondary", entries[std::size_t(SystemColor::secondaryLabel)].rgba},
    {"white", qRgb(255, 255, 255)},
    {"black", qRgb(0, 0, 0)},
    {"clear", qRgba(0, 0, 0, 0)},
};

} // namespace

// Does no bounds check, so the value must be one of the enumerators. fromRgba keeps the alpha that
// the label and separator colours need; QColor's constructor from a QRgb would ignore it.
QColor systemColor(SystemColor color) {
    return QColor::fromRgba(entries[std::size_t(color)].rgba);
}

// Tries the enum's names first, then the aliases. An empty name equals no row and gives nullopt.
std::optional<QColor> systemColorNamed(QAnyStringView name) {
    for (const Entry& entry : entries)
        if (QAnyStringView::equal(QLatin1StringView(entry.name), name))
            return QColor::fromRgba(entry.rgba);
    for (const Alias& alias : aliases)
        if (QAnyStringView::equal(QLatin1StringView(alias.name), name))
            return QColor::fromRgba(alias.rgba);
    return std::nullopt;
}

} // namespace orvanta::platform
