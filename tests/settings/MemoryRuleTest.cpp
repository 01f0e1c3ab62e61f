// The installed memory in whole GiB and the assistant switch's default that follows from it.
#include "SettingsFiles.h"

#include "settings/AppSettings.h"

#include <QFile>
#include <gtest/gtest.h>

using orvanta::settings::AppSettings;
using orvanta::settings::availableRAMInGB;
using namespace orvanta::test;

TEST(MemoryRule, AvailableRAMIsRoundedHalfAwayFromZero) {
    struct Case {
        std::uint64_t bytes;
        int gib;
    };
    // The pairs sit on either side of a half: one byte below 23.5 GiB gives 23, and 23.5 GiB
    // exactly gives 24. The last row, 2^50 bytes, is 2^20 GiB.
    const Case cases[] = {
        {0, 0}, // the query failed
        {GiB / 2 - 1, 0},
        {GiB / 2, 1},
        {16 * GiB, 16},
        {23 * GiB + GiB / 2 - 1, 23},
        {23 * GiB + GiB / 2, 24},
        {24 * GiB, 24},
        {std::uint64_t(1) << 50, 1 << 20},
    };
    for (const Case& c : cases) {
        // Lives for one pass, so the earlier provider is back before the next case.
        ScopedMemory memory(c.bytes);
        EXPECT_EQ(availableRAMInGB(), c.gib) << c.bytes << " bytes";
    }
}

TEST(MemoryRule, AssistantDefaultFollowsTheRoundedMemory) {
    struct Case {
        std::uint64_t bytes;
        bool enabled;
    };
    // The switch turns on at 24 whole GiB, so in bytes the edge is 23.5 GiB.
    const Case cases[] = {
        {8 * GiB, false},           {16 * GiB, false}, {23 * GiB + GiB / 2 - 1, false},
        {23 * GiB + GiB / 2, true}, // rounds to 24
        {24 * GiB, true},           {64 * GiB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The null pointer stands for no file at all. A missing key, a null and a string must all
        // fall back to the memory rule.
        for (const char* file : {static_cast<const char*>(nullptr), "{}", "{\"enableAIAnalysis\": null}",
                                 "{\"enableAIAnalysis\": \"yes\"}"}) {
            removeSettingsFolder();
            if (file)
                writeSettingsFile(file);
            // Set before the settings object exists, so the figure is in force from its
            // construction on.
            ScopedMemory memory(c.bytes);
            AppSettings settings;
            EXPECT_EQ(settings.enableAI(), c.enabled) << (file ? file : "no file");
        }
        // A stored value decides, whatever the memory.
        for (bool stored : {false, true}) {
            // Clears the file of the previous pass, so only the value written next can decide.
            removeSettingsFolder();
            writeSettingsFile(stored ? "{\"enableAIAnalysis\": true}" : "{\"enableAIAnalysis\": false}");
            ScopedMemory memory(c.bytes);
            AppSettings settings;
            EXPECT_EQ(settings.enableAI(), stored);
        }
    }
}
