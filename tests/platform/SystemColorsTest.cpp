/*
 * Pins the exact system colours that names and their aliases resolve to, and checks that the enum
 * lookup agrees with the lookup by name.
 */
#include "platform/SystemColors.h"

#include <gtest/gtest.h>

using namespace orvanta::platform;

TEST(SystemColors, LookupByNameAndAlias) {
    const struct {
        const char* name;
        QColor colour;
    } cases[] = {
        {"blue", QColor(10, 132, 255)},        {"accent", QColor(10, 132, 255)},
        {"accentColor", QColor(10, 132, 255)}, {"green", QColor(50, 215, 75)},
        {"indigo", QColor(94, 92, 230)},       {"primary", QColor(255, 255, 255, 217)},
        {"label", QColor(255, 255, 255, 217)}, {"secondary", QColor(255, 255, 255, 140)},
        {"white", QColor(255, 255, 255)},      {"clear", QColor(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        const auto found = systemColorNamed(c.name);
        // Must stop the test on a missing name, since the next check dereferences the result.
        ASSERT_TRUE(found.has_value()) << c.name;
        // Compares 8 bits per channel, alpha included, so finer differences in how a colour is
        // stored do not matter.
        EXPECT_EQ(found->rgba(), c.colour.rgba()) << c.name;
    }
    EXPECT_EQ(accentColor(), systemColor(SystemColor::blue));
    EXPECT_EQ(systemColor(SystemColor::secondaryLabel), *systemColorNamed(u"secondary"));
    for (const char* unknown : {"", "Blue", "systemBlue", "magenta"})
        EXPECT_FALSE(systemColorNamed(unknown).has_value()) << unknown;
}
