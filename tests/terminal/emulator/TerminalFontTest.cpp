// Choosing the terminal font from the settings' list of families.
#include "terminal/emulator/TerminalFont.h"

#include "platform/Fonts.h"

#include <QFontDatabase>
#include <gtest/gtest.h>

using namespace orvanta::terminal::emulator;

// Every list is resolved at a fixed pixel size, and the answer is either no font or one whose
// family and size are checked. DejaVu Sans Mono has to be installed where this runs.
TEST(TerminalFont, FirstInstalledFamilyOfTheListWins) {
    struct Case {
        QString list;
        QString family; // empty: none
    };
    // Blank entries and stray whitespace are passed over, and case is ignored, though the family
    // comes back in its installed spelling. The third list fails where MesloLGL Nerd Font or Menlo
    // is installed, as either comes earlier.
    const Case cases[] = {
        {"DejaVu Sans Mono", "DejaVu Sans Mono"},
        {"  No Such Font Here ,, \n, DejaVu Sans Mono ,monospace", "DejaVu Sans Mono"},
        {"MesloLGL Nerd Font,Menlo,DejaVu Sans Mono,Consolas,Lucida Console,monospace", "DejaVu Sans Mono"},
        {"dejavu sans mono", "DejaVu Sans Mono"},
        {"No Such Font Here, Neither This", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const auto font = resolveTerminalFont(c.list, 11);
        if (c.family.isEmpty()) {
            EXPECT_FALSE(font.has_value()) << c.list.toStdString();
            continue;
        }
        // ASSERT leaves the test here, because the lines below dereference the optional.
        ASSERT_TRUE(font.has_value()) << c.list.toStdString();
        EXPECT_EQ(font->family(), c.family);
        EXPECT_EQ(font->pixelSize(), 11);
    }
    // The generic name stands for the system's fixed-width font.
    const auto generic = resolveTerminalFont(QStringLiteral("No Such Font Here,monospace"), 14);
    ASSERT_TRUE(generic.has_value());
    // Which family this gives depends on the system, so only its pitch and size are checked.
    EXPECT_TRUE(orvanta::platform::isFixedPitch(*generic));
    EXPECT_EQ(generic->pixelSize(), 14);
}
