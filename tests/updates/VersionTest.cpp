/*
 * Runs isVersionGreater over a table of version pairs and compares each answer with the expected
 * one. The comparison is strict, so a pair that counts as equal, such as "v1.2" and "1.2", must
 * give false in both orders. Other rows cover empty components, signs, text suffixes and
 * components too long for a 64-bit integer.
 */
#include "updates/Version.h"

#include <gtest/gtest.h>

using orvanta::updates::isVersionGreater;

TEST(Version, ComparisonTable) {
    // Twenty nines are one less than the twenty-one digit number below, yet must rank above it: as
    // text "9" comes after "1".
    const QString twentyNines = QStringLiteral("99999999999999999999");
    struct Case {
        QString a, b;
        bool greater;
    };
    const Case cases[] = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"1.2", "1.2", false},
        {"v1.2", "1.2", false},
        {"1.2", "v1.2", false},
        {"vv1", "1", true}, // one "v" dropped: "v1" against "1" compares as text
        {"1.2.0", "1.2", true},
        {"1.2", "1.2.0", false},
        {"2", "10", false},
        {"10", "2", true},
        {"1.2-beta", "1.2", true},
        {"10", "9a", false},
        {"1.a", "1.10", true},
        {"1..2", "1.2", false},
        {"1.2", "1..2", false},
        {".5", "5", false},
        {"1", "", true},
        {"", "1", false},
        {"", "", false},
        {"01", "1", false},
        {"1", "01", false},
        {"0", "-1", true},
        {"-1", "0", false},
        {"+2", "1", true},
        {"9223372036854775807", "9223372036854775806", true},
        // Past 64 bits a component is text, not a number.
        {"9223372036854775808", "9223372036854775807", true},
        {twentyNines, "100000000000000000000", true},
        {"100000000000000000000", twentyNines, false},
        {twentyNines, "9", true},
        {twentyNines, twentyNines, false},
        {"1." + twentyNines, "1.5", true},
        // Canonically equivalent texts are equal.
        {QStringLiteral("1.\u00e9"), QStringLiteral("1.e\u0301"), false},
        {QStringLiteral("1.e\u0301"), QStringLiteral("1.\u00e9"), false},
    };
    // EXPECT lets the remaining rows run after a mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(isVersionGreater(c.a, c.b), c.greater) << qPrintable(c.a) << " > " << qPrintable(c.b);
}
