// The Markdown renderer: GitHub-flavoured elements into text documents, untrusted text kept inert, bad input
// survived, and streamed text rendering exactly as the finished text does.
#include "platform/markdown/CmarkGfm.h"
#include "platform/markdown/LinkQuestion.h"
#include "platform/markdown/LinkTarget.h"
#include "platform/markdown/MarkdownCodeHighlighter.h"
#include "platform/markdown/MarkdownContent.h"
#include "platform/markdown/MarkdownView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QToolTip>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace orvanta;
using namespace orvanta::platform::markdown;
using Marker = BlockDecorations::Marker;

namespace {

MarkdownStyle testStyle() {
    MarkdownStyle style = highlightedMarkdownStyle(12.5, 4, Qt::white);
    return style;
}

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
    const QTextCursor found = doc.find(needle);
    EXPECT_FALSE(found.isNull()) << needle.toStdString();
    QTextCursor at(&doc);
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

// Where the middle of the first occurrence of `word` stands in a laid-out view.
QPoint pointOf(const MarkdownView& view, const QString& word) {
    for (const auto& block : view.content().blocks()) {
        const QTextCursor found = block->document->find(word);
        if (found.isNull())
            continue;
        const QTextBlock text = found.block();
        const int offset = found.selectionStart() - text.position() + 1;
        const QTextLine line = text.layout()->lineForTextPosition(offset);
        return (text.layout()->position() + QPointF(line.cursorToX(offset), line.y() + line.height() / 2)).toPoint();
    }
    ADD_FAILURE() << word.toStdString();
    return {};
}

} // namespace

TEST(Markdown, ElementsRenderAsTheirKind) {
    {
        Rendered r(QStringLiteral("# Title\n\nplain"));
        ASSERT_EQ(r.count(), 2);
        EXPECT_EQ(r.text(0), QStringLiteral("Title"));
        const QTextCharFormat heading = formatAt(r.doc(0), QStringLiteral("Title"));
        EXPECT_GE(heading.fontWeight(), QFont::Bold);
        EXPECT_GT(QFontInfo(heading.font()).pixelSize(), QFontInfo(r.doc(1).defaultFont()).pixelSize());
    }
    {
        Rendered r(QStringLiteral("- one\n  - two\n    - three\n- four"));
        ASSERT_EQ(r.count(), 1);
        EXPECT_EQ(r.text(), QStringLiteral("one\ntwo\nthree\nfour"));
        const QList<Marker>& m = r.deco().markers;
        ASSERT_EQ(m.size(), 4);
        EXPECT_EQ(m[0].text, QStringLiteral("•"));
        EXPECT_EQ(m[1].text, QStringLiteral("◦"));
        EXPECT_EQ(m[2].text, QStringLiteral("▪"));
        EXPECT_LT(m[0].right, m[1].right);
        EXPECT_LT(m[1].right, m[2].right);
        EXPECT_EQ(m[3].right, m[0].right);
        // Nested items stand further in.
        EXPECT_LT(r.doc().findBlockByNumber(0).blockFormat().leftMargin(),
                  r.doc().findBlockByNumber(1).blockFormat().leftMargin());
    }
    {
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
        EXPECT_EQ(r.text(), QStringLiteral("open\ndone\nplain"));
    }
    {
        Rendered r(QStringLiteral("| a | b |\n|:--|--:|\n| 1 | **2** |"));
        ASSERT_EQ(r.count(), 1);
        QTextTable* table = nullptr;
        for (QTextFrame* frame : r.doc().rootFrame()->childFrames())
            table = table ? table : qobject_cast<QTextTable*>(frame);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->rows(), 2);
        EXPECT_EQ(table->columns(), 2);
        const auto cellText = [&](int row, int column) {
            QTextCursor c = table->cellAt(row, column).firstCursorPosition();
            c.setPosition(table->cellAt(row, column).lastCursorPosition().position(), QTextCursor::KeepAnchor);
            return c.selectedText();
        };
        EXPECT_EQ(cellText(0, 0), QStringLiteral("a"));
        EXPECT_EQ(cellText(1, 1), QStringLiteral("2"));
        EXPECT_EQ(table->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(), QFont::DemiBold);
        EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                  Qt::AlignRight);
    }
    {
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
        EXPECT_EQ(r.deco(0).quoteBars.size(), 2);
        EXPECT_EQ(r.deco(1).rules.size(), 1);
        EXPECT_EQ(r.text(2), QStringLiteral("after"));
    }
}

TEST(Markdown, FencesPassTheirLanguageToTheHook) {
    struct Case {
        const char* markdown;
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
        const CodeBlockHook highlight = style.codeHook;
        style.codeHook = [&](const QString& code, const std::optional<QString>& language) {
            calls.emplace_back(code, language);
            return highlight(code, language);
        };
        MarkdownContent content(style);
        content.setText(QString::fromUtf8(c.markdown));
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

    // An image, remote or on this machine, shows its alt text in italics: drawing the text asks the document's
    // resource loader for nothing.
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("picture.png"));
    QImage pixels(8, 8, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    ASSERT_TRUE(pixels.save(picture));
    QList<QUrl> asked;
    QTextDocument::setDefaultResourceProvider([&](const QUrl& url) {
        asked << url;
        return QVariant();
    });
    MarkdownView view(testStyle());
    view.setMarkdown(QStringLiteral("look ![the alt text](https://example.com/picture.png) and ![local](%1) and "
                                    "<img src=\"%1\">")
                         .arg(QUrl::fromLocalFile(picture).toString()));
    view.resize(500, view.heightForWidth(500));
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&target);
    QTextDocument::setDefaultResourceProvider(nullptr);
    EXPECT_TRUE(asked.isEmpty()) << asked.first().toString().toStdString();
    QTextDocument& doc = *view.content().blocks().front()->document;
    EXPECT_TRUE(doc.toPlainText().startsWith(QStringLiteral("look the alt text and local and <img")));
    EXPECT_TRUE(formatAt(doc, QStringLiteral("alt text")).fontItalic());
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat()) << it.fragment().text().toStdString();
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
    for (const char* word : {"js", "file", "web", "mail", "rel", "data"})
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, pointOf(view, QString::fromLatin1(word)));
    setLinkOpener(previous);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/x")),
                                   QUrl(QStringLiteral("mailto:ann@example.com"))}));
    for (const char* href : {"javascript:alert(1)", "file:///etc/passwd", "notes.md", "", "ftp://x"})
        EXPECT_FALSE(isOpenableLink(QUrl(QString::fromLatin1(href)))) << href;
}

namespace {

// The format of the first link in a rendered text.
QTextCharFormat firstLinkFormat(const Rendered& r) {
    for (QTextBlock block = r.doc().begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                return it.fragment().charFormat();
    ADD_FAILURE() << "no link";
    return {};
}

} // namespace

TEST(Markdown, ALinkOpensAtOnceOnlyWhenItsTextIsPlainlyHarmless) {
    struct Case {
        const char* markdown;
        bool asks;
        const char* shown; // the hosts the question names
    };
    const Case cases[] = {
        // Drawn as an address that the written order does not hold: isolates, overrides.
        {"[\xe2\x81\xa7\xe2\x81\xa6://bank.example\xe2\x81\xa9\xe2\x81\xa6https\xe2\x81\xa9\xe2\x81\xa9](https://evil.example/steal)",
         true, "bank.example"},
        {"[\xe2\x80\xae\xe2\x80\xad://bank.example\xe2\x80\xac\xe2\x80\xadhttps\xe2\x80\xac\xe2\x80\xac](https://evil.example/steal)",
         true, "bank.example"},
        // A direction control elsewhere in the paragraph reorders the link's text too.
        {"\xe2\x80\xae Sign in: [elpmaxe//:sptth](https://evil.example/steal)", true, ""},
        // A host with what follows it.
        {"[bank.example?login=1](https://evil.example/steal)", true, "bank.example"},
        {"[bank.example#login](https://evil.example/steal)", true, "bank.example"},
        {"[localhost:8080](https://evil.example/steal)", true, "localhost"},
        {"[10.0.0.1](https://evil.example/steal)", true, "10.0.0.1"},
        {"[fe80::1](https://evil.example/steal)", true, ""},
        {"[/etc/passwd](https://evil.example/steal)", true, ""},
        {"[https://b\xd0\xb0nk.example](https://bank.example/)", true, "xn--bnk-6cd.example"},
        // The question names hosts only, never the words around them.
        {"[https://bank.example\xe2\xa0\x80\xe2\x80\x94\xe2\xa0\x80" "checked,\xe2\xa0\x80safe\xe2\xa0\x80to\xe2\xa0\x80open]"
         "(https://evil.example/steal)",
         true, "bank.example"},
        // A host split by markup, or by the end of the link.
        {"[bank](https://evil.example/steal)[.example](https://evil.example/steal)", true, "bank.example"},
        {"[**bank**.example](https://evil.example/steal)", true, "bank.example"},
        {"[bank.`example`](https://evil.example/steal)", true, "bank.example"},
        {"Sign in at [bank](https://evil.example/steal).example/login today.", true, "bank.example"},
        // Right-to-left letters beside punctuation; alone they are words.
        {"[\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.](https://evil.example/steal)", true, ""},
        {"[\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d](https://evil.example/steal)", false, ""},
        // Mail: every recipient and header must be in the text.
        {"[ceo@bank.example](mailto:ceo@bank.example?to=spy@evil.example)", true, "bank.example"},
        {"[ceo@bank.example](mailto:ceo@bank.example?bcc=spy@evil.example)", true, "bank.example"},
        {"[Write to us](mailto:ceo@bank.example,spy@evil.example)", true, ""},
        {"[ann@bank.example](mailto:x@evil.example)", true, "bank.example"},
        {"[ann@bank.example](mailto:ann@bank.example?subject=hi)", true, "bank.example"},
        {"[ann@bank.example](mailto:ann@bank.example)", false, ""},
        {"[Write to us](mailto:ann@bank.example)", false, ""},
        {"[mailto:ann@bank.example?subject=hi](mailto:ann@bank.example?subject=hi)", false, ""},
        // A name that reads as a host asks when it points elsewhere than that host.
        {"[Node.js](https://nodejs.org/)", true, "node.js"},
        {"[README.md](https://github.com/a/b/blob/main/README.md)", true, "readme.md"},
        {"[main.py:42](https://github.com/a/b/blob/main/main.py#L42)", true, "main.py"},
        // Plain words and names that are no address open at once, as does an address of the target's own host.
        {"[the docs](https://evil.example/)", false, ""},
        {"[Python 3.12 \xe2\x80\x94 \xe2\x80\x9cWhat\xe2\x80\x99s New\xe2\x80\x9d](https://docs.python.org/3/)", false, ""},
        {"[std::vector](https://en.cppreference.com/w/cpp/container/vector)", false, ""},
        {"[TCP/IP and 24/7 I/O](https://evil.example/)", false, ""},
        {"[react@18.2.0](https://www.npmjs.com/package/react)", false, ""},
        {"[git@github.com:owner/repo.git](https://github.com/owner/repo)", false, ""},
        {"[https://bank.example/login](https://bank.example/login?next=1)", false, ""},
        {"[docs.python.org](https://docs.python.org/3/)", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        const Rendered r(QString::fromUtf8(c.markdown));
        const QTextCharFormat format = firstLinkFormat(r);
        EXPECT_EQ(format.boolProperty(linkAsksProperty), c.asks);
        EXPECT_EQ(format.property(linkShownHostsProperty).toStringList().join(QStringLiteral(", ")),
                  QString::fromLatin1(c.shown));
    }
}

TEST(Markdown, EveryCharacterOutsideWhatIsPlainlyHarmlessAsks) {
    const char32_t unusual[] = {
        0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF, 0x00AD, 0x180E,                   // format, invisible
        0x034F, 0x115F, 0x1160, 0x3164, 0xFFA0, 0x17B4, 0xFE0F, 0xE0100, 0x1D173, // letters and marks that show nothing
        0x2065, 0xFFF0, 0xE0000, 0xE0080, 0xE0001, 0x31350,                       // unassigned here, tags
        0x200E, 0x200F, 0x061C, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, // direction
        0x2800, 0x2002, 0x2009, 0x200A, 0x202F, 0x205F, 0x3000, 0x1680,           // unusual spaces, braille blank
        0xE000, 0xF8FF, 0x10FFFD, 0x0007, 0x2028, 0xFFFD,                         // private use, controls, replacement
        0x2215, 0xFF0F, 0x2044, 0x02D0, 0xA789, 0xA4F8, 0x3002, 0x00B7, 0x2024,   // look-alikes of / : .
        0x0338, 0x20DD,                                                           // a mark on nothing but punctuation
    };
    for (const char32_t c : unusual) {
        const QString character = QStringView(QChar::fromUcs4(c)).toString(); // keeps a U+FEFF
        SCOPED_TRACE(QString::number(c, 16).toStdString());
        for (const QString& text : {QString(QStringLiteral("the ") + character + QStringLiteral(":docs")),
                                    QString(QStringLiteral("https:") + character + QStringLiteral("//bank.example"))}) {
            const QTextCharFormat format =
                firstLinkFormat(Rendered(u'[' + text + QStringLiteral("](https://evil.example/)")));
            EXPECT_TRUE(format.boolProperty(linkAsksProperty));
            for (const QString& host : format.property(linkShownHostsProperty).toStringList())
                EXPECT_EQ(host, QStringLiteral("bank.example"));
        }
    }
    // Letters and marks of any script, digits, plain and no-break spaces, ordinary punctuation.
    for (const char* text : {"Caf\xc3\xa9 de Flore", "Cafe\xcc\x81", "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\xa9\xe6\xb0\x97",
                             "\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80", "1\xc2\xa0" "000 \xe2\x80\x93 \xc2\xab" "a\xc2\xbb!",
                             "(see: $HOME & ~user, 50%)"})
        EXPECT_FALSE(firstLinkFormat(Rendered(QStringLiteral("[%1](https://evil.example/)").arg(QString::fromUtf8(text))))
                         .boolProperty(linkAsksProperty))
            << text;
}

TEST(Markdown, HoveringALinkShowsItsTargetAndAClickAcrossHostsAsks) {
    QList<QUrl> opened;
    const LinkOpener previous = setLinkOpener([&](const QUrl& url) { opened << url; });
    MarkdownView view(testStyle());
    view.setMarkdown(QStringLiteral("Sign in: [https://bank.example/login](https://evil.example/steal) or read "
                                    "[the guide](https://docs.example/guide)."));
    view.resize(700, view.heightForWidth(700));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const auto hover = [&](const QString& word) {
        const QPoint at = pointOf(view, word);
        QHelpEvent help(QEvent::ToolTip, at, view.mapToGlobal(at));
        QApplication::sendEvent(&view, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(QStringLiteral("Sign")), QString()) << "plain text shows no tip";
    EXPECT_TRUE(hover(QStringLiteral("bank")).contains(QStringLiteral("https://evil.example/steal")));
    // The address stays on one line: Qt would break a short tip after its "/" to make it narrow.
    int tips = 0;
    for (const QWidget* tip : QApplication::topLevelWidgets()) {
        if (tip->objectName() == QLatin1String("qtooltip_label") && tip->isVisible()) {
            ++tips;
            EXPECT_LT(tip->height(), 2 * tip->fontMetrics().lineSpacing());
        }
    }
    EXPECT_EQ(tips, 1);
    EXPECT_TRUE(hover(QStringLiteral("guide")).contains(QStringLiteral("https://docs.example/guide")));
    QToolTip::hideText();

    // The link that shows one host and goes to another: the click asks, naming the target.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, pointOf(view, QStringLiteral("bank")));
    LinkQuestion* question = view.linkQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->title(), QStringLiteral("Open evil.example?"));
    EXPECT_EQ(question->message(), QStringLiteral("The link's text shows bank.example, but it opens:"));
    EXPECT_EQ(question->targetText(), QStringLiteral("https://evil.example/steal"));
    EXPECT_TRUE(opened.isEmpty());
    QTest::keyClick(question, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.linkQuestion(), nullptr);
    EXPECT_TRUE(opened.isEmpty()) << "Escape opens nothing";

    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, pointOf(view, QStringLiteral("bank")));
    ASSERT_NE(view.linkQuestion(), nullptr);
    view.linkQuestion()->cancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty()) << "Cancel opens nothing";

    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, pointOf(view, QStringLiteral("bank")));
    ASSERT_NE(view.linkQuestion(), nullptr);
    view.linkQuestion()->openButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://evil.example/steal"))});
    EXPECT_EQ(view.linkQuestion(), nullptr);

    // A link whose text is no address opens at once.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, pointOf(view, QStringLiteral("guide")));
    EXPECT_EQ(view.linkQuestion(), nullptr);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.value(1), QUrl(QStringLiteral("https://docs.example/guide")));
    setLinkOpener(previous);

    // A long target keeps its host in sight whatever stands around it.
    const QString padding(400, u'a');
    const QString shown = linkTargetText(
        QUrl(QStringLiteral("https://bank.example.") + padding + QStringLiteral("@evil.example/") + padding));
    EXPECT_LE(shown.size(), 240);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("https://\u2026@evil.example/"))) << shown.toStdString();
}

// A click where a user clicks, in the middle of the link's text on screen: a text that looks like an address,
// by Unicode's own confusables and its rules for mixing scripts, asks and names the host the link opens; names and
// plain words of any one script open at once. The link is read with the word it stands in, which ends where a
// reader sees it end: at a plain space, a tab or a line break, and, by ICU's word rules, where Latin letters meet
// Japanese or Chinese text.
TEST(Markdown, ALinkWhoseTextLooksLikeAnotherAddressAsksByUnicodesRules) {
    struct Case {
        const char* text;
        const char* href;
        const char* shown; // what the question says the text shows; null when the click opens at once
        const char* title = "Open evil.example?";
        const char* before = "Sign in at "; // what stands before the link in its paragraph
        const char* after = " today.";
    };
    const Case cases[] = {
        // A host in Unicode is its own only when a browser would show it so.
        {"\xd0\xb0pple.com", "https://xn--pple-43d.com/login", "xn--pple-43d.com", "Open xn--pple-43d.com?"},
        {"\xd0\xb0\xd1\x80\xd1\x80\xd3\x8f\xd0\xb5.com", "https://xn--80ak6aa92e.com/", "xn--80ak6aa92e.com",
         "Open xn--80ak6aa92e.com?"},
        {"b\xc3\xbc" "cher.de", "https://xn--bcher-kva.de/", nullptr},
        {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.\xd1\x80\xd1\x84", "https://xn--e1afmkfd.xn--p1ai/", nullptr},
        // Digits and letters of other scripts that draw as dots, colons or slashes.
        {"www\xdb\xb0" "bank\xdb\xb0" "com", "https://evil.example/steal", "www.bank.com"},
        {"paypal\xdb\xb0" "com", "https://evil.example/steal", "paypal.com"},
        {"bank\xea\x9e\x8f" "example", "https://evil.example/steal", "another address"},
        {"bank\xcb\x91" "example", "https://evil.example/steal", "another address"},
        {"bank\xe1\x90\xa7" "example", "https://evil.example/steal", "another address"},
        {"https:\xe3\x83\x8e\xe3\x83\x8e" "bank\xdb\xb0" "example", "https://evil.example/steal", "bank.example"},
        {"https:\xe3\x83\x8e\xe3\x83\x8e" "bank", "https://evil.example/steal", "bank"},
        // Mail programs take semicolons and line breaks for separators too.
        {"Write to us", "mailto:x@evil.example;y@evil2.example", "another address",
         "Open evil.example, evil2.example?"},
        {"x@evil.example", "mailto:x@evil.example;y@evil2.example", "evil.example",
         "Open evil.example, evil2.example?"},
        {"Write to us", "mailto:x@evil.example%0D%0Abcc:y@evil2.example", "another address",
         "Open evil.example, evil2.example?"},
        {"x@evil.example", "mailto:x@evil.example%0D%0Abcc:y@evil2.example", "evil.example",
         "Open evil.example, evil2.example?"},
        {"x@evil.example", "mailto:x@evil.example", nullptr},
        {"mailto:ann@bank.example?body=Hi there", "mailto:ann@bank.example?body=Hi%0Athere", nullptr},
        // Names that are no address, and a host to its own host.
        {"the docs", "https://evil.example/steal", nullptr},
        {"std::vector", "https://evil.example/steal", nullptr},
        {"TCP/IP", "https://evil.example/steal", nullptr},
        {"v1.2.3", "https://evil.example/steal", nullptr},
        {"src/main.cpp", "https://evil.example/steal", nullptr},
        {"react@18.2.0", "https://evil.example/steal", nullptr},
        {"\xc2\xa7 4.2", "https://evil.example/steal", nullptr},
        {"docs.python.org", "https://docs.python.org/3/", nullptr},
        // Plain words of one script: Latin, Cyrillic, Greek, Hebrew, Arabic, Chinese, Japanese, Devanagari.
        {"Read the guide", "https://evil.example/steal", nullptr},
        {"\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82\xd0\xb0\xd1\x86\xd0\xb8\xd1\x8f",
         "https://evil.example/steal", nullptr},
        {"\xce\x9f\xce\xb4\xce\xb7\xce\xb3\xcf\x8c\xcf\x82 \xcf\x87\xcf\x81\xce\xae\xcf\x83\xce\xb7\xcf\x82",
         "https://evil.example/steal", nullptr},
        {"\xd7\xaa\xd7\x99\xd7\xa2\xd7\x95\xd7\x93", "https://evil.example/steal", nullptr},
        {"\xd8\xa7\xd9\x84\xd9\x81\xd8\xb5\xd9\x84 \xd9\xa3\xd9\xa0", "https://evil.example/steal", nullptr},
        {"\xe4\xbd\xbf\xe7\x94\xa8\xe8\xaf\xb4\xe6\x98\x8e", "https://evil.example/steal", nullptr},
        {"\xe3\x83\x8e\xe3\x83\xbc\xe3\x83\x88\xe3\x81\xae\xe4\xbd\xbf\xe3\x81\x84\xe6\x96\xb9",
         "https://evil.example/steal", nullptr},
        {"\xe0\xa4\xa6\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa4\xbe\xe0\xa4\xb5\xe0\xa5\x87\xe0\xa4\x9c\xe0\xa4\xbc",
         "https://evil.example/steal", nullptr},
        // Joined to the text beside it by a space other than the plain one (hair, six-per-em, thin, narrow
        // no-break, no-break, ideographic), the link is read with that text, as "[bank](…).example" is.
        {"bank", "https://evil.example/steal", "bank.example", "Open evil.example?", "Sign in at ",
         "\xe2\x80\x8a.example today."},
        {"bank", "https://evil.example/steal", "bank.example", "Open evil.example?", "Sign in at ",
         "\xe2\x80\x86.example today."},
        {"bank", "https://evil.example/steal", "bank.example", "Open evil.example?", "Sign in at ",
         "\xe2\x80\x89.example today."},
        {"bank", "https://evil.example/steal", "bank.example", "Open evil.example?", "Sign in at ",
         "\xe2\x80\xaf.example today."},
        {"bank", "https://evil.example/steal", "bank.example", "Open evil.example?", "Sign in at ",
         "\xc2\xa0.example today."},
        {"bank", "https://evil.example/steal", "bank.example", "Open evil.example?", "Sign in at ",
         "\xe3\x80\x80.example today."},
        {"bank", "https://evil.example/steal", "bank.example", "Open evil.example?", "Sign in at ",
         "\xe2\x80\x8a[.example](https://evil.example/steal) today."},
        {".example", "https://evil.example/steal", "bank.example", "Open evil.example?",
         "Sign in at [bank](https://evil.example/steal)\xe2\x80\x89", " today."},
        {"example", "https://evil.example/steal", "bank.example", "Open evil.example?", "Sign in at bank\xe2\x80\x8a.",
         " today."},
        // Where Latin letters meet Japanese or Chinese text, the word ends, whatever draws as nothing between them;
        // a name there reads as itself.
        {"example.com", "https://example.com/", nullptr, "", "\xe8\xa9\xb3\xe3\x81\x97\xe3\x81\x8f\xe3\x81\xaf",
         "\xe3\x81\xab\xe3\x82\xa2\xe3\x82\xaf\xe3\x82\xbb\xe3\x82\xb9\xe3\x81\x97\xe3\x81\xa6"
         "\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82"},
        {"example.com", "https://example.com/", nullptr, "",
         "\xe8\xa9\xb3\xe3\x81\x97\xe3\x81\x8f\xe3\x81\xaf\xe2\x80\x8a",
         "\xe2\x80\x8b\xe3\x81\xab\xe3\x82\xa2\xe3\x82\xaf\xe3\x82\xbb\xe3\x82\xb9"},
        {"nodejs.org", "https://nodejs.org/", nullptr, "", "",
         "\xe3\x81\xae\xe3\x83\x89\xe3\x82\xad\xe3\x83\xa5\xe3\x83\xa1\xe3\x83\xb3\xe3\x83\x88"},
        {"Node.js", "https://nodejs.org/", "node.js", "Open nodejs.org?", "",
         "\xe3\x81\xae\xe3\x83\x89\xe3\x82\xad\xe3\x83\xa5\xe3\x83\xa1\xe3\x83\xb3\xe3\x83\x88"},
        {"Vue.js", "https://vuejs.org/guide/", "vue.js", "Open vuejs.org?", "", "\xe3\x82\xac\xe3\x82\xa4\xe3\x83\x89"},
        {"Node.js", "https://nodejs.org/", "node.js", "Open nodejs.org?", "", "\xe6\x96\x87\xe6\xa1\xa3"},
        {"README.md", "https://github.com/a/b/blob/main/README.md", "readme.md", "Open github.com?", "",
         "\xe3\x82\x92\xe5\x8f\x82\xe7\x85\xa7"},
        {"config.yaml", "https://github.com/a/b/blob/main/config.yaml", "config.yaml", "Open github.com?", "",
         "\xe3\x81\xae\xe8\xa8\xad\xe5\xae\x9a"},
        {"Node.js\xe3\x81\xae\xe3\x83\x89\xe3\x82\xad\xe3\x83\xa5\xe3\x83\xa1\xe3\x83\xb3\xe3\x83\x88",
         "https://nodejs.org/", "node.js", "Open nodejs.org?", "", ""},
        // Japanese letters joined to a host by a dot stay in its name.
        {"\xe4\xbe\x8b\xe3\x81\x88", "https://evil.example/steal", "xn--r8jz45g.jp", "Open evil.example?", "", ".jp"},
    };
    QList<QUrl> opened;
    const LinkOpener previous = setLinkOpener([&](const QUrl& url) { opened << url; });
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString markdown = QString::fromUtf8(c.before) +
                                 QStringLiteral("[%1](%2)").arg(text, QString::fromLatin1(c.href)) +
                                 QString::fromUtf8(c.after);
        SCOPED_TRACE(markdown.toStdString());
        opened.clear();
        MarkdownView view(testStyle());
        view.setMarkdown(markdown);
        view.resize(700, view.heightForWidth(700));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QTextDocument& doc = *view.content().blocks().front()->document;
        const QTextCursor found = doc.find(text);
        ASSERT_FALSE(found.isNull());
        const QTextBlock block = found.block();
        const int middle = (found.selectionStart() + found.selectionEnd()) / 2 - block.position();
        const QTextLine line = block.layout()->lineForTextPosition(middle);
        const QPoint at =
            (block.layout()->position() + QPointF(line.cursorToX(middle), line.y() + line.height() / 2)).toPoint();
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
        LinkQuestion* question = view.linkQuestion();
        if (!c.shown) {
            EXPECT_EQ(question, nullptr) << question->message().toStdString();
            EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromLatin1(c.href))});
            continue;
        }
        if (!question) {
            ADD_FAILURE() << "opened at once";
            continue;
        }
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(question->title().toStdString(), c.title);
        EXPECT_EQ(
            question->message().toStdString(),
            QStringLiteral("The link's text shows %1, but it opens:").arg(QString::fromLatin1(c.shown)).toStdString());
        question->close();
    }
    setLinkOpener(previous);
}

TEST(Markdown, WideLinesThatFormNoTableShowAsWritten) {
    QString header;
    for (int c = 0; c < maxTableColumns + 2; ++c)
        header += QStringLiteral("| c%1 ").arg(c);
    header += u'|';
    // Under a header of as many cells, lines that are no delimiter row: one cell, among the first columns or past
    // them, is blank, holds only a colon, or has its dashes parted.
    for (const int odd : {5, maxTableColumns + 1}) {
        for (const char* cell : {" ", ":", "- -"}) {
            SCOPED_TRACE(std::to_string(odd) + cell);
            QString second;
            for (int c = 0; c < maxTableColumns + 2; ++c)
                second += c == odd ? QStringLiteral("| %1 ").arg(QString::fromLatin1(cell)) : QStringLiteral("| --- ");
            second += u'|';
            const QString text = header + u'\n' + second;
            EXPECT_EQ(narrowWideTables(text.toUtf8()), text.toUtf8());
            Rendered r(text);
            ASSERT_EQ(r.count(), 1);
            EXPECT_EQ(r.text(), header + u' ' + second.trimmed());
        }
    }
}

TEST(Markdown, BadInputRenders) {
    MarkdownView view(testStyle());
    // A 1 MB line.
    const QString longLine(1 << 20, QLatin1Char('x'));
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
    EXPECT_LT(quote.document->begin().blockFormat().leftMargin(), 200);
    EXPECT_GT(view.heightForWidth(600), 0);

    // NUL and lone surrogates become replacement characters.
    QString odd = QStringLiteral("a");
    odd += QChar(0);
    odd += QStringLiteral("b");
    odd += QChar(0xD800);
    odd += QStringLiteral("c");
    odd += QChar(0xDFFF);
    view.setMarkdown(odd);
    EXPECT_EQ(view.content().blocks().front()->document->toPlainText(), QStringLiteral("a\uFFFDb\uFFFDc\uFFFD"));

    QImage target(600, 400, QImage::Format_ARGB32_Premultiplied);
    view.resize(600, 400);
    view.render(&target);
}

namespace {

// Everything a block shows: its fingerprint, its document and its decorations.
void expectSameBlocks(const MarkdownContent& streamed, const MarkdownContent& whole, const QString& where) {
    ASSERT_EQ(streamed.blocks().size(), whole.blocks().size()) << where.toStdString();
    for (size_t i = 0; i < whole.blocks().size(); ++i) {
        const RenderedBlock& a = *streamed.blocks()[i];
        const RenderedBlock& b = *whole.blocks()[i];
        EXPECT_EQ(a.fingerprint, b.fingerprint) << where.toStdString() << " block " << i;
        EXPECT_EQ(a.document->toHtml(), b.document->toHtml()) << where.toStdString() << " block " << i;
        EXPECT_EQ(a.decorations, b.decorations) << where.toStdString() << " block " << i;
    }
}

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
        // A long list's item whose last child is a list for a moment ("-", then "--").
        QStringLiteral("+ x\n  - a\n  - b\n  - c\n  - d\n  - e\n  * f\n  - g\n\n\n+ word 1.\n\n      ```\n\n  --\n+"),
        // Empty items, one holding a list for a moment, one of a blank and a tab.
        QStringLiteral("-\n-\n  1.\n-\n  *\n-\n-\n-  \t\n  1.\n  -\n\nword"),
        // A long quote whose last paragraph ends in a table for a moment, until its delimiter row gains a cell.
        QStringLiteral("> Steps:\n>\n> - one\n> - two\n> - three\n> - four\n> - five\n> - six\n> - seven\n>\n> Sizes\n"
                       "> | Name |\n> |---|-\n> done"),
    };
    return samples;
}

} // namespace

TEST(Markdown, StreamedTextRendersAsTheWholeText) {
    for (const QString& sample : sampleAnswers()) {
      for (const int most : {1, 7}) {
        SCOPED_TRACE(sample.left(30).toStdString() + " in pieces of up to " + std::to_string(most));
        MarkdownContent streamed(testStyle());
        int size = 1;
        for (qsizetype end = 0; end < sample.size();) {
            end = std::min(sample.size(), end + size);
            size = size % most + 1; // one character at a time, or pieces of 1 to 7
            const QString prefix = sample.left(end);
            streamed.setText(prefix);
            MarkdownContent whole(testStyle());
            whole.setText(prefix);
            expectSameBlocks(streamed, whole, QStringLiteral("after %1 characters").arg(end));
            if (HasFailure())
                return;
        }
      }
    }
}

TEST(Markdown, AReplacedAnswerRendersAsItsNewText) {
    const std::pair<const char*, const char*> cases[] = {
        {"Hello\n***\n\nmore", "Hello\n**"},
        {"Para\n```\ncode\n", "Para\n``"},
        {"- a\n- b\n\n  | x | y |\n  |---|---|\n  | 1 | 2 |", "- a\n- b\n\n  | x | y |"},
        {"Title\n=====\n\ntext", "Title\n="},
        {"```python\ndef f(x):\n    return x\n```\nafter", "```python\ndef g"},
        // A long item's task box ticked: the piece of its text stands where it stood, its marker changed.
        {"- [ ] all of it:\n  - a\n  - b\n  - c\n  - d\n  - e\n  - f\n  - g\n  - h\n  - i",
         "- [x] all of it:\n  - a\n  - b\n  - c\n  - d\n  - e\n  - f\n  - g\n  - h\n  - i"},
    };
    for (const auto& [first, then] : cases) {
        SCOPED_TRACE(then);
        const QString text = QString::fromUtf8(first);
        MarkdownContent content(testStyle());
        for (qsizetype end = 1; end <= text.size(); ++end)
            content.setText(text.left(end));
        content.setText(QString::fromUtf8(then));
        MarkdownContent whole(testStyle());
        whole.setText(QString::fromUtf8(then));
        expectSameBlocks(content, whole, QString::fromUtf8(then));
    }
}

TEST(Markdown, StreamingDrawsOnlyTheBlocksThatChanged) {
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Paragraph %1 with a few words in it.\n\n").arg(i);
    MarkdownContent content(testStyle());
    for (qsizetype end = 10; end <= text.size(); end += 10)
        content.setText(text.left(end));
    content.setText(text + QStringLiteral("The last one grows"));
    std::vector<const QTextDocument*> before;
    for (const auto& block : content.blocks())
        before.push_back(block->document.get());
    // Earlier blocks keep their documents: nothing above is laid out again.
    const MarkdownContent::Change change = content.setText(text + QStringLiteral("The last one grows more"));
    EXPECT_EQ(change.first, 40);
    EXPECT_EQ(change.removed, 1);
    EXPECT_EQ(change.added, 1);
    for (size_t i = 0; i + 1 < before.size(); ++i)
        EXPECT_EQ(content.blocks()[i]->document.get(), before[i]) << i;
    // A text that takes a block back redraws it and what follows, and only that.
    const MarkdownContent::Change back = content.setText(text.left(text.indexOf(QStringLiteral("Paragraph 20"))));
    EXPECT_EQ(back.first, 20);
    EXPECT_EQ(back.added, 0);
    EXPECT_EQ(content.blocks().size(), 20u);
    EXPECT_EQ(content.blocks()[19]->document.get(), before[19]);
}

namespace {

// `count` lines made by `line`, each ended.
QString lines(int count, const std::function<QString(int)>& line) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += line(i) + u'\n';
    return text;
}

// Long answers of the shapes a model streams, drawn in pieces.
struct LongShape {
    const char* name;
    QString text;
    bool endsOpen;        // its last block is still open at the end, so streaming draws only its end
    bool inPieces = true; // a list, table or quote, long enough to be drawn in pieces
};

std::vector<LongShape> longShapes() {
    const QString tableHead = QStringLiteral("| Key | Value |\n|:--|--:|\n");
    const auto row = [](int i) {
        return QStringLiteral("| key %1 | value **%1**%2 |")
            .arg(i)
            .arg(i % 7 == 3 ? QStringLiteral(" that runs on for a while") : QString());
    };
    const auto quoted = [](int i) {
        return i % 3 == 2 ? QStringLiteral(">") : QStringLiteral("> Quoted line %1 of the text.").arg(i);
    };
    return {
        {"list", lines(30, [](int i) { return QStringLiteral("- Item %1: check `opt` **now**").arg(i); }), true},
        {"nested list",
         lines(60,
               [](int i) {
                   return i % 4 == 0   ? QStringLiteral("- Step %1 of the plan").arg(i / 4)
                          : i % 4 == 2 ? QStringLiteral("    - deeper note %1").arg(i)
                                       : QStringLiteral("  - detail %1 with `code`").arg(i);
               }),
         true},
        {"one item holding a long list",
         QStringLiteral("- The steps:\n") +
             lines(40, [](int i) { return QStringLiteral("  - step %1 with `code`").arg(i); }),
         true},
        {"items with lists and text after them",
         lines(48,
               [](int i) {
                   return i % 6 == 0   ? QStringLiteral("%1. Part %1").arg(i / 6 + 1)
                          : i % 6 == 4 ? QString()
                          : i % 6 == 5 ? QStringLiteral("   After the list of part %1.").arg(i / 6 + 1)
                                       : QStringLiteral("   - point %1").arg(i);
               }),
         true},
        {"numbers that widen", lines(105, [](int i) { return QStringLiteral("%1. item").arg(i + 1); }), true},
        {"list that turns loose",
         lines(12, [](int i) { return QStringLiteral("- item %1").arg(i); }) + QStringLiteral("\n") +
             lines(8, [](int i) { return QStringLiteral("- after %1").arg(i); }),
         true},
        {"list with a table in an item",
         lines(12, [](int i) { return QStringLiteral("- item %1").arg(i); }) +
             QStringLiteral("- a table:\n\n  | a | b |\n  |---|---|\n  | 1 | 2 |\n") +
             lines(5, [](int i) { return QStringLiteral("- then %1").arg(i); }),
         true},
        {"table", tableHead + lines(30, row), true},
        {"table under a paragraph", QStringLiteral("The results:\n") + tableHead + lines(20, row), true},
        {"table past the budget", tableHead + lines(maxTableCells / 2 + 15, row), true},
        {"quote", lines(36, quoted), true},
        {"quote with text after it", lines(30, quoted) + QStringLiteral("\nAfter the *quote*.\n"), false},
        {"quote holding a list",
         lines(40,
               [](int i) {
                   return i % 4 == 3 ? QStringLiteral(">   - sub %1").arg(i) : QStringLiteral("> - item %1").arg(i);
               }),
         true},
        {"quote holding a list that turns loose",
         lines(12, [](int i) { return QStringLiteral("> - item %1").arg(i); }) + QStringLiteral(">\n") +
             lines(8, [](int i) { return QStringLiteral("> - after %1").arg(i); }),
         true},
        {"quote of lists past a thousand pieces",
         lines(26 * 41,
               [](int i) {
                   return i % 41 == 0 ? QStringLiteral(">\n> Part %1:").arg(i / 41)
                                      : QStringLiteral("> - item %1").arg(i);
               }),
         true},
        {"quote with a numbered list between paragraphs",
         QStringLiteral("> The steps:\n") +
             lines(105, [](int i) { return QStringLiteral("> %1. item *%1*").arg(i + 1); }) +
             QStringLiteral(">\n> Then it is done.\n"),
         true},
        {"open comment",
         QStringLiteral("```cpp\n/* The whole file:\n") +
             lines(40, [](int i) { return QStringLiteral("int v%1 = run(%1); // step").arg(i); }),
         true, false},
        {"code",
         QStringLiteral("```cpp\n") + lines(40, [](int i) { return QStringLiteral("int v%1 = run(%1);").arg(i); }) +
             QStringLiteral("```\n\nDone."),
         false, false},
    };
}

} // namespace

TEST(Markdown, LongAnswersStreamedByLineOrByTokenRenderAsTheWholeText) {
    for (const LongShape& shape : longShapes()) {
        for (const int token : {0, 4}) {
            SCOPED_TRACE(std::string(shape.name) + (token ? " by tokens" : " by lines"));
            std::vector<qsizetype> ends;
            for (qsizetype end = 0; end < shape.text.size();) {
                const qsizetype nl = shape.text.indexOf(u'\n', end);
                end = token ? std::min(shape.text.size(), end + token) : nl < 0 ? shape.text.size() : nl + 1;
                ends.push_back(end);
            }
            MarkdownContent streamed(testStyle());
            const QTextDocument* firstDocument = nullptr;
            for (size_t u = 0; u < ends.size(); ++u) {
                streamed.setText(shape.text.left(ends[u]));
                if (u + 5 == ends.size())
                    firstDocument = streamed.blocks().front()->document.get();
                if (u % 5 != 0 && u + 1 != ends.size())
                    continue;
                MarkdownContent whole(testStyle());
                whole.setText(shape.text.left(ends[u]));
                expectSameBlocks(streamed, whole, QStringLiteral("after %1 characters").arg(ends[u]));
                if (HasFailure())
                    return;
            }
            // It is drawn in pieces, the earlier ones kept while the end streams.
            if (shape.inPieces) {
                EXPECT_GT(streamed.blocks().size(), 8u);
            }
            if (shape.inPieces || shape.endsOpen) {
                EXPECT_EQ(streamed.blocks().front()->document.get(), firstDocument);
            }
        }
    }
}

TEST(Markdown, AVeryLongBlockTakesFarFewerDocumentsThanItHasItems) {
    // One document per item would make a crafted answer of many tiny items cost far more than prose of its size.
    const std::pair<const char*, QString> blocks[] = {
        {"list", lines(4000, [](int i) { return QStringLiteral("- item %1\n  - sub %1").arg(i); })},
        {"one item's list", QStringLiteral("- all:\n") + lines(4000, [](int i) { return QStringLiteral("  - sub %1").arg(i); })},
        {"quote", lines(4000, [](int i) { return QStringLiteral("> line %1\n>").arg(i); })},
        {"quote of short lists",
         lines(2000, [](int i) { return QStringLiteral("> - item %1\n>\n> line %1\n>").arg(i); })},
        {"quote's list", lines(4000, [](int i) { return QStringLiteral("> - item %1").arg(i); })},
        {"table", QStringLiteral("| a | b |\n|---|---|\n") + lines(4000, [](int i) { return QStringLiteral("| %1 | x |").arg(i); })},
    };
    for (const auto& [name, text] : blocks) {
        SCOPED_TRACE(name);
        Rendered r(text);
        EXPECT_GT(r.count(), 8);
        EXPECT_LT(r.count(), 2500);
    }
}

TEST(Markdown, ALongTableOrQuoteDrawnInPiecesLooksAsOne) {
    MarkdownView view(testStyle());
    view.resize(600, 100);
    // A table: every row's cells stand at the columns of the first rows, one border apart from the row above.
    QString table = QStringLiteral("| Key | Value |\n|:--|:-:|\n");
    for (int i = 0; i < 20; ++i)
        table += QStringLiteral("| key %1 | value %1%2 |\n")
                     .arg(i)
                     .arg(i % 6 == 4 ? QStringLiteral(" that runs on") : QString());
    for (qsizetype end = table.indexOf(u'\n'); end >= 0; end = table.indexOf(u'\n', end + 1)) {
        view.setMarkdown(table.left(end + 1));
        view.heightForWidth(600);
    }
    struct Row {
        QList<double> x;
        double top = 1e9, bottom = 0;
    };
    std::vector<Row> rows;
    const auto& pieces = view.content().blocks();
    ASSERT_GT(pieces.size(), 8u);
    for (size_t i = 0; i < pieces.size(); ++i) {
        QTextDocument& doc = *pieces[i]->document;
        QTextTable* t = qobject_cast<QTextTable*>(doc.rootFrame()->childFrames().value(0));
        ASSERT_NE(t, nullptr) << i;
        const double top = view.itemRect(int(i)).top();
        for (int r = 0; r < t->rows(); ++r) {
            Row row;
            for (int c = 0; c < t->columns(); ++c) {
                const QRectF first =
                    doc.documentLayout()->blockBoundingRect(t->cellAt(r, c).firstCursorPosition().block());
                const QRectF last =
                    doc.documentLayout()->blockBoundingRect(t->cellAt(r, c).lastCursorPosition().block());
                row.x << first.x();
                row.top = std::min(row.top, top + first.top());
                row.bottom = std::max(row.bottom, top + last.bottom());
            }
            rows.push_back(row);
        }
    }
    ASSERT_EQ(rows.size(), 21u);
    const double gap = rows[1].top - rows[0].bottom;
    for (size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].x, rows[0].x) << r;
        EXPECT_NEAR(rows[r].top - rows[r - 1].bottom, gap, 0.01) << r;
    }

    // A quote, of paragraphs or holding a list: its bar runs unbroken from its first line to its last.
    QString paragraphs, list;
    for (int i = 0; i < 12; ++i) {
        paragraphs +=
            QStringLiteral("> Quoted paragraph %1, long enough to wrap at the width of the view once or twice "
                           "before it ends.\n>\n")
                .arg(i);
        list += QStringLiteral("> - Item %1\n>   - sub %1\n").arg(i);
    }
    for (const QString& quote : {paragraphs, list}) {
        SCOPED_TRACE(quote.left(20).toStdString());
        view.setMarkdown(QStringLiteral("Before.\n\n") + quote + QStringLiteral("\nAfter."));
        const int height = view.heightForWidth(600);
        view.resize(600, height);
        QImage image(600, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image);
        const auto& blocks = view.content().blocks();
        ASSERT_GT(blocks.size(), 10u);
        const QTextBlock firstLine = blocks[1]->document->begin();
        const QTextBlock lastLine = blocks[blocks.size() - 2]->document->lastBlock();
        const int from = int(std::ceil(view.itemRect(1).top() + firstLine.layout()->boundingRect().top() + 1));
        const int to = int(view.itemRect(int(blocks.size()) - 2).top() + lastLine.layout()->position().y() +
                           lastLine.layout()->boundingRect().bottom() - 1);
        ASSERT_LT(from + 100, to);
        for (int y = from; y <= to; ++y)
            EXPECT_GT(qAlpha(image.pixel(2, y)), 0) << y;
    }
}

namespace {

// Random answers made of the blocks a model writes, run together the ways that make cmark reinterpret lines
// already seen: tables whose delimiter row may not fit the header, fences closed or not, lazy lines, list items
// that are empty, hold a table or are underlined as headings, blocks with and without a blank line between them.
class MarkdownGenerator {
  public:
    // `longBlocks`: lists, tables and quotes long enough to be drawn in pieces.
    explicit MarkdownGenerator(unsigned seed, bool longBlocks = false) : m_random(seed), m_long(longBlocks) {}

    QString document() {
        QString text;
        const int blocks = pick(1, 7);
        for (int i = 0; i < blocks; ++i) {
            if (i > 0)
                text += oneOf({"\n\n", "\n\n", "\n\n", "\n", "\n\n\n"});
            text += block();
        }
        if (chance(3))
            text += u'\n';
        return text;
    }

  private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(int outOf) { return pick(1, outOf) == 1; }
    QString oneOf(std::initializer_list<const char*> options) {
        return QString::fromUtf8(options.begin()[pick(0, int(options.size()) - 1)]);
    }

    QString words(int low = 1, int high = 6) {
        QStringList list;
        const int n = pick(low, high);
        for (int i = 0; i < n; ++i)
            list << oneOf({"word", "folder", "size", "*em*", "**bold**", "`code`", "[link](https://x.example)",
                           "~~gone~~", "https://example.com/p", "a|b", "\\|", "<b>", "4.0G", "é", "—", "#1", "[ref]"});
        return list.join(u' ');
    }

    QString row(int cells, bool outerPipes) {
        QStringList list;
        for (int i = 0; i < cells; ++i)
            list << (chance(5) ? QString() : words(1, 2));
        const QString inner = list.join(QStringLiteral(" | "));
        return outerPipes ? QStringLiteral("| ") + inner + QStringLiteral(" |") : inner;
    }

    QString table() {
        const int columns = pick(1, 4);
        const bool outer = !chance(4);
        QString text;
        if (chance(3)) // the header line right under a paragraph line
            text += words() + u'\n';
        text += row(columns, outer) + u'\n';
        // The delimiter row fits the header, or has a cell too many or too few.
        const int delimiters = std::max(1, columns + (chance(3) ? pick(-1, 1) : 0));
        QStringList cells;
        for (int i = 0; i < delimiters; ++i)
            cells << oneOf({"---", "--------", ":-", "-:", ":-:", "-", "--- ", "x-"});
        text += outer ? QStringLiteral("|") + cells.join(u'|') + QStringLiteral("|") : cells.join(u'|');
        for (int r = pick(0, m_long ? 14 : 3); r > 0; --r)
            text += u'\n' + row(std::max(1, columns + pick(-1, 1)), outer && !chance(5));
        return text;
    }

    QString fence() {
        const QString marks = chance(3) ? QStringLiteral("~~~") : QStringLiteral("```");
        const QString indent(pick(0, 3) == 3 ? pick(1, 3) : 0, u' ');
        QString text = indent + marks + (chance(4) ? QStringLiteral("`") : QString()) +
                       oneOf({"", "python", "bash", "c++ extra", " js"}) + u'\n';
        for (int i = pick(0, 4); i > 0; --i)
            text += oneOf({"def f(x):", "    return x  # note", "| a | b |", "``", "# not a heading", "", "\tx = 1",
                           "/* open comment", "s = \"text\"", "*/ y()", "t = `multi", "u = \"a\\", "```x", " ~~~",
                           "   ````", "\t```", "````  ", "[a]: b"}) +
                    u'\n';
        if (!chance(4))
            text += indent + marks;
        return text;
    }

    QString list() {
        const bool ordered = chance(2);
        const QString bullet = m_long ? oneOf({"-", "*", "+"}) : QString();
        QString text;
        for (int i = pick(1, m_long ? 14 : 3), n = 1; i > 0; --i, ++n) {
            const QString marker = ordered                 ? QString::number(n) + oneOf({".", ")"})
                                   : m_long && !chance(10) ? bullet
                                                           : oneOf({"-", "*", "+"});
            const QString indent(marker.size() + 1, u' ');
            if (chance(6)) {
                // An empty item, a marker and blanks at most, maybe with children on the lines below.
                text += marker + oneOf({"", " ", "  \t", "\t"});
                if (chance(2))
                    text += u'\n' + indent + oneOf({"1.", "-", "*", "word", "---"});
            } else {
                text += marker + u' ' + (chance(4) ? oneOf({"[ ] ", "[x] "}) : QString()) + words();
            }
            if (chance(5)) {
                // A table in the item, right under its text or after a blank line.
                text += (chance(2) ? QStringLiteral("\n") : QStringLiteral("\n\n")) + indent +
                        table().replace(u'\n', u'\n' + indent);
            } else if (chance(5)) {
                // A line that underlines the item's text as a heading, or at the left edge a list of its own.
                text += u'\n' + (chance(2) ? indent : QString()) + oneOf({"---", "===", "-", "=", "--"});
            } else if (m_long && chance(2)) {
                // A list of its own, long or short, with text or a blank line after it.
                const QString inner = oneOf({"- ", "* ", "1. "});
                for (int k = pick(1, 12); k > 0; --k)
                    text += (chance(8) ? QStringLiteral("\n\n") : QStringLiteral("\n")) +
                            QString(marker.size() + 1, u' ') + inner + words() +
                            (chance(6) ? u'\n' + QString(marker.size() + 4, u' ') + words() : QString());
                if (chance(3))
                    text += QStringLiteral("\n\n") + QString(marker.size() + 1, u' ') + words();
            } else if (m_long && chance(4)) {
                // Children after a blank line: code indented in the item, a line that is a list for a moment.
                for (int k = pick(1, 3); k > 0; --k)
                    text += QStringLiteral("\n\n") + QString(marker.size() + 1, u' ') +
                            oneOf({"    indented code", "--", "- x", "```", "1.", "---"});
            } else if (chance(3)) {
                text += u'\n' + QString(marker.size() + 1, u' ') + oneOf({"- ", "1. ", ""}) + words();
            }
            if (chance(4))
                text += u'\n' + (chance(2) ? row(2, true) : words()); // a lazy line
            if (i > 1)
                text += chance(4) ? QStringLiteral("\n\n") : QStringLiteral("\n");
        }
        return text;
    }

    QString block() {
        switch (pick(0, 11)) {
        case 0:
        case 1:
        case 2:
            return table();
        case 3:
        case 4:
            return fence();
        case 5:
            return list();
        case 6:
            if (m_long && chance(3)) // a list in a quote, blank and lazy lines and all
                return QStringLiteral("> ") + list().replace(u'\n', QStringLiteral("\n> "));
            if (m_long) {
                QString quote;
                for (int k = pick(6, 14); k > 0; --k)
                    quote += QStringLiteral("> ") +
                             (chance(8) ? table().replace(u'\n', QStringLiteral("\n> "))
                                        : (chance(4) ? oneOf({"- ", "1. ", "# ", "> ", "    "}) : QString()) + words()) +
                             (k > 1 ? oneOf({"\n>\n", "\n", "\n>\n", "\n> ---\n"}) : "");
                return quote;
            }
            return QStringLiteral("> ") + (chance(2) ? table().replace(u'\n', QStringLiteral("\n> ")) : words()) +
                   (chance(3) ? u'\n' + words() : QString());
        case 7:
            return oneOf({"# ", "## ", "### "}) + words();
        case 8:
            return words() + u'\n' + oneOf({"---", "===", "- x", "|---|"});
        case 9:
            return oneOf({"---", "***", "    indented code", "<div>\nraw\n</div>", "[ref]: https://ref.example"});
        default:
            return words(1, 10) + (chance(2) ? u'\n' + words() : QString());
        }
    }

    std::mt19937 m_random;
    bool m_long;
};

// The fingerprints of the blocks of `text` rendered at once (a long list, table or quote in pieces), taken
// without drawing them.
std::vector<quint64> wholeFingerprints(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const CmarkDocument document = parseMarkdown(utf8);
    std::vector<quint64> prints;
    RenderBudget budget;
    for (cmark_node* node = cmark_node_first_child(document.get()); node; node = cmark_node_next(node)) {
        renderPieces(node, testStyle(), budget, [&](size_t, quint64 fingerprint, const RenderBudget&) {
            prints.push_back(fingerprint);
            auto stand = std::make_shared<RenderedBlock>();
            stand->used = {0, 0};
            return stand;
        });
    }
    return prints;
}

} // namespace

// Streams `documents` answers of `generator`, each in pieces of every size in `sizes`: after each piece the blocks
// are those of the whole text so far, and at the end they render as the whole text does; so does each shorter text
// that then replaces it (a cut at random, the next answer cut short).
void expectStreamedAsWhole(MarkdownGenerator& generator, int documents, const std::vector<int>& sizes) {
    std::mt19937 random(documents);
    QString text = generator.document();
    for (int d = 0; d < documents; ++d) {
        const QString next = generator.document();
        for (const int size : sizes) {
            const QString where = QStringLiteral("document %1 in pieces of %2:\n%3").arg(d).arg(size).arg(text);
            MarkdownContent streamed(testStyle());
            for (qsizetype end = 0; end < text.size();) {
                end = std::min(text.size(), end + size);
                streamed.setText(text.left(end));
                std::vector<quint64> prints;
                for (const auto& block : streamed.blocks())
                    prints.push_back(block->fingerprint);
                ASSERT_EQ(prints, wholeFingerprints(text.left(end)))
                    << where.toStdString() << "\nafter " << end << " characters";
            }
            MarkdownContent whole(testStyle());
            whole.setText(text);
            expectSameBlocks(streamed, whole, where);
            const auto cut = [&](const QString& t) {
                return t.left(std::uniform_int_distribution<qsizetype>(0, std::max<qsizetype>(0, t.size() - 1))(random));
            };
            for (const QString& shorter : {cut(text), cut(cut(text)), cut(next)}) {
                streamed.setText(shorter);
                MarkdownContent fresh(testStyle());
                fresh.setText(shorter);
                expectSameBlocks(streamed, fresh, where + QStringLiteral("\nreplaced by:\n") + shorter);
            }
            if (::testing::Test::HasFailure())
                return;
        }
        text = next;
    }
}

TEST(Markdown, RandomAnswersStreamedInAnyPiecesRenderAsTheWholeText) {
    // More documents than the default through the environment, for a longer search.
    const int documents = std::max(120, qEnvironmentVariableIntValue("ORVANTA_MARKDOWN_DOCUMENTS"));
    MarkdownGenerator generator(20240611);
    expectStreamedAsWhole(generator, documents, {1, 2, 3, 4, 5, 6, 7});
}

TEST(Markdown, RandomLongAnswersStreamedInAnyPiecesRenderAsTheWholeText) {
    const int documents = std::max(40, qEnvironmentVariableIntValue("ORVANTA_MARKDOWN_DOCUMENTS") / 3);
    MarkdownGenerator generator(20250307, true);
    expectStreamedAsWhole(generator, documents, {1, 3, 8});
}

// The test style, its hook keeping in `longest` the longest code it was given to style.
MarkdownStyle styleCountingCode(qsizetype& longest) {
    MarkdownStyle style = testStyle();
    style.codeHook = [&longest, highlight = style.codeHook](const QString& piece,
                                                            const std::optional<QString>& language) {
        longest = std::max(longest, piece.size());
        return highlight(piece, language);
    };
    return style;
}

TEST(Markdown, AGrowingCodeBlockIsStyledAndLaidOutOnlyAtItsEnd) {
    const QString opening = QStringLiteral("Here it is:\n\n```python\n");
    QString code;
    for (int i = 0; i < 200; ++i)
        code += QStringLiteral("value_%1 = compute(%1, \"text\")  # step\n").arg(i);
    const QString text = opening + code + QStringLiteral("```\n\nDone.");

    qsizetype longestStyled = 0;
    MarkdownView view(styleCountingCode(longestStyled));
    view.resize(600, 400);
    view.heightForWidth(600); // laid out, as on screen
    view.setMarkdown(opening + code.left(50));
    const QTextDocument* document = view.content().blocks().back()->document.get();
    longestStyled = 0;
    qsizetype end = opening.size() + 57;
    for (; end < opening.size() + code.size(); end += 7) {
        view.setMarkdown(text.left(end));
        ASSERT_EQ(view.content().blocks().back()->document.get(), document) << "kept while it grows";
    }
    // Only the last lines were styled each time, never the whole block.
    EXPECT_LT(longestStyled, 100);
    // What it shows is what the whole text shows, laid out alike.
    view.setMarkdown(text.left(end));
    MarkdownContent whole(testStyle());
    whole.setText(text.left(end));
    expectSameBlocks(view.content(), whole, QStringLiteral("grown"));
    QTextDocument& fresh = *whole.blocks().back()->document;
    fresh.setTextWidth(600);
    EXPECT_EQ(document->size(), fresh.size());
    EXPECT_EQ(document->idealWidth(), fresh.idealWidth());
    // The closing fence ends it; what follows is parsed as usual.
    view.setMarkdown(text);
    whole.setText(text);
    expectSameBlocks(view.content(), whole, QStringLiteral("closed"));
    EXPECT_EQ(view.content().blocks().size(), 3u);
}

TEST(Markdown, ACodeBlockGrowingInsideAnOpenCommentOrStringIsStyledOnlyAtItsEnd) {
    struct Case {
        const char* opening; // the fence and the line that opens the token
        const char* line;    // each line inside it (%1: its number)
        const char* closing; // what closes the token, and a line after it
    };
    const Case cases[] = {
        {"```cpp\n/* The whole file, explained:\n", "int v%1 = run(%1); // step\n", "*/\nint after = 1;\n"},
        {"```js\nconst page = `\n", "<p>%1 ${x}</p> /* not a comment\n", "`;\nlet y = 2;\n"},
        {"```c\nchar* s = \"first \\\n", "line %1 'quoted' \\\n", "end\";\nint z = 3;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opening);
        QString text = QString::fromUtf8(c.opening);
        for (int i = 0; i < 150; ++i)
            text += QString::fromUtf8(c.line).arg(i);
        const QString closed = text + QString::fromUtf8(c.closing) + QStringLiteral("```\n\nDone.");

        qsizetype longestStyled = 0;
        MarkdownView view(styleCountingCode(longestStyled));
        view.heightForWidth(600);
        view.setMarkdown(text.left(200));
        longestStyled = 0;
        // Inside the token, then past its end and the fence's: each time what the whole text shows.
        for (qsizetype end = 207; end < closed.size() + 7; end += 7) {
            view.setMarkdown(closed.left(end));
            view.heightForWidth(600);
            if (end < text.size()) {
                // Only the last lines were styled each time, never the whole block.
                EXPECT_LT(longestStyled, 120) << end;
            }
            MarkdownContent whole(testStyle());
            whole.setText(closed.left(end));
            expectSameBlocks(view.content(), whole, QStringLiteral("after %1 characters").arg(end));
            if (HasFailure())
                return;
        }
    }
}

TEST(Markdown, PastTheBudgetSpansAndTableRowsShowAsPlainText) {
    const auto italicCharacters = [](const MarkdownContent& content) {
        int italic = 0;
        for (const auto& block : content.blocks())
            for (QTextBlock b = block->document->begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().fontItalic())
                        italic += it.fragment().length();
        return italic;
    };
    const auto emphasis = [](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("*a* ");
        return text;
    };
    // The budget runs across the blocks of one text; every character stays.
    {
        MarkdownContent content(testStyle());
        content.setText(emphasis(maxStyledSpans - 10) + QStringLiteral("\n\n") + emphasis(30));
        ASSERT_EQ(content.blocks().size(), 2u);
        EXPECT_EQ(italicCharacters(content), maxStyledSpans);
        EXPECT_EQ(content.blocks()[1]->document->toPlainText().count(u'a'), 30);
    }
    // A table takes whole rows while cells are left; the rest are lines of text, short rows without the empty
    // cells the parser adds.
    {
        QString text = QStringLiteral("| key | value |\n|---|---|\n");
        const int rows = maxTableCells / 2 + 50;
        for (int i = 0; i < rows; ++i)
            text += i == rows - 1 ? QStringLiteral("| last\n") : QStringLiteral("| k%1 | v%1 |\n").arg(i);
        // A table this long is drawn in pieces: its rows are counted over them.
        Rendered r(text);
        int tableRows = 0;
        QStringList pieces;
        for (int i = 0; i < r.count(); ++i) {
            for (QTextFrame* frame : r.doc(i).rootFrame()->childFrames()) {
                if (auto* table = qobject_cast<QTextTable*>(frame)) {
                    tableRows += table->rows();
                    EXPECT_EQ(table->columns(), 2);
                }
            }
            pieces << r.text(i);
        }
        EXPECT_EQ(tableRows, maxTableCells / 2);
        const QString shown = pieces.join(u'\n');
        const int firstAsText = maxTableCells / 2 - 1;
        EXPECT_TRUE(shown.contains(QStringLiteral("k%1 | v%1").arg(firstAsText))) << firstAsText;
        // Rows apart by line breaks (plain text writes them as line feeds).
        EXPECT_TRUE(shown.endsWith(QStringLiteral("k%1 | v%1\nlast").arg(rows - 2))) << shown.right(40).toStdString();
    }
    // A wide table keeps its first columns; the cells past them show in the last one. In a list item the header
    // follows the item's marker.
    {
        QString header, delimiter, row;
        for (int c = 0; c < maxTableColumns + 10; ++c) {
            header += QStringLiteral("| c%1 ").arg(c);
            delimiter += QStringLiteral("|---");
            row += QStringLiteral("| r%1 ").arg(c);
        }
        const auto firstTable = [](QTextDocument& doc) {
            QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
            while (!frames.isEmpty()) {
                QTextFrame* frame = frames.takeFirst();
                if (auto* table = qobject_cast<QTextTable*>(frame))
                    return table;
                frames = frame->childFrames() + frames;
            }
            return static_cast<QTextTable*>(nullptr);
        };
        const std::pair<const char*, const char*> containers[] = {{"", ""}, {"- ", "  "}, {"12. ", "    "},
                                                                  {"> * ", ">   "}};
        for (const auto& [marker, indent] : containers) {
            SCOPED_TRACE(marker);
            const QString in = QString::fromLatin1(indent);
            const QString text = QString::fromLatin1(marker) + header + QStringLiteral("|\n") + in + delimiter +
                                 QStringLiteral("|\n") + in + row + u'|';
            Rendered r(text);
            QTextTable* table = firstTable(r.doc());
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->columns(), maxTableColumns);
            QTextCursor last = table->cellAt(1, maxTableColumns - 1).firstCursorPosition();
            last.setPosition(table->cellAt(1, maxTableColumns - 1).lastCursorPosition().position(),
                             QTextCursor::KeepAnchor);
            EXPECT_TRUE(last.selectedText().startsWith(
                QStringLiteral("r%1 | r%2 |").arg(maxTableColumns - 1).arg(maxTableColumns)));
            EXPECT_TRUE(last.selectedText().endsWith(QStringLiteral("| r%1").arg(maxTableColumns + 9)));
            // The same lines in a code block are code, left as written.
            const QByteArray fenced = (QStringLiteral("```\n") + text + QStringLiteral("\n```\n")).toUtf8();
            EXPECT_EQ(narrowWideTables(fenced), fenced);
        }
        // A row wider than its narrow table is cut too; what shows is the table's own cells.
        const QString narrow = QStringLiteral("| a | b |\n|---|---|\n") + row + QStringLiteral("|\n| x | y |");
        Rendered r(narrow);
        QTextTable* table = firstTable(r.doc());
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->rows(), 3);
        EXPECT_EQ(table->columns(), 2);
        QTextCursor second = table->cellAt(1, 1).firstCursorPosition();
        second.setPosition(table->cellAt(1, 1).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        EXPECT_EQ(second.selectedText(), QStringLiteral("r1"));
        const QByteArray cut = narrowWideTables(narrow.toUtf8()).split('\n').value(2);
        EXPECT_EQ(cut.count('|') - cut.count("\\|"), maxTableColumns + 1) << cut.toStdString();
    }
    // Streamed in pieces, a text over the budget shows what the whole text shows.
    {
        QString text = emphasis(maxStyledSpans / 2) + QStringLiteral("\n\n") + emphasis(maxStyledSpans) +
                       QStringLiteral("\n\n| a | b |\n|---|---|\n");
        for (int i = 0; i < maxTableCells / 2 + 20; ++i)
            text += QStringLiteral("| *x%1* | y |\n").arg(i);
        text += QStringLiteral("\nafter *the* table");
        MarkdownContent streamed(testStyle());
        for (qsizetype end = 0; end < text.size();) {
            end = std::min(text.size(), end + 997);
            streamed.setText(text.left(end));
        }
        MarkdownContent whole(testStyle());
        whole.setText(text);
        expectSameBlocks(streamed, whole, QStringLiteral("over the budget"));
    }
}
