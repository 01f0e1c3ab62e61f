/*
 * Checks how one LeftSideInputs value becomes a full description of the left-side row: whether it
 * shows, which icon at what size, the progress ring, the working flag and the text capsule. Two
 * tables pass fresh inputs to leftSideContent() row by row, so nothing carries over from one case
 * to the next. The download text is checked on its own, since a separate function builds it from
 * plain numbers.
 */
#include "notch/NotchLeftSide.h"

#include <gtest/gtest.h>

using namespace orvanta::notch;
using Kind = LeftSideContent::IconKind;
using Capsule = LeftSideContent::Capsule;

// The rows pin two sizing rules. The flags take the requested size as their frame, while the other
// animated icons here get 14 more: 18 gives 32 and 30 gives 44. The scale is that frame divided by
// 56 for ufo and by 28 for the rest, so ufo at 30 expects 44 / 56.
TEST(LeftSide, IconByIdSizeAndScale) {
    struct Case {
        const char* setting;
        const char* random;
        double size;
        const char* shown;
        Kind kind;
        double frame;
        double scale;
        double trailing;
    };
    const Case cases[] = {
        {"ufo", "", 18, "ufo", Kind::animated, 32, 32.0 / 56, 0},
        {"nyancat", "", 18, "nyancat", Kind::animated, 32, 32.0 / 28, 2},
        {"blinkingeye", "", 18, "blinkingeye", Kind::animated, 32, 32.0 / 28, 0},
        {"fireflame", "", 18, "fireflame", Kind::animated, 32, 32.0 / 28, 0},
        {"transflag", "", 18, "transflag", Kind::animated, 18, 18.0 / 28, 0},
        {"lesbianflag", "", 24, "lesbianflag", Kind::animated, 24, 24.0 / 28, 0},
        {"ufo", "", 30, "ufo", Kind::animated, 44, 44.0 / 56, 0},
        // "random" shows the picked icon: the terminal symbol before the first pick.
        {"random", "apple.terminal", 18, "apple.terminal", Kind::symbol, 0, 1, 0},
        {"random", "femboyflag", 18, "femboyflag", Kind::animated, 18, 18.0 / 28, 0},
        // Ids are exact: another case is a symbol name.
        {"UFO", "", 18, "UFO", Kind::symbol, 0, 1, 0},
        {"heart", "", 20, "heart", Kind::symbol, 0, 1, 0},
    };
    for (const Case& c : cases) {
        LeftSideInputs in;
        in.notchIcon = QString::fromUtf8(c.setting);
        in.currentRandomIcon = QString::fromUtf8(c.random);
        in.notchIconSize = c.size;
        const LeftSideContent content = leftSideContent(in);
        EXPECT_TRUE(content.visible);
        EXPECT_EQ(content.iconId, QString::fromUtf8(c.shown)) << c.setting;
        EXPECT_EQ(content.iconKind, c.kind) << c.setting;
        // Frame, scale and padding are compared for animated icons only; in the symbol rows those
        // columns are fillers. A symbol has to carry the requested size through unchanged instead,
        // so heart at 20 expects a symbolSize of 20.
        if (c.kind == Kind::animated) {
            EXPECT_DOUBLE_EQ(content.iconFrameSide, c.frame) << c.setting;
            EXPECT_DOUBLE_EQ(content.iconScale, c.scale) << c.setting;
            EXPECT_DOUBLE_EQ(content.iconTrailingPadding, c.trailing) << c.setting;
        } else {
            EXPECT_DOUBLE_EQ(content.symbolSize, c.size);
        }
    }
}

TEST(LeftSide, WhatTheRowHolds) {
    struct Case {
        const char* name;
        // Changes only the fields a row is about. The others keep the defaults of LeftSideInputs,
        // which the "plain" row pins as visible, with no ring, no work and no capsule.
        std::function<void(LeftSideInputs&)> set;
        bool visible;
        std::optional<double> ring;
        bool working;
        Capsule capsule;
        const char* text;
    };
    const Case cases[] = {
        {"plain", [](LeftSideInputs&) {}, true, std::nullopt, false, Capsule::none, ""},
        {"expanded", [](LeftSideInputs& in) { in.isExpanded = true; }, false, std::nullopt, false, Capsule::none, ""},
        {"idle minimal", [](LeftSideInputs& in) { in.isIdleMinimal = true; }, false, std::nullopt, false, Capsule::none,
         ""},
        {"download", [](LeftSideInputs& in) { in.activity.modelDownloadProgress = 0.42; }, true, 0.42, false,
         Capsule::none, ""},
        {"topics only", [](LeftSideInputs& in) { in.activity.isUpdatingTopics = true; }, true, std::nullopt, true,
         Capsule::none, ""},
        {"line", [](LeftSideInputs& in) { in.currentLine = QStringLiteral("$ ls"); }, true, std::nullopt, false,
         Capsule::line, "$ ls"},
        {"command", [](LeftSideInputs& in) { in.currentCommand = QStringLiteral("make"); }, true, std::nullopt, false,
         Capsule::command, "make"},
        {"a line wins over the command",
         [](LeftSideInputs& in) {
             in.currentLine = QStringLiteral("building…");
             in.currentCommand = QStringLiteral("make");
         },
         true, std::nullopt, false, Capsule::line, "building…"},
        {"highlighted: the hover layout shows it",
         [](LeftSideInputs& in) {
             // A line and running work are set together to show that highlighting drops the
             // capsule but keeps the working flag.
             in.isHighlighted = true;
             in.currentLine = QStringLiteral("x");
             in.activity.isProcessing = true;
         },
         true, std::nullopt, true, Capsule::none, ""},
        {"line display off",
         [](LeftSideInputs& in) {
             // The switch covers commands as well as lines, so "make" gives no capsule here.
             in.enableCurrentLineDisplay = false;
             in.currentCommand = QStringLiteral("make");
         },
         true, std::nullopt, false, Capsule::none, ""},
    };
    for (const Case& c : cases) {
        LeftSideInputs in;
        c.set(in);
        const LeftSideContent content = leftSideContent(in);
        EXPECT_EQ(content.visible, c.visible) << c.name;
        // The other columns of a hidden row are never compared, so they say nothing about what the
        // content holds then.
        if (!c.visible)
            continue;
        // Comparing optionals checks the ring's presence too: a progress of 0 would not pass for
        // nullopt.
        EXPECT_EQ(content.downloadProgress, c.ring) << c.name;
        EXPECT_EQ(content.working, c.working) << c.name;
        EXPECT_EQ(content.capsule, c.capsule) << c.name;
        EXPECT_EQ(content.capsuleText, QString::fromUtf8(c.text)) << c.name;
    }
}

// The percentage is cut, not rounded: 0.999 gives 99%. The size in GB follows the second argument:
// 16 still gives the smaller one, while 16.5 already gives the same as 32, so that argument must
// not be truncated to a whole number before the comparison.
TEST(LeftSide, DownloadText) {
    EXPECT_EQ(downloadDetailText(0.42, 32), QStringLiteral("42% • ~6.74GB"));
    EXPECT_EQ(downloadDetailText(0.999, 16), QStringLiteral("99% • ~3.19GB"));
    EXPECT_EQ(downloadDetailText(0, 16.5), QStringLiteral("0% • ~6.74GB"));
}
