// Code blocks coloured by token kind: the C-family tokenizer, the output format's theme and the Markdown hook.
#include "platform/CodeTokenizer.h"
#include "platform/markdown/MarkdownCodeHighlighter.h"
#include "platform/markdown/TextOutputFormat.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::platform::markdown;
using Kind = platform::CodeTokenType::Kind;

namespace {

QColor rgb(double r, double g, double b) {
    // QColor equality compares the stored channels, so the expected fractions have to be those of
    // the theme and not merely close to them.
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// The colour the highlighted text gives `token` (the first run that is exactly it).
std::optional<QColor> colourOf(const platform::StyledText& text, const QString& token) {
    // A run has to equal the token as a whole: "p" does not match "printf". Where a token occurs
    // more than once, just its first run is judged.
    for (const platform::StyledRun& run : text)
        if (run.text == token)
            return run.colour;
    // An empty result alone would be ambiguous, since a run that was found may have no colour
    // either. The recorded failure tells the two apart.
    ADD_FAILURE() << "no run " << token.toStdString();
    return std::nullopt;
}

} // namespace

TEST(CodeHighlight, EachKindTakesItsColour) {
    const QColor keyword = rgb(0.992, 0.791, 0.45), string = rgb(0.966, 0.517, 0.29),
                 green = rgb(0.431, 0.714, 0.533), number = rgb(0.559, 0.504, 0.745), comment = rgb(0.484, 0.483, 0.504),
                 plain = rgb(0.84, 0.84, 0.84);
    // Each token of the table has to come out as a run of its own. The x inside 0x1F does not
    // count, so "x" can only be found as the property in p.x, and .red has no name before its dot.
    const QString code = QStringLiteral("#include <stdio.h>\n"
                                        "int main() { // entry\n"
                                        "    Point p = make(42, 0x1F, 3.5e-2);\n"
                                        "    p.x = .red; /* note */\n"
                                        "    return printf(\"hi %d\", p.count());\n"
                                        "}\n");
    const platform::StyledText text = MarkdownCodeHighlighter().highlightCode(code, QStringLiteral("c"));
    struct Case {
        const char* token;
        QColor colour;
    };
    const Case cases[] = {
        {"#include", keyword}, // preprocessing directive
        {"int", keyword},      {"return", keyword},       {"\"hi %d\"", string},   {"Point", green}, // type
        {"make", green},                                                                          // call
        {"printf", green},     {"count", green},                                                   // call after a dot
        {"x", green},                                                                               // property
        {"red", green},                                                                             // dot access
        {"42", number},        {"0x1F", number},          {"3.5e-2", number},      {"// entry", comment},
        {"/* note */", comment},
    };
    // Types, calls and properties share one green, so a token that moved from one of these kinds
    // to another would still pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(colourOf(text, QString::fromLatin1(c.token)), c.colour);
    }
    // Passes when a run of one space exists and has no colour. With no such run, colourOf itself
    // would fail the test.
    EXPECT_EQ(colourOf(text, QStringLiteral(" ")), std::nullopt);
    // Plain identifiers and punctuation take the plain colour, whitespace none of its own.
    EXPECT_EQ(colourOf(text, QStringLiteral("p")), plain);
    EXPECT_EQ(colourOf(text, QStringLiteral("=")), plain);
    for (const platform::StyledRun& run : text) {
        // Also covers line breaks and indentation, which the lookup of a single space does not
        // reach.
        if (run.text.trimmed().isEmpty()) {
            EXPECT_FALSE(run.colour.has_value());
        }
    }
    // Joined together, the runs have to give the source back. This catches characters lost or
    // doubled between the tokens looked up above.
    EXPECT_EQ(platform::plainText(text), code);
}

TEST(CodeHighlight, TheFormatColoursByTheTheme) {
    TextOutputFormat format;
    TextOutputFormat::Builder builder = format.makeBuilder();
    builder.addToken(QStringLiteral("let"), platform::CodeTokenType::of(Kind::keyword));
    builder.addWhitespace(QStringLiteral(" "));
    builder.addToken(QStringLiteral("x"), platform::CodeTokenType::custom(QStringLiteral("variable")));
    builder.addPlainText(QStringLiteral(" = "));
    const platform::StyledText text = builder.build();
    // Four calls give four runs, in call order: "x" and " = " stay separate although both end up
    // in the plain colour.
    ASSERT_EQ(text.size(), 4);
    EXPECT_EQ(text[0].colour, rgb(0.992, 0.791, 0.45));
    EXPECT_FALSE(text[1].colour.has_value());
    EXPECT_EQ(text[2].colour, rgb(0.84, 0.84, 0.84)); // a custom kind has no entry: plain
    EXPECT_EQ(text[3].colour, rgb(0.84, 0.84, 0.84));
    // A builder that was given nothing yields no runs at all, rather than one run without text.
    EXPECT_TRUE(format.makeBuilder().build().isEmpty());
}

TEST(CodeHighlight, TheHookColoursOnlyBlocksWithALanguage) {
    const MarkdownCodeHighlighter highlighter;
    const QString code = QStringLiteral("$ ls -la\ntotal 0");
    // A language that is no programming language is still coloured by the one grammar.
    const platform::StyledText console = highlighter.highlightCode(code, QStringLiteral("console"));
    // More than one run shows that the text was split into tokens; the path without a language
    // returns it as a single run.
    EXPECT_GT(console.size(), 1);
    EXPECT_EQ(platform::plainText(console), code);
    // A null QString still fills the optional, so it counts as a language. Just std::nullopt turns
    // the colouring off.
    const platform::StyledText empty = highlighter.highlightCode(code, QString());
    EXPECT_GT(empty.size(), 1);
    // No language: the text as it is, without a colour.
    EXPECT_EQ(highlighter.highlightCode(code, std::nullopt), (platform::StyledText{{code, std::nullopt}}));
    // Compares the joined text and not the number of runs, so either no run or a run without text
    // is accepted.
    EXPECT_TRUE(platform::plainText(highlighter.highlightCode(QString(), QStringLiteral("c"))).isEmpty());
}

TEST(CodeHighlight, AnyTextComesBackWhole) {
    // Input that tempts a scanner to run past the end or drop something: comments and strings left
    // open, an exponent without digits, a # as the last character, digit separators, and an emoji
    // that takes two UTF-16 units.
    const QStringList samples = {
        QStringLiteral("/* never closed\nint x;"),  QStringLiteral("char c = 'a'; s = \"never closed\nnext"),
        QStringLiteral("`template ${x}\nline`"),  QStringLiteral("a->b.c?.d!.e[0].f"),
        QStringLiteral("1..2 .5 1e+ 0b1010u 1'000'000"), QStringLiteral("   #define X 1\n#"),
        QStringLiteral("émoji 😀 ünïcode(1)"),     QStringLiteral(""),
    };
    for (const QString& sample : samples) {
        SCOPED_TRACE(sample.toStdString());
        // Just completeness is checked, not colour. A run boundary inside the emoji's two units
        // would go unnoticed, because joining the runs repairs it.
        EXPECT_EQ(platform::plainText(MarkdownCodeHighlighter().highlightCode(sample, QStringLiteral("x"))), sample);
    }
}
