/*
 * Exercises the prompt history by recording prompts and then stepping back and forth through them.
 * Recording appends to one ordered list, and previous and next move a position in it. The text
 * handed to the first previous call is kept as a draft and comes back after the newest entry.
 */
#include "agent/PromptHistory.h"

#include <gtest/gtest.h>

using orvanta::agent::PromptHistory;

namespace {
std::optional<QString> s(const char* text) {
    return QString::fromUtf8(text);
}
} // namespace

TEST(PromptHistory, RecordingTrimsAndSkipsEqualNeighbours) {
    PromptHistory h;
    h.record(QStringLiteral("A"));
    h.record(QStringLiteral("A"));
    h.record(QStringLiteral("  B \n"));
    h.record(QStringLiteral("A"));
    h.record(QStringLiteral("   "));
    EXPECT_EQ(h.entries(), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}));
}

TEST(PromptHistory, KeepsTheNewestHundred) {
    PromptHistory h;
    // Numbers 0 to 100 make 101 different entries, one over the limit, so 0 drops out and 1
    // becomes the first.
    for (int i = 0; i < 101; ++i)
        h.record(QString::number(i));
    ASSERT_EQ(h.entries().size(), 100);
    EXPECT_EQ(h.entries().first(), QStringLiteral("1"));
    EXPECT_EQ(h.entries().last(), QStringLiteral("100"));
}

TEST(PromptHistory, NavigationWalksLikeAShell) {
    PromptHistory h;
    EXPECT_EQ(h.previous(QStringLiteral("draft")), std::nullopt); // empty history saves nothing
    EXPECT_EQ(h.next(), std::nullopt);
    for (const char* p : {"A", "B", "C"})
        h.record(QString::fromUtf8(p));
    EXPECT_EQ(h.next(), std::nullopt); // right after recording
    EXPECT_EQ(h.previous(QStringLiteral("D")), s("C"));
    EXPECT_EQ(h.previous(QStringLiteral("C")), s("B"));
    EXPECT_EQ(h.previous(QStringLiteral("B")), s("A"));
    EXPECT_EQ(h.previous(QStringLiteral("A")), std::nullopt);
    EXPECT_EQ(h.next(), s("B"));
    EXPECT_EQ(h.next(), s("C"));
    // D is the text given to the first previous call, not a recorded entry; the texts passed on
    // later steps do not replace it.
    EXPECT_EQ(h.next(), s("D"));
    EXPECT_EQ(h.next(), std::nullopt);
}

TEST(PromptHistory, EditingEndsNavigationAndBlankRecordKeepsIt) {
    PromptHistory h;
    h.record(QStringLiteral("A"));
    h.record(QStringLiteral("B"));
    EXPECT_EQ(h.previous(QStringLiteral("draft")), s("B"));
    h.record(QStringLiteral("  ")); // nothing stored, navigation goes on
    EXPECT_EQ(h.previous(QStringLiteral("B")), s("A"));
    h.resetNavigation(); // the user typed
    EXPECT_EQ(h.previous(QStringLiteral("Ax")), s("B"));
    EXPECT_EQ(h.next(), s("Ax"));
}
