// The Markdown renderer: GitHub-flavoured elements into text documents, untrusted text kept inert, bad input
// survived, and streamed text rendering exactly as the finished text does.
#include "agent/ui/MarkdownCodeHighlighter.h"
#include "platform/markdown/MarkdownContent.h"
#include "platform/markdown/MarkdownView.h"
#include "support/HttpServer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::platform::markdown;
using Marker = BlockDecorations::Marker;

namespace {

// Streamed and whole documents compare equal only when both start from the same style, so the
// tests here build their content from this one function. A test that needs another hook changes
// its own copy and leaves the others as they are.
MarkdownStyle testStyle() {
    MarkdownStyle style = agent::ui::chatMarkdownStyle(12.5, 4, Qt::white);
    return style;
}

// Renders one text and keeps the result alive. The references from doc() and deco() point into
// blocks held by `content`, so they are good only while the Rendered object is in scope. Tests
// check count() before they use an index above 0.
struct Rendered {
    MarkdownContent content{testStyle()};
    explicit Rendered(const QString& text) { content.setText(text); }
    int count() const { return int(content.blocks().size()); }
    QTextDocument& doc(int i = 0) const { return *content.blocks().at(size_t(i))->document; }
    const BlockDecorations& deco(int i = 0) const { return content.blocks().at(size_t(i))->decorations; }
    QString text(int i = 0) const { return doc(i).toPlainText(); }
};

// The character format at the first occurrence of `needle` in the document.
QTextCharFormat formatAt(QTextDocument& doc, const QString& needle) {
    // The search ignores case and also matches inside words, so a needle must first occur where it
    // is meant. In the inline test "it" is found right after "gone", ahead of other places that
    // could match.
    const QTextCursor found = doc.find(needle);
    EXPECT_FALSE(found.isNull()) << needle.toStdString();
    QTextCursor at(&doc);
    // A cursor's charFormat() describes the character before it, so the cursor has to stand one
    // past the start of the match. A needle found at 0 puts it at 1, where it reads the needle's
    // first letter.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

} // namespace

// Each scope renders one small text and looks at it from two sides: the document, with its text
// and formats, and the decorations kept beside it. List markers, quote bars and rules live in the
// decorations, which is why they are missing from the plain text compared here.
TEST(Markdown, ElementsRenderAsTheirKind) {
    {
        Rendered r(QStringLiteral("# Title\n\nplain"));
        ASSERT_EQ(r.count(), 2);
        EXPECT_EQ(r.text(0), QStringLiteral("Title"));
        const QTextCharFormat heading = formatAt(r.doc(0), QStringLiteral("Title"));
        EXPECT_GE(heading.fontWeight(), QFont::Bold);
        // QFontInfo gives the size the font resolves to. QFont::pixelSize() would be -1 for a font
        // that was set in points, and the comparison would mean nothing.
        EXPECT_GT(QFontInfo(heading.font()).pixelSize(), QFontInfo(r.doc(1).defaultFont()).pixelSize());
    }
    {
        Rendered r(QStringLiteral("- one\n  - two\n    - three\n- four"));
        // A list with its nested items is a single rendered block, and each item is one text block
        // inside its document. That makes the plain text four lines and lets the markers be
        // indexed by item.
        ASSERT_EQ(r.count(), 1);
        EXPECT_EQ(r.text(), QStringLiteral("one\ntwo\nthree\nfour"));
        const QList<Marker>& m = r.deco().markers;
        ASSERT_EQ(m.size(), 4);
        EXPECT_EQ(m[0].text, QStringLiteral("•"));
        EXPECT_EQ(m[1].text, QStringLiteral("◦"));
        EXPECT_EQ(m[2].text, QStringLiteral("▪"));
        // `right` grows with the nesting depth. The fourth item is back at the top level, so its
        // value equals the first one's exactly.
        EXPECT_LT(m[0].right, m[1].right);
        EXPECT_LT(m[1].right, m[2].right);
        EXPECT_EQ(m[3].right, m[0].right);
        // Nested items stand further in.
        EXPECT_LT(r.doc().findBlockByNumber(0).blockFormat().leftMargin(),
                  r.doc().findBlockByNumber(1).blockFormat().leftMargin());
    }
    {
        // The change from "." to ")" starts a new list in CommonMark, hence two rendered blocks.
        // The first list keeps the number it was written with and counts on from 3.
        Rendered r(QStringLiteral("3. three\n4. four\n\n1) paren"));
        ASSERT_EQ(r.count(), 2);
        EXPECT_EQ(r.deco(0).markers[0].text, QStringLiteral("3."));
        EXPECT_EQ(r.deco(0).markers[1].text, QStringLiteral("4."));
        EXPECT_EQ(r.deco(1).markers[0].text, QStringLiteral("1)"));
    }
    {
        Rendered r(QStringLiteral("- [ ] open\n- [x] done\n- plain"));
        const QList<Marker>& m = r.deco().markers;
        ASSERT_EQ(m.size(), 3);
        EXPECT_EQ(m[0].kind, Marker::Kind::task);
        EXPECT_EQ(m[1].kind, Marker::Kind::doneTask);
        EXPECT_EQ(m[2].kind, Marker::Kind::bullet);
        // The checkbox is taken out of the text and survives only as the marker's kind, so "[ ]
        // open" reads as "open".
        EXPECT_EQ(r.text(), QStringLiteral("open\ndone\nplain"));
    }
    {
        Rendered r(QStringLiteral("| a | b |\n|:--|--:|\n| 1 | **2** |"));
        ASSERT_EQ(r.count(), 1);
        QTextTable* table = nullptr;
        // A table is a child frame of the root frame. The loop keeps the first one that casts to a
        // table and passes over other frames, and the pointer stays null if there is none.
        for (QTextFrame* frame : r.doc().rootFrame()->childFrames())
            table = table ? table : qobject_cast<QTextTable*>(frame);
        ASSERT_NE(table, nullptr);
        // The delimiter row only carries the alignment and is not counted: one header row and one
        // body row make two.
        EXPECT_EQ(table->rows(), 2);
        EXPECT_EQ(table->columns(), 2);
        const auto cellText = [&](int row, int column) {
            QTextCursor c = table->cellAt(row, column).firstCursorPosition();
            // A cell has no text of its own to ask for, so the selection is stretched from the
            // cell's first to its last cursor position.
            c.setPosition(table->cellAt(row, column).lastCursorPosition().position(), QTextCursor::KeepAnchor);
            return c.selectedText();
        };
        EXPECT_EQ(cellText(0, 0), QStringLiteral("a"));
        EXPECT_EQ(cellText(1, 1), QStringLiteral("2"));
        EXPECT_EQ(table->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(), QFont::DemiBold);
        // The alignment value may carry vertical flags as well, so only the horizontal bits are
        // compared.
        EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                  Qt::AlignRight);
    }
    {
        // The address is written bare, without Markdown link syntax. It must become a link with
        // its query included and end at the space, so that "now" is ordinary text again.
        Rendered r(QStringLiteral("~~gone~~ *it* **bold** `code` see https://example.com/a?b=c now"));
        QTextDocument& d = r.doc();
        EXPECT_EQ(r.text(), QStringLiteral("gone it bold code see https://example.com/a?b=c now"));
        EXPECT_TRUE(formatAt(d, QStringLiteral("gone")).fontStrikeOut());
        EXPECT_TRUE(formatAt(d, QStringLiteral("it")).fontItalic());
        EXPECT_EQ(formatAt(d, QStringLiteral("bold")).fontWeight(), QFont::Bold);
        EXPECT_TRUE(formatAt(d, QStringLiteral("code")).hasProperty(QTextFormat::BackgroundBrush));
        const QTextCharFormat link = formatAt(d, QStringLiteral("example.com"));
        EXPECT_TRUE(link.isAnchor());
        EXPECT_EQ(link.anchorHref(), QStringLiteral("https://example.com/a?b=c"));
        EXPECT_FALSE(formatAt(d, QStringLiteral("now")).isAnchor());
    }
    {
        Rendered r(QStringLiteral("> quoted\n> > deeper\n\n---\n\nafter"));
        ASSERT_EQ(r.count(), 3);
        // One bar belongs to the outer quote and one to the quote nested in it, while both lines
        // stay in the same rendered block.
        EXPECT_EQ(r.deco(0).quoteBars.size(), 2);
        EXPECT_EQ(r.deco(1).rules.size(), 1);
        EXPECT_EQ(r.text(2), QStringLiteral("after"));
    }
}

TEST(Markdown, FencesPassTheirLanguageToTheHook) {
    struct Case {
        const char* markdown;
        // std::nullopt stands for a block that names no language. A fence followed by nothing but
        // spaces counts as that too, and of a longer info string only the first word is passed on:
        // `swift title="a"` gives "swift".
        std::optional<QString> language;
        QString code;
    };
    const Case cases[] = {
        {"```python\nx = 1\n```", QStringLiteral("python"), QStringLiteral("x = 1")},
        {"```swift title=\"a\"\nlet a = 1\n```", QStringLiteral("swift"), QStringLiteral("let a = 1")},
        {"```\nno language\n```", std::nullopt, QStringLiteral("no language")},
        {"```   \nempty info\n```", std::nullopt, QStringLiteral("empty info")},
        {"    indented code", std::nullopt, QStringLiteral("indented code")},
        {"~~~sh\nls\n~~~", QStringLiteral("sh"), QStringLiteral("ls")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        std::vector<std::pair<QString, std::optional<QString>>> calls;
        MarkdownStyle style = testStyle();
        // The style's own hook is copied before it is replaced, so the recording hook can pass the
        // call on and the block still renders as usual. Calling `style.codeHook` from inside the
        // new hook would go through the replaced member instead.
        const CodeBlockHook highlight = style.codeHook;
        style.codeHook = [&](const QString& code, const std::optional<QString>& language) {
            calls.emplace_back(code, language);
            return highlight(code, language);
        };
        MarkdownContent content(style);
        content.setText(QString::fromUtf8(c.markdown));
        // One setText() calls the hook exactly once for the one code block. The code arrives
        // without the newline before the closing fence, so "x = 1\n" is compared as "x = 1".
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, c.code);
        EXPECT_EQ(calls[0].second, c.language);
        const RenderedBlock& block = *content.blocks().front();
        EXPECT_EQ(block.document->toPlainText(), c.code);
        EXPECT_EQ(block.decorations.codeBlocks.size(), 1);
        // A block without a language takes the colour of the text around it.
        const QTextCharFormat format = block.document->begin().begin().fragment().charFormat();
        EXPECT_EQ(format.hasProperty(QTextFormat::ForegroundBrush), c.language.has_value());
    }
}

TEST(Markdown, UntrustedTextStaysInert) {
    // Raw HTML is text, inline and as a block.
    Rendered html(QStringLiteral("a <b>bold</b> <script>alert(1)</script>\n\n<div>\nhi\n</div>"));
    ASSERT_EQ(html.count(), 2);
    EXPECT_EQ(html.text(0), QStringLiteral("a <b>bold</b> <script>alert(1)</script>"));
    EXPECT_EQ(html.text(1), QStringLiteral("<div>\nhi\n</div>"));
    EXPECT_NE(formatAt(html.doc(0), QStringLiteral("bold")).fontWeight(), QFont::Bold);

    // An image shows its alt text and is never fetched.
    orvanta::test::HttpServer server;
    // A single arg() fills both places of %1, so the Markdown image and the raw tag point at the
    // same local server. A request from either of them would be recorded there.
    const QString image = QStringLiteral("look ![the alt text](%1) and <img src=\"%1\">")
                              .arg(server.url(QStringLiteral("/picture.png")).toString());
    MarkdownView view(testStyle());
    view.setMarkdown(image);
    view.resize(500, view.heightForWidth(500));
    view.show();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&target);
    // Layout and painting are done by now. The wait runs the event loop for a while, so that a
    // request started by either has time to reach the server before the list is checked.
    QTest::qWait(200);
    // Only the start is compared, because the rest of the text holds the server's address.
    EXPECT_TRUE(view.content().blocks().front()->document->toPlainText().startsWith(QStringLiteral("look the alt text and <img")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(Markdown, ClicksOpenOnlyWebAndMailLinks) {
    QList<QUrl> opened;
    const LinkOpener previous = setLinkOpener([&](const QUrl& url) { opened << url; });
    MarkdownView view(testStyle());
    view.setMarkdown(QStringLiteral("[js](javascript:alert(1)) [file](file:///etc/passwd) [web](https://example.com/x) "
                                    "[mail](mailto:ann@example.com) [rel](notes.md) [data](data:text/html,hi)"));
    view.resize(700, view.heightForWidth(700));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTextDocument& doc = *view.content().blocks().front()->document;
    // The lambda must return void for ASSERT_FALSE to compile, and a failed assertion leaves only
    // the lambda, not the test.
    const auto clickOn = [&](const QString& word) {
        const QTextCursor found = doc.find(word);
        ASSERT_FALSE(found.isNull());
        const QTextBlock block = found.block();
        // Positions in a layout count from the start of its block. The extra 1 moves the point
        // past the first letter, so the click lands inside the word and not on its left edge: for
        // "js" at 0 it falls between the two letters.
        const int offset = found.selectionStart() - block.position() + 1;
        const QTextLine line = block.layout()->lineForTextPosition(offset);
        // The line's coordinates are relative to the block's layout, so the layout's position is
        // added. The sum is used directly as a point in the view.
        const QPointF point = block.layout()->position() + QPointF(line.cursorToX(offset), line.y() + line.height() / 2);
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, point.toPoint());
    };
    for (const char* word : {"js", "file", "web", "mail", "rel", "data"})
        clickOn(QString::fromLatin1(word));
    // The opener set above writes to a local list, so the earlier one is put back before that list
    // goes out of scope.
    setLinkOpener(previous);
    // The two links open in the order they were clicked, and the other four words add nothing to
    // the list.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/x")),
                                   QUrl(QStringLiteral("mailto:ann@example.com"))}));
    // The rule is also asked directly, which covers two targets that were not clicked above: an
    // empty address and an ftp one.
    for (const char* href : {"javascript:alert(1)", "file:///etc/passwd", "notes.md", "", "ftp://x"})
        EXPECT_FALSE(isOpenableLink(QUrl(QString::fromLatin1(href)))) << href;
}

TEST(Markdown, BadInputRenders) {
    MarkdownView view(testStyle());
    // A 1 MB line.
    const QString longLine(1 << 20, QLatin1Char('x'));
    // 1 << 20 is 1,048,576 characters without a single space, so there is no word boundary to wrap
    // at.
    view.setMarkdown(longLine);
    EXPECT_GT(view.heightForWidth(600), 1000);
    // It is all there, in pieces laid out one after the other.
    EXPECT_EQ(view.content().blocks().front()->document->toPlainText().remove(u'\n'), longLine);

    // 10,000 nested quotes: the nesting stops indenting after a few levels, the text is all there.
    const QString nested = QString(10000, QLatin1Char('>')) + QStringLiteral(" deep");
    view.setMarkdown(nested);
    ASSERT_EQ(view.content().blocks().size(), 1u);
    const RenderedBlock& quote = *view.content().blocks().front();
    EXPECT_EQ(quote.document->toPlainText(), QStringLiteral("deep"));
    EXPECT_LE(quote.decorations.quoteBars.size(), 12);
    // 10,000 levels of indent would push the text far out of a 600 pixel view. The margin has to
    // stay below 200 so that the word still has room.
    EXPECT_LT(quote.document->begin().blockFormat().leftMargin(), 200);
    EXPECT_GT(view.heightForWidth(600), 0);

    // NUL and lone surrogates become replacement characters.
    QString odd = QStringLiteral("a");
    odd += QChar(0);
    odd += QStringLiteral("b");
    odd += QChar(0xD800);
    odd += QStringLiteral("c");
    odd += QChar(0xDFFF);
    // The high surrogate is followed by "c" and the low one ends the text, so neither has a
    // partner. Each odd unit turns into exactly one U+FFFD: six units go in and six come out.
    view.setMarkdown(odd);
    EXPECT_EQ(view.content().blocks().front()->document->toPlainText(), QStringLiteral("a\uFFFDb\uFFFDc\uFFFD"));

    QImage target(600, 400, QImage::Format_ARGB32_Premultiplied);
    view.resize(600, 400);
    // No pixel is checked here. The call only takes the last text through painting.
    view.render(&target);
}

namespace {

// Everything a block shows: its fingerprint, its document and its decorations.
void expectSameBlocks(const MarkdownContent& streamed, const MarkdownContent& whole, const QString& where) {
    // The loop below indexes both lists, so equal sizes come first. A failed ASSERT returns from
    // this helper only, and the caller has to ask HasFailure() itself.
    ASSERT_EQ(streamed.blocks().size(), whole.blocks().size()) << where.toStdString();
    for (size_t i = 0; i < whole.blocks().size(); ++i) {
        const RenderedBlock& a = *streamed.blocks()[i];
        const RenderedBlock& b = *whole.blocks()[i];
        EXPECT_EQ(a.fingerprint, b.fingerprint) << where.toStdString() << " block " << i;
        // The HTML carries the formats along with the text, so a wrong weight or colour shows up
        // as well as a wrong word. Decorations are not part of the document and need their own
        // comparison.
        EXPECT_EQ(a.document->toHtml(), b.document->toHtml()) << where.toStdString() << " block " << i;
        EXPECT_EQ(a.decorations, b.decorations) << where.toStdString() << " block " << i;
    }
}

// The samples hold constructs whose meaning changes as more text arrives: "Title" is a paragraph
// until its underline comes, and "[the docs][docs]" is plain text until the definition at the very
// end.
const QStringList& sampleAnswers() {
    static const QStringList samples = {
        QStringLiteral("Sure! Here is how:\n\n1. Open a terminal\n2. Run this:\n\n   ```bash\n   sudo apt install ffmpeg\n"
                       "   ```\n\n3. Check it:\n   `ffmpeg -version`\n\nThat's it — **done**."),
        QStringLiteral("Title\n=====\n\nSub\n---\n\nA paragraph\nwith a lazy line\n> and a quote\ncontinued\n\n- a\n- b\n\n"
                       "- c after a blank\n\nafter the list"),
        QStringLiteral("| Tool | Use |\n|---|:-:|\n| ls | list |\n| du | sizes |\n\nText *after* the table with a ~~strike~~ "
                       "and https://example.com/page."),
        QStringLiteral("```python\ndef f(x):\n    return x * 2  # double\n```\nno blank line after the fence\n\n"
                       "    indented code\n\n***\n\n<div>raw\nhtml</div>\n\nend"),
        QStringLiteral("See [the docs][docs] for details and [more][].\n\nSecond paragraph.\n\n[docs]: https://docs.example\n"
                       "[more]: https://more.example \"Title\""),
        QStringLiteral("- [ ] first task\n- [x] second task\n  - nested *item*\n    continued\n\n> quote with `code`\n>\n> "
                       "and a second paragraph\n\nThe end."),
    };
    return samples;
}

} // namespace

TEST(Markdown, StreamedTextRendersAsTheWholeText) {
    for (const QString& sample : sampleAnswers()) {
        SCOPED_TRACE(sample.left(30).toStdString());
        MarkdownContent streamed(testStyle());
        int size = 1;
        for (qsizetype end = 0; end < sample.size();) {
            // The piece size runs from 1 to 7 and starts over, so the first prefixes end at 1, 3,
            // 6, 10, 15, 21, 28 and 29. Cutting the end to the sample's size makes sure that the
            // full text is the last prefix compared.
            end = std::min(sample.size(), end + size);
            size = size % 7 + 1; // pieces of 1 to 7 characters
            const QString prefix = sample.left(end);
            streamed.setText(prefix);
            MarkdownContent whole(testStyle());
            whole.setText(prefix);
            expectSameBlocks(streamed, whole, QStringLiteral("after %1 characters").arg(end));
            // Later prefixes contain the same text again, so the first failing one is reported and
            // the rest are skipped.
            if (HasFailure())
                return;
        }
    }
}

TEST(Markdown, StreamingParsesOnlyTheOpenEnd) {
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Paragraph %1 with a few words in it.\n\n").arg(i);
    MarkdownContent content(testStyle());
    std::vector<const QTextDocument*> before;
    // The text grows by 10 characters a call, and each call passes the whole text so far, not just
    // the new piece. What is left after the last full step comes with the call below.
    for (qsizetype end = 10; end <= text.size(); end += 10)
        content.setText(text.left(end));
    content.setText(text + QStringLiteral("The last one grows"));
    // 40 finished paragraphs stand before the growing one. The bound of 39 allows the last
    // finished paragraph to stay open.
    EXPECT_GE(content.frozenBlockCount(), 39);
    // That last paragraph with its blank line is 38 bytes and the growing one 18, together 56.
    // Parsing the whole text again would take about 1,500.
    EXPECT_LT(content.lastParsedBytes(), 100);
    // Earlier blocks keep their documents: nothing above is laid out again.
    const QTextDocument* first = content.blocks().front()->document.get();
    content.setText(text + QStringLiteral("The last one grows more"));
    EXPECT_EQ(content.blocks().front()->document.get(), first);
    // A text that is not a continuation is parsed whole.
    content.setText(QStringLiteral("Replaced"));
    EXPECT_EQ(content.blocks().size(), 1u);
    // The single new paragraph could still grow, so nothing is frozen, and nothing frozen is left
    // over from the old text.
    EXPECT_EQ(content.frozenBlockCount(), 0);
}
