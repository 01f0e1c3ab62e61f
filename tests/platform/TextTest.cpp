#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace orvanta::platform;

namespace {

const QString family = QStringLiteral("👨‍👩‍👧‍👦"); // four people joined by ZWJ
const QString rainbowFlag = QStringLiteral("🏳️‍🌈");
const QString eAcute = QStringLiteral("e\u0301"); // e + combining acute
const QString france = QStringLiteral("🇫🇷"), germany = QStringLiteral("🇩🇪"), italy = QStringLiteral("🇮🇹");

} // namespace

TEST(Text, GraphemeCountCountsWhatPeopleSee) {
    const struct {
        QString text;
        qsizetype count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 3},
        {"\r\r\n\n", 3},
        {eAcute, 1},
        {"a\u0300\u0301\u0302b", 2},
        {family, 1},
        {rainbowFlag, 1},
        {QStringLiteral("👍🏽"), 1},
        {france + germany, 2},
        {france + QStringLiteral("🇮"), 2}, // a lone regional indicator stands by itself
        {"x" + family + "y" + france, 4},
        {QStringLiteral("\u1112\u1161\u11AB"), 1}, // Hangul syllable from conjoining jamo
        {QStringLiteral("日本語"), 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text.toStdString();
}

TEST(Text, PrefixAndSuffixNeverSplitACluster) {
    const struct {
        QString text;
        qsizetype count;
        QString prefix;
        QString suffix;
    } cases[] = {
        {"abc", 0, "", ""},
        {"abc", -2, "", ""},
        {"abc", 2, "ab", "bc"},
        {"abc", 3, "abc", "abc"},
        {"abc", 9, "abc", "abc"},
        {"x\r\ny", 2, "x\r\n", "\r\ny"},
        {"h" + eAcute + "llo", 2, "h" + eAcute, "lo"},
        {"caf" + eAcute, 1, "c", eAcute},
        {"a" + family + "b", 2, "a" + family, family + "b"},
        {rainbowFlag + rainbowFlag, 1, rainbowFlag, rainbowFlag},
        {france + germany + italy, 1, france, italy},
        {france + germany + italy, 2, france + germany, germany + italy},
        // Regional indicators pair from the start, so a trailing odd one is a cluster of its own.
        {france + germany + QStringLiteral("🇮"), 1, france, QStringLiteral("🇮")},
        {france + germany + QStringLiteral("🇮"), 2, france + germany, germany + QStringLiteral("🇮")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemePrefix(c.text, c.count), c.prefix) << c.text.toStdString() << " " << c.count;
        EXPECT_EQ(graphemeSuffix(c.text, c.count), c.suffix) << c.text.toStdString() << " " << c.count;
    }
}

TEST(Text, PrefixOfLongTextsWithWideClusters) {
    // Clusters of ten code units: the first look at the text does not reach the wanted boundary.
    QString stacked;
    for (int i = 0; i < 40; ++i)
        stacked += QStringLiteral("a\u0300\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308");
    EXPECT_EQ(graphemePrefix(stacked, 12), stacked.left(120));
    EXPECT_EQ(graphemeSuffix(stacked, 12), stacked.right(120));
    EXPECT_EQ(graphemeCount(stacked), 40);

    QString families;
    for (int i = 0; i < 300; ++i)
        families += family;
    EXPECT_EQ(graphemePrefix(families, 100), families.left(100 * family.size()));
    EXPECT_EQ(graphemeSuffix(families, 299), families.right(299 * family.size()));

    // A CR at the edge of the first window still joins the LF after it.
    const QString ascii = QString(63, u'a') + "\r\n" + QString(100, u'b');
    EXPECT_EQ(graphemePrefix(ascii, 64), QString(63, u'a') + "\r\n");
    QString mixed = QString(63, u'a') + "\r\n" + eAcute + QString(100, u'b');
    EXPECT_EQ(graphemePrefix(mixed, 64), QString(63, u'a') + "\r\n");

    // Prefix, suffix and count agree however far apart the parts that decide a boundary lie: here a Gurmukhi
    // sign long after the start changes how the controls at the start break (found by fuzzing).
    const QString farApart = QStringLiteral("\r\r\f\r\n") + QString(100, QChar(0xFFFD)) + QStringLiteral("\u0A40");
    const qsizetype count = graphemeCount(farApart);
    for (qsizetype cut = 0; cut <= count; ++cut)
        ASSERT_EQ(graphemePrefix(farApart, cut) + graphemeSuffix(farApart, count - cut), farApart) << cut;
}

TEST(Text, SplitLinesOnEveryUnicodeLineBreak) {
    const struct {
        QString text;
        QStringList omittingEmpty;
        QStringList keepingEmpty;
    } cases[] = {
        {"", {}, {""}},
        {"a", {"a"}, {"a"}},
        {"a\nb", {"a", "b"}, {"a", "b"}},
        {"a\r\nb", {"a", "b"}, {"a", "", "b"}},
        {"a\n", {"a"}, {"a", ""}},
        {"\n\na\n", {"a"}, {"", "", "a", ""}},
        {"\r\n", {}, {"", "", ""}},
        {QStringLiteral("a\rb\u000Bc\u000Cd\u0085e\u2028f\u2029g"),
         {"a", "b", "c", "d", "e", "f", "g"},
         {"a", "b", "c", "d", "e", "f", "g"}},
        {"tab\tand space stay", {"tab\tand space stay"}, {"tab\tand space stay"}},
        {eAcute + "\n" + family, {eAcute, family}, {eAcute, family}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitLines(c.text), c.omittingEmpty) << c.text.toStdString();
        EXPECT_EQ(splitLinesKeepingEmpty(c.text), c.keepingEmpty) << c.text.toStdString();
    }
}
