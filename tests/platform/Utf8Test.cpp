#include "platform/Utf8.h"

#include <gtest/gtest.h>

using namespace orvanta::platform;

namespace {
QByteArray bytes(const char* text) {
    return QByteArray(text);
}
} // namespace

TEST(Utf8, StrictDecodingAcceptsWellFormedText) {
    const struct {
        QByteArray input;
        QString text;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {QByteArray("a\0b", 3), QString::fromUtf16(u"a\0b", 3)},
        {"caf\xC3\xA9", QStringLiteral("café")},
        {"\xE2\x82\xAC", QStringLiteral("€")},
        {"\xF0\x9F\x98\x80", QStringLiteral("😀")},
        {"\xEF\xBB\xBFx", QStringLiteral("\uFEFFx")}, // a byte-order mark is a character like any other
        {"\xED\x9F\xBF", QStringLiteral("\uD7FF")},   // last code point before the surrogates
        {"\xEE\x80\x80", QStringLiteral("\uE000")},   // first after them
        {"\xF4\x8F\xBF\xBF", QString::fromUcs4(U"\U0010FFFF", 1)},
    };
    for (const auto& c : cases) {
        const auto text = decodeUtf8Strict(c.input);
        ASSERT_TRUE(text.has_value()) << c.input.toHex().toStdString();
        EXPECT_EQ(*text, c.text) << c.input.toHex().toStdString();
    }
}

TEST(Utf8, StrictDecodingRefusesEveryIllFormedSequence) {
    const char* cases[] = {
        "\x80",             // stray continuation byte
        "a\xBF",            //
        "\xC0\xAF",         // overlong "/"
        "\xC1\xBF",         // overlong
        "\xE0\x80\xAF",     // overlong
        "\xE0\x9F\xBF",     // overlong, highest
        "\xF0\x80\x80\xAF", // overlong
        "\xF0\x8F\xBF\xBF", // overlong, highest
        "\xED\xA0\x80",     // surrogate U+D800
        "\xED\xBF\xBF",     // surrogate U+DFFF
        "\xF4\x90\x80\x80", // U+110000
        "\xF5\x80\x80\x80", // lead byte past the range
        "\xFE",             //
        "\xFF",             //
        "a\xC3",            // cut after the lead byte
        "\xE2\x82",         // cut before the last byte
        "\xF0\x9F\x98",     // cut before the last byte
        "\xC3\x28",         // continuation byte missing
        "\xE2\x28\xA1",     //
        "ok\xF0\x9F\x98\x80 then \xC3",
    };
    for (const char* c : cases)
        EXPECT_FALSE(decodeUtf8Strict(bytes(c)).has_value()) << QByteArray(c).toHex().toStdString();
}

TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedSubpart) {
    const struct {
        QByteArray input;
        QString text;
    } cases[] = {
        {"a\xE0\x80z", QStringLiteral("a\uFFFD\uFFFDz")}, // E0 cannot precede 80: two errors
        {"\xF0\x9F\x98z", QStringLiteral("\uFFFDz")},     // a cut sequence is one error
        {"\xED\xA0\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD")},
        {"\xC3\xA9\xFF\xC3\xA9", QStringLiteral("é\uFFFDé")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeUtf8Lossy(c.input), c.text) << c.input.toHex().toStdString();
}

TEST(Utf8, IncompleteTailIsOnlyAPrefixOfAValidSequence) {
    const struct {
        const char* input;
        qsizetype tail;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"\xC3\xA9", 0},
        {"\xF0\x9F\x98\x80", 0},
        {"a\xC3", 1},
        {"\xE2", 1},
        {"a\xE2\x82", 2},
        {"\xF0\x9F\x98", 3},
        {"\xC3\xA9\xF0\x9F", 2},
        {"a\x80", 0},    // stray continuation: an error, not a cut
        {"\xE0\x80", 0}, // can never become valid
        {"\xED\xA0", 0}, // would be a surrogate
        {"\xF4\x90", 0}, // would pass U+10FFFF
        {"\xC0", 0},     // overlong lead
        {"\xF5", 0},     // no such lead
        {"\xF0\xE2\x82", 2},
    };
    for (const auto& c : cases) {
        const QByteArray input(c.input);
        EXPECT_EQ(incompleteUtf8TailLength(input), c.tail) << input.toHex().toStdString();
        EXPECT_EQ(withoutIncompleteUtf8Tail(input), input.chopped(c.tail)) << input.toHex().toStdString();
    }
}

TEST(Utf8, StreamDecodingGivesTheSameTextWhereverTheChunksAreCut) {
    const QByteArray whole = QByteArray("a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC") + "e\xCC\x81" +
                             "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" + "\xE0\x80" + "\xF0\x9F\x98" + "z\xFF" + "\xE2\x82";
    const QString expected = decodeUtf8Lossy(whole);

    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        Utf8StreamDecoder decoder;
        QString text = decoder.decode(whole.left(cut));
        text += decoder.decode(whole.mid(cut));
        text += decoder.finish();
        EXPECT_EQ(text, expected) << "cut at " << cut;
    }

    Utf8StreamDecoder decoder;
    QString text;
    for (char byte : whole)
        text += decoder.decode(QByteArrayView(&byte, 1));
    EXPECT_TRUE(decoder.hasPendingBytes()); // the final cut sequence
    text += decoder.finish();
    EXPECT_FALSE(decoder.hasPendingBytes());
    EXPECT_EQ(text, expected);
}

TEST(Utf8, StreamDecodingHoldsBackACutCharacterUntilItIsComplete) {
    Utf8StreamDecoder decoder;
    EXPECT_EQ(decoder.decode("ok \xF0\x9F"), QStringLiteral("ok "));
    EXPECT_TRUE(decoder.hasPendingBytes());
    EXPECT_EQ(decoder.decode("\x98"), QString());
    EXPECT_EQ(decoder.decode("\x80!"), QStringLiteral("😀!"));
    EXPECT_FALSE(decoder.hasPendingBytes());
    EXPECT_EQ(decoder.finish(), QString());
}
