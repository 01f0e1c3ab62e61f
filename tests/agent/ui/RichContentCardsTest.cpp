/*
 * Exercises the cards that show rich content in the chat: option, file, web, question, status,
 * progress and shell cards. Most tests build an AgentRichContent, let card() wrap it in an
 * AgentRichContentView, take the concrete widget out with cardAs(), and then click its children
 * and read back their texts, symbols and heights. The shell tests keep hold of the ShellOutputData
 * behind the card and append to it while the card exists. An open card has to be flushed before
 * its text is compared, and a card has to be laid out again with relayout() before its new height
 * or scroll state is read.
 */
#include "CardFixture.h"
#include "agent/ui/ChatStyle.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/ClampedText.h"
#include "agent/ui/ConfirmationCard.h"
#include "agent/ui/LoadingIndicator.h"
#include "agent/ui/QuestionCards.h"
#include "agent/ui/ReadOnlyTextView.h"
#include "agent/ui/RichContentTables.h"
#include "agent/ui/ShellOutputView.h"
#include "agent/ui/StatusCards.h"
#include "agent/ui/StreamingMarks.h"
#include "agent/ui/WebResultCardView.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>
#include <csignal>

using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;
using platform::SystemColor;

namespace {

// Adds nothing to the shared fixture but the suite name that the tests run under.
class Cards : public orvanta::agent::ui::test::CardFixture {};

TEST_F(Cards, EachPayloadGetsItsCard) {
    const auto data = ShellOutputData::create(QStringLiteral("ls"));
    struct Case {
        AgentRichContent content;
        const char* className;
    };
    // The names are compared with the meta-object of the actual widget, namespace included. Web
    // results expect a plain QWidget because their card is a bare container, so the result cards
    // inside it are counted separately below.
    const Case cases[] = {
        {AgentRichContent::optionCards({AgentOptionCard{{}, "A", "a", {}, "Go"}}), "orvanta::agent::ui::OptionCardList"},
        {AgentRichContent::fileList({AgentFileItem{{}, "a.txt", "/tmp/a.txt", {}, {}, "TXT"}}),
         "orvanta::agent::ui::FileListCard"},
        {AgentRichContent::webResults({AgentWebResult{{}, "T", "https://example.org", "S"}}), "QWidget"},
        {AgentRichContent::confirmation(AgentConfirmation::create("Run?", QStringLiteral("ls"))),
         "orvanta::agent::ui::ConfirmationCard"},
        {AgentRichContent::question(AgentQuestion::create("Which?", QStringList{"a"}, false)),
         "orvanta::agent::ui::QuestionCard"},
        {AgentRichContent::toolStatus("web_search", "Done"), "orvanta::agent::ui::ToolStatusLine"},
        {AgentRichContent::toolCall("web_search", "q"), "orvanta::agent::ui::ToolCallBanner"},
        {AgentRichContent::progress("Working", 0.5), "orvanta::agent::ui::ProgressCard"},
        {AgentRichContent::shellOutput(data), "orvanta::agent::ui::ShellOutputView"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        AgentRichContentView* view = card(c.content);
        ASSERT_TRUE(view->card());
        EXPECT_STREQ(view->card()->metaObject()->className(), c.className);
        // A card that exists but takes no room would pass the checks above.
        EXPECT_GT(view->heightForWidth(600), 10);
    }
    // The web results are a stack of result cards.
    AgentRichContentView* web = card(AgentRichContent::webResults(
        {AgentWebResult{{}, "One", "https://a.org", "x"}, AgentWebResult{{}, "Two", "https://b.org", "y"}}));
    EXPECT_EQ(web->card()->findChildren<WebResultCardView*>().size(), 2);
    // Empty lists draw an empty stack.
    EXPECT_EQ(card(AgentRichContent::fileList({}))->heightForWidth(600), 0);
}

TEST_F(Cards, ToolTable) {
    struct Row {
        const char* tool;
        const char* icon;
        const char* label;
        SystemColor accent;
    };
    // The last two rows are the fallback: a name that is not in the table gets the gear, gray and
    // its own name as label. The lookup is case-sensitive, so "Web_Search" ends there too and does
    // not match "web_search".
    const Row rows[] = {
        {"web_search", "magnifyingglass", "Searching web", SystemColor::blue},
        {"web_fetch", "globe", "Reading page", SystemColor::teal},
        {"file_search", "doc.text.magnifyingglass", "Searching files", SystemColor::orange},
        {"shell_command", "terminal", "Running command", SystemColor::cyan},
        {"app_install", "arrow.down.app", "Installing app", SystemColor::green},
        {"ask_user", "questionmark.bubble", "Waiting for response", SystemColor::purple},
        {"show_result", "list.bullet.rectangle", "Showing results", SystemColor::indigo},
        {"open_url", "safari", "Opening URL", SystemColor::blue},
        {"apple_script", "applescript", "Running AppleScript", SystemColor::pink},
        {"terminal_read", "gearshape", "terminal_read", SystemColor::gray},
        {"Web_Search", "gearshape", "Web_Search", SystemColor::gray},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tool);
        EXPECT_EQ(toolIcon(QString::fromLatin1(r.tool)), QString::fromLatin1(r.icon));
        EXPECT_EQ(toolDisplayName(QString::fromLatin1(r.tool)), QString::fromLatin1(r.label));
        EXPECT_EQ(toolAccentColor(QString::fromLatin1(r.tool)), r.accent);
        // Symbols are looked up by name, so a misspelt icon would otherwise go unnoticed until it
        // had to be drawn.
        EXPECT_TRUE(platform::findSymbol(QString::fromLatin1(r.icon))) << "every symbol has a glyph";
    }
}

TEST_F(Cards, FileTypeTable) {
    struct Row {
        std::optional<QString> type;
        const char* icon;
        SystemColor color;
    };
    // Unlike tool names, file types match in any case: "Md" and "DOCX" find their entries. A null
    // string and an absent type both fall back to the plain document in gray.
    const Row rows[] = {
        {QStringLiteral("PDF"), "doc.richtext", SystemColor::red},
        {QStringLiteral("Md"), "doc.plaintext", SystemColor::gray},
        {QStringLiteral("7z"), "archivebox", SystemColor::gray},
        {QStringLiteral("jpeg"), "photo", SystemColor::purple},
        {QStringLiteral("DOCX"), "doc.text", SystemColor::blue},
        {QStringLiteral("mov"), "film", SystemColor::indigo},
        {QStringLiteral("py"), "chevron.left.forwardslash.chevron.right", SystemColor::gray},
        {QString(), "doc", SystemColor::gray},
        {std::nullopt, "doc", SystemColor::gray},
    };
    for (const Row& r : rows) {
        // An absent type has no text to print, so the trace names it and keeps it apart from the
        // null string.
        SCOPED_TRACE(r.type.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(fileIcon(r.type), QString::fromLatin1(r.icon));
        EXPECT_EQ(fileColor(r.type), r.color);
        EXPECT_TRUE(platform::findSymbol(QString::fromLatin1(r.icon)));
    }
}

TEST_F(Cards, FileRowsRevealAndOpen) {
    QStringList revealed;
    // A copy of the fixture's context with one callback replaced: revealing is recorded here,
    // while opening still goes to the fixture's openedFiles.
    AgentViewContext c = context();
    c.revealFile = [&](const QString& path) { revealed << path; };
    // Declared before the view, which is its child and also lives on the stack. The view is
    // destroyed first and leaves its parent; in the other order the host would delete an object it
    // did not allocate.
    QWidget host;
    AgentRichContentView view(AgentRichContent::fileList({AgentFileItem{{}, "a.pdf", "/tmp/x/a.pdf", "2 kB", {}, "PDF"},
                                                          AgentFileItem{{}, "b", "/tmp/x/b", {}, {}, {}}}),
                              QUuid::createUuid(), c, &host);
    auto* list = view.cardAs<FileListCard>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->rows().size(), 2);
    EXPECT_EQ(list->rows()[0].icon->name(), QStringLiteral("doc.richtext"));
    // The second item has no type, and none is derived from its name, so it gets the plain
    // document.
    EXPECT_EQ(list->rows()[1].icon->name(), QStringLiteral("doc"));
    EXPECT_EQ(list->rows()[0].reveal->toolTip(), QStringLiteral("Reveal in Files"));
    list->rows()[0].reveal->click();
    list->rows()[1].open->click();
    // Each click reached one receiver: row 0 revealed its plain path, and row 1 opened its path as
    // a file URL.
    EXPECT_EQ(revealed, QStringList{QStringLiteral("/tmp/x/a.pdf")});
    EXPECT_EQ(openedFiles, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/x/b"))});
}

TEST_F(Cards, ToolStatusStates) {
    struct Case {
        const char* tool;
        const char* status;
        bool pulses;
        bool stops;
        // Null where the tool has not finished; the line must then have no status symbol at all.
        const char* symbol; // finished look
        const char* toolSymbol;
        const char* label;
    };
    // The status text is matched exactly. "Running..." pulses and can be stopped, but "running..."
    // with a small r is none of the known states and gets the checkmark, just as "Done" does.
    // "Waiting..." also replaces the tool's label, whichever tool it is, while the tool's own
    // symbol stays.
    const Case cases[] = {
        {"terminal_read", "Running...", true, true, nullptr, "gearshape", "terminal_read"},
        {"shell_command", "Running...", true, true, nullptr, "terminal", "Running command"},
        // Its action waits for the user: it says so, and nothing moves, stops or is done yet.
        {"shell_command", "Waiting...", false, false, nullptr, "terminal", "Waiting for your answer"},
        {"ask_user", "Waiting...", false, false, nullptr, "questionmark.bubble", "Waiting for your answer"},
        {"web_search", "running...", false, false, "checkmark.circle.fill", "magnifyingglass", "Searching web"},
        {"web_search", "Done", false, false, "checkmark.circle.fill", "magnifyingglass", "Searching web"},
        {"web_search", "Failed", false, false, "xmark.circle.fill", "magnifyingglass", "Searching web"},
        {"shell_command", "Stopped", false, false, "stop.circle", "terminal", "Running command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto* line = card(AgentRichContent::toolStatus(QString::fromLatin1(c.tool), QString::fromLatin1(c.status)))
                         ->cardAs<ToolStatusLine>();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->toolSymbol()->name(), QString::fromLatin1(c.toolSymbol));
        EXPECT_EQ(line->label()->text(), QString::fromLatin1(c.label));
        // The breadcrumb and the stop button are missing altogether when they do not apply, and
        // not merely hidden, so the pointers themselves are compared.
        EXPECT_EQ(line->breadcrumb() != nullptr, c.pulses);
        EXPECT_EQ(line->stopButton() != nullptr, c.stops);
        if (c.symbol) {
            EXPECT_EQ(line->statusSymbol()->name(), QString::fromLatin1(c.symbol));
        } else {
            EXPECT_FALSE(line->statusSymbol());
        }
    }
}

TEST_F(Cards, StopButtonOfARunningToolMakesItStopped) {
    const AgentMessagePtr status = AgentMessage::create(AgentMessageRole::toolResult(QStringLiteral("terminal_read")),
                                                        QString(), AgentRichContent::toolStatus("terminal_read",
                                                                                                "Running..."));
    // The message has to be known before the click: the card below gets a content and an id, not
    // the message, and the id is what leads the stop back to it.
    append(status);
    auto* line = card(*status->richContent(), status->id())->cardAs<ToolStatusLine>();
    ASSERT_TRUE(line && line->stopButton());
    line->stopButton()->click();
    // Read again from the message, because the click changes its content. get() gives null if that
    // content is no longer a tool status.
    const auto* now = status->richContent()->get<AgentRichContent::ToolStatus>();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->status, QStringLiteral("Stopped"));
    // A new card from the new content, as the first one was built from the running status.
    auto* stopped = card(*status->richContent(), status->id())->cardAs<ToolStatusLine>();
    EXPECT_EQ(stopped->statusSymbol()->name(), QStringLiteral("stop.circle"));
}

TEST_F(Cards, ProgressShowsABarOrTheIndicatorNeverBoth) {
    auto* half = card(AgentRichContent::progress("Copying", 0.5))->cardAs<ProgressCard>();
    ASSERT_TRUE(half->bar());
    // The bar counts in thousandths: a fraction of 0.5 gives 500. Without a fraction there is no
    // bar, and the indicator takes its place.
    EXPECT_EQ(half->bar()->value(), 500);
    EXPECT_FALSE(half->indicator());
    auto* unknown = card(AgentRichContent::progress("Copying", std::nullopt))->cardAs<ProgressCard>();
    EXPECT_FALSE(unknown->bar());
    ASSERT_TRUE(unknown->indicator());
}

TEST_F(Cards, BannerKeepsALongDetailOnOneLine) {
    // 16 + 200 + 8 = 224 characters, far more than one line of a card 400 wide can hold, so the
    // middle has to give way to an ellipsis while both ends stay readable.
    const QString detail = QStringLiteral("/very/long/path/") + QString(200, u'x') + QStringLiteral("/end.txt");
    auto* banner = card(AgentRichContent::toolCall("file_search", detail), QUuid::createUuid(), 400)
                       ->cardAs<ToolCallBanner>();
    ASSERT_TRUE(banner);
    const QString shown = banner->detail()->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/very/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("end.txt"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

TEST_F(Cards, OneLineTextDrawsWhatItHoldsNow) {
    const QFont font = uiMonoFont(11);
    const auto picture = [](ElidedText& text) { return text.grab().toImage(); };
    // One widget is used for all the steps and compared with a new one at each step. The new one
    // has no earlier text or width, so anything the reused one still holds from a previous step
    // shows up as a difference in the pixels.
    ElidedText reused(QStringLiteral("make -j8 all"), font, Qt::white, Qt::ElideMiddle);
    reused.resize(300, 20);
    const QImage first = picture(reused);
    struct Step {
        const char* text;
        int width;
    };
    // A new text at the same width, then a narrower width (shortened), then a short text again.
    const Step steps[] = {{"cmake --build build -j4", 300}, {"cmake --build build -j4", 90}, {"ls", 90}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.text << " at " << step.width);
        reused.setText(QString::fromLatin1(step.text));
        reused.resize(step.width, 20);
        ElidedText fresh(QString::fromLatin1(step.text), font, Qt::white, Qt::ElideMiddle);
        fresh.resize(step.width, 20);
        EXPECT_EQ(picture(reused), picture(fresh));
    }
    EXPECT_NE(picture(reused), first);
}

TEST_F(Cards, OneLineTextFoldsMarksAndShowsTheEndsOfALongText) {
    // Each input shows as a short text that reads the same: a run of marks on one character is one counted mark,
    // every hidden character is its mark, and of a long text the ends that fit show, with an ellipsis between.
    const QString digits = QStringLiteral("0123456789").repeated(100000);
    const QString acute = QString(5000, QChar(0x0301));
    // A dotted circle carries the repeated mark, followed by the count. The letter before it stays
    // bare: "a" with 5000 accents reads as "a", the circle with one accent, and the count 5000.
    const QString folded = QStringLiteral("\u25CC\u0301 \u00D75000");
    // Two UTF-16 units. In the case that puts one "x" before the run and one "y" after it, the
    // pairs start at odd positions, so a cut that leaves an even number of units at either end
    // would fall inside a pair.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    struct Case {
        const char* name;
        QString text;
        Qt::TextElideMode mode;
        QString readsAs; // whole (or, for a long text, its ends); empty: the text itself
    };
    // Folding starts above four marks: the letter with four different accents keeps them all and
    // expects its own text back. Marks of two kinds in turn are never equal neighbours, so they
    // are shown one by one without a count.
    const Case cases[] = {
        {"marks on one letter", u'a' + QString(20000, QChar(0x0301)), Qt::ElideMiddle,
         QStringLiteral("a\u25CC\u0301 \u00D720000")},
        {"marks in a command", QStringLiteral("echo a") + acute + QStringLiteral(" b"), Qt::ElideMiddle,
         QStringLiteral("echo a") + folded + QStringLiteral(" b")},
        {"four marks stay on their letter", QStringLiteral("e\u0301\u0300\u0302\u0303"), Qt::ElideMiddle, {}},
        {"a family shows what joins it", QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467.png"),
         Qt::ElideRight, QString::fromUcs4(U"\U0001F468<U+200D>\U0001F469<U+200D>\U0001F467.png")},
        {"marks at both ends of a 1 MB line", u'a' + acute + digits + u'z' + acute, Qt::ElideMiddle,
         u'a' + folded + digits.left(2000) + u'z' + folded},
        {"modifiers at the end of a long text", digits + QString::fromUcs4(U"\U0001F44D") +
                                                    QString::fromUcs4(U"\U0001F3FB").repeated(3000),
         Qt::ElideMiddle, digits.left(2000) + QString::fromUcs4(U"\U0001F44D\U0001F3FB \u00D73000")},
        {"marks of two kinds in turn", u'a' + QStringLiteral("\u0301\u0300").repeated(500000), Qt::ElideMiddle,
         QStringLiteral("a\u25CC\u0301") + QStringLiteral(" \u25CC\u0300 \u25CC\u0301").repeated(1000) +
             QStringLiteral(" \u25CC\u0300")},
        {"20,000 lines", QStringLiteral("ls\n").repeated(20000), Qt::ElideMiddle, QStringLiteral("ls^J").repeated(1000)},
        {"surrogate pairs at both cuts", u'x' + smile.repeated(500000) + u'y', Qt::ElideMiddle,
         u'x' + smile.repeated(1000) + u'y'},
        {"the start of a long name", QStringLiteral("report-") + digits + QStringLiteral(".pdf"), Qt::ElideRight,
         QStringLiteral("report-") + digits.left(2000)},
        {"the end of a long path", QStringLiteral("/home/") + digits + QStringLiteral("/end.txt"), Qt::ElideLeft,
         digits.left(2000) + QStringLiteral("/end.txt")},
    };
    const QFont font = uiMonoFont(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElidedText text(c.text, font, Qt::white, c.mode);
        text.resize(300, 20);
        const QString readsAs = c.readsAs.isEmpty() ? c.text : c.readsAs;
        const QString shown = text.shownText();
        // Whatever was left out, the line that is laid out has to fit the width of the widget.
        EXPECT_LE(text.shownLayout().lineAt(0).naturalTextWidth(), 300);
        // Whether a text fits depends on the font of the system, so it is measured here: a reading
        // that fits must show whole, and a longer one is checked by its two ends.
        if (QFontMetricsF(font).horizontalAdvance(readsAs) <= 300) {
            EXPECT_EQ(shown, readsAs);
        } else {
            // The ends the mode keeps, around one ellipsis.
            const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
            ASSERT_GE(ellipsis, 0) << shown.toStdString();
            const QString head = shown.left(ellipsis);
            const QString tail = shown.mid(ellipsis + 1);
            EXPECT_TRUE(readsAs.startsWith(head) && readsAs.endsWith(tail)) << shown.toStdString();
            // Eliding on the left keeps the tail alone, so the head must be empty in that mode and
            // in no other; the next line says the same of the tail and eliding on the right.
            EXPECT_EQ(head.isEmpty(), c.mode == Qt::ElideLeft) << shown.left(40).toStdString() << "..." << shown.right(40).toStdString();
            EXPECT_EQ(tail.isEmpty(), c.mode == Qt::ElideRight) << shown.toStdString();
        }
        // Wide enough for all it lays out: never half of a surrogate pair.
        text.resize(100000, 20);
        // At this width far more of a long text shows, so the cuts made before the layout show as
        // well. A cut through a pair would leave a lone surrogate, which is not valid UTF-16.
        EXPECT_TRUE(text.shownText().isValidUtf16());
    }
    // The shell card's header is such a line.
    auto* shell = card(AgentRichContent::shellOutput(ShellOutputData::create(QStringLiteral("echo a") + acute +
                                                                             QStringLiteral(" b"))))
                      ->cardAs<ShellOutputView>();
    EXPECT_EQ(shell->command()->shownText(), QStringLiteral("echo a") + folded + QStringLiteral(" b"));
}

TEST_F(Cards, WebResultAddresses) {
    struct Case {
        const char* url;
        const char* host;
        bool opens;
    };
    const Case cases[] = {
        {"https://www.example.org/page?q=1", "www.example.org", true},
        {"http://example.org", "example.org", true},
        {"mailto:someone@example.org", "mailto:someone@example.org", false},
        {"http://exa mple.org/%%", "http://exa mple.org/%%", false},
        {"javascript:alert(1)", "javascript:alert(1)", false},
        {"file:///etc/passwd", "file:///etc/passwd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The list belongs to the fixture and the rows share it, so it is emptied before each
        // count.
        openedFiles.clear();
        auto* web = card(AgentRichContent::webResults({AgentWebResult{{}, "Title", QString::fromLatin1(c.url),
                                                                      "Snippet"}}))
                        ->card()
                        ->findChild<WebResultCardView*>();
        ASSERT_TRUE(web);
        EXPECT_EQ(web->host()->text(), QString::fromLatin1(c.host));
        web->click();
        EXPECT_TRUE(web->isExpanded());
        EXPECT_EQ(web->openButton()->isEnabled(), c.opens);
        // Clicked whether enabled or not: a disabled button has to ignore the click, which leaves
        // the list empty.
        web->openButton()->click();
        EXPECT_EQ(openedFiles.size(), c.opens ? 1 : 0);
        EXPECT_TRUE(web->isExpanded()) << "the link button does not toggle the card";
    }
}

TEST_F(Cards, WebResultExpandsAndCollapses) {
    const QString title = QStringLiteral("A title long enough to need more than one line at this narrow width");
    auto* web = card(AgentRichContent::webResults({AgentWebResult{{}, title, "https://example.org/x", ""}}),
                     QUuid::createUuid(), 240)
                    ->card()
                    ->findChild<WebResultCardView*>();
    EXPECT_EQ(web->snippet()->text(), QStringLiteral("https://example.org/x")) << "an empty snippet shows the address";
    EXPECT_EQ(web->chevron()->name(), QStringLiteral("chevron.down"));
    EXPECT_FALSE(shown(web->fullUrl()));
    // Closed, the title is one line cut with an ellipsis. Open, a second widget with the whole
    // title takes its place, so the checks below look at which of the two is shown.
    EXPECT_EQ(web->title()->shownLines(200).size(), 1);
    EXPECT_TRUE(web->title()->shownLines(200).constFirst().endsWith(QChar(0x2026)));
    web->click();
    EXPECT_EQ(web->chevron()->name(), QStringLiteral("chevron.up"));
    ASSERT_TRUE(shown(web->fullUrl()));
    EXPECT_EQ(web->fullUrl()->shownText(), QStringLiteral("https://example.org/x"));
    EXPECT_FALSE(shown(web->title()));
    ASSERT_TRUE(shown(web->fullTitle()));
    EXPECT_EQ(web->fullTitle()->shownText(), title);
    EXPECT_GT(web->fullTitle()->wrappedLineCount(200), 1);
    web->click();
    EXPECT_TRUE(shown(web->title()));
    EXPECT_FALSE(shown(web->fullTitle()));
    EXPECT_FALSE(shown(web->fullUrl()));
    // A click on the whole texts folds the card too: they take no click of their own.
    web->click();
    // The text is a scroll area, which gets its mouse events through the viewport, so the click is
    // sent there and not to the widget itself.
    QTest::mouseClick(web->fullTitle()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(web->isExpanded());
}

TEST_F(Cards, ShellCardStates) {
    struct Case {
        const char* name;
        QString out, err;
        int exit;
        bool running;
        SystemColor accent;
        const char* icon;
        const char* badge;
        bool area;      // expanded, the output shows
        bool showLess;
        QString text;
    };
    // "Show less" appears for a finished command with more than three parts, counted by splitting
    // at line breaks: "a\nb\nc" has three, while "a\nb\nc\n" has four, the last one empty. The
    // running row has four as well but no button. When both streams have text, a line break is put
    // between them.
    const Case cases[] = {
        {"running", "a\nb\nc\nd", "", 0, true, SystemColor::blue, "terminal.fill", "running...", true, false,
         "a\nb\nc\nd"},
        {"exit 0, three parts", "a\nb\nc", "", 0, false, SystemColor::green, "checkmark.circle.fill", "exit 0", true,
         false, "a\nb\nc"},
        {"exit 0, four parts", "a\nb\nc\n", "", 0, false, SystemColor::green, "checkmark.circle.fill", "exit 0", true,
         true, "a\nb\nc\n"},
        {"exit 2, standard error only", "", "boom", 2, false, SystemColor::red, "xmark.circle.fill", "exit 2", true,
         false, "boom"},
        {"both streams", "out", "err", 1, false, SystemColor::red, "xmark.circle.fill", "exit 1", true, false,
         "out\nerr"},
        {"no output", "", "", 0, false, SystemColor::green, "checkmark.circle.fill", "exit 0", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = ShellOutputData::create(QStringLiteral("make"), c.out, c.err, c.exit, c.running);
        AgentRichContentView* view = card(AgentRichContent::shellOutput(data));
        auto* shell = view->cardAs<ShellOutputView>();
        ASSERT_TRUE(shell);
        EXPECT_EQ(shell->accentColor(), platform::systemColor(c.accent));
        // rgb() leaves out the alpha, so the stroke may be a translucent form of the accent and
        // still match.
        EXPECT_EQ(shell->look().stroke.rgb(), platform::systemColor(c.accent).rgb());
        EXPECT_EQ(shell->badge()->labelText(), QString::fromLatin1(c.badge));
        EXPECT_EQ(shell->spinner()->isVisible(), c.running);
        if (!c.running) {
            EXPECT_EQ(shell->stateSymbol()->name(), QString::fromLatin1(c.icon));
        }
        EXPECT_EQ(shell->stopButton()->isVisible(), c.running);
        EXPECT_FALSE(shell->outputArea()->isVisible()) << "a new card is closed";
        EXPECT_EQ(shell->chevron()->rotation(), 0);
        // Measured before the header is clicked, to tell whether opening adds height.
        const int closed = view->heightForWidth(600);
        shell->header()->click();
        relayout(view);
        EXPECT_EQ(shell->chevron()->rotation(), 90);
        EXPECT_EQ(shell->outputArea()->isVisible(), c.area);
        // The height grows exactly when there is output to show. With no output the card still
        // opens and its chevron turns, but it stays as tall as it was.
        EXPECT_EQ(view->heightForWidth(600) > closed, c.area);
        if (c.area) {
            EXPECT_EQ(shell->output()->toPlainText(), c.text);
            EXPECT_EQ(shell->showLessButton()->isVisible(), c.showLess);
        }
        if (c.showLess) {
            shell->showLessButton()->click();
            EXPECT_FALSE(shell->isExpanded());
        }
    }
}

TEST_F(Cards, ShellCardAppendsStreamsInOrder) {
    const auto data = ShellOutputData::create(QStringLiteral("build"));
    auto* shell = card(AgentRichContent::shellOutput(data))->cardAs<ShellOutputView>();
    shell->header()->click();
    // Standard error comes first on purpose: the later standard output has to be inserted above
    // text that is already shown. After the three flushes the text is "step 1\nstep 2\nwarn
    // 1\nwarn 2", which makes four parts.
    data->appendStderr(QStringLiteral("warn 1\n"));
    shell->flush();
    data->appendStdout(QStringLiteral("step 1\n"));
    data->appendStderr(QStringLiteral("warn 2"));
    shell->flush();
    data->appendStdout(QStringLiteral("step 2"));
    shell->flush();
    EXPECT_EQ(shell->output()->toPlainText(), data->displayText());
    EXPECT_EQ(shell->partCount(), data->displayText().split(u'\n').size());
    // Closed, it takes no output; open again it shows all of it.
    shell->header()->click();
    // No flush here: a closed card holds no text, and opening it takes everything from the data,
    // including what arrived in between.
    data->appendStdout(QStringLiteral("\nstep 3"));
    EXPECT_TRUE(shell->output()->toPlainText().isEmpty());
    shell->header()->click();
    EXPECT_EQ(shell->output()->toPlainText(), data->displayText());
    // A stream written anew rather than grown is shown anew.
    data->setStdout(QStringLiteral("fresh"));
    shell->flush();
    EXPECT_EQ(shell->output()->toPlainText(), data->displayText());
    EXPECT_EQ(shell->partCount(), data->displayText().split(u'\n').size());
}

TEST_F(Cards, ShellCardShowsTheOutputInOrder) {
    struct Chunk {
        bool err;
        QString text;
    };
    // These two keep the table short by naming the stream each chunk belongs to.
    const auto out = [](const QString& t) { return Chunk{false, t}; };
    const auto err = [](const QString& t) { return Chunk{true, t}; };
    struct Case {
        const char* name;
        QList<Chunk> chunks; // each shown in a frame of its own
        QString shown;
    };
    // CR LF is one break even when the chunks part between the two, and a lone CR breaks the line
    // too, though it adds no blank line when the line is still empty. Control characters show as
    // marks, such as ^A, except the bell, which leaves nothing. Escape sequences vanish, including
    // one cut in the middle: "\x1b[3" has to be held back until "2m" arrives. The binary texts
    // need QStringLiteral, because a plain literal would end at its null character.
    const Case cases[] = {
        {"CRLF", {out("a\r\nb\r\n"), out("c\n")}, "a\nb\nc\n"},
        {"lone CR", {out("10%\r20%\r"), out("done\r\n\r\nnext")}, "10%\n20%\ndone\n\nnext"},
        {"CR and LF in two chunks", {out("a\r"), out("\nb\n\r"), out("c")}, "a\nb\nc"},
        {"binary", {out(QStringLiteral("x\0y\x01\uFFFD\r\n")), out(QStringLiteral("\x7fz\rw\u2028\a"))},
         QStringLiteral("x^@y^A\uFFFD\n^?z\nw<U+2028>")},
        {"both streams interleaved", {out("o1\r\n"), err("e1\r\n"), out("o2\n"), err("e2"), out("o3")},
         "o1\no2\no3\ne1\ne2"},
        {"standard error first", {err("e1\n"), out("o1\r\n")}, "o1\n\ne1\n"},
        {"escape sequences",
         {out("\x1b[1;31mred\x1b[0m \x1b]0;title\x07plain \x1b[2K\x1b[?25l\x1b[3"), out("2mgreen\x1b(B\x1b=\n"),
          out("\x1bP1$r\x1b\\a\x1b\nb")},
         "red plain green\na\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = ShellOutputData::create(QStringLiteral("cat"));
        auto* shell = card(AgentRichContent::shellOutput(data))->cardAs<ShellOutputView>();
        shell->header()->click();
        for (const Chunk& chunk : c.chunks) {
            if (chunk.err)
                data->appendStderr(chunk.text);
            else
                data->appendStdout(chunk.text);
            // Flushing after each chunk makes the chunk borders real; appended together, a
            // sequence cut in two would reach the view in one piece.
            shell->flush();
        }
        EXPECT_EQ(shell->output()->shownText(), c.shown);
        // Opened again, the same.
        shell->setExpanded(false);
        // Opening again builds the view from the whole text at once, which must agree with what
        // was built chunk by chunk.
        shell->setExpanded(true);
        EXPECT_EQ(shell->output()->shownText(), c.shown);
    }
}

TEST_F(Cards, ShellCardDrawsColoursAndMarks) {
    const auto data = ShellOutputData::create(
        QStringLiteral("ls"), QStringLiteral("\x1b[1;31mred\x1b[0m plain \x1b[38;5;34mgreen\x1b[38;2;1;2;3mrgb\x1b[39m \x03"));
    auto* shell = card(AgentRichContent::shellOutput(data))->cardAs<ShellOutputView>();
    shell->header()->click();
    // Keyed by the text of each fragment, which is a run of characters with one format. All the
    // output is on one line, so the first block holds every run.
    QMap<QString, QTextCharFormat> formats;
    for (auto it = shell->output()->document()->firstBlock().begin(); !it.atEnd(); ++it)
        formats[it.fragment().text()] = it.fragment().charFormat();
    // Checked first because operator[] on a map adds a default format for a missing key, which
    // would make the failures below misleading.
    ASSERT_TRUE(formats.contains(QStringLiteral("red")));
    EXPECT_EQ(formats[QStringLiteral("red")].foreground().color(), QColor(0xcd, 0x31, 0x31));
    EXPECT_EQ(formats[QStringLiteral("red")].fontWeight(), QFont::Bold);
    // The reset after "red" leaves no foreground at all, so the text takes the view's own colour.
    EXPECT_FALSE(formats[QStringLiteral(" plain ")].hasProperty(QTextFormat::ForegroundBrush));
    // Palette entry 34 lies in the colour cube that starts at 16: 34 - 16 = 18 = 0 * 36 + 3 * 6 +
    // 0, so red and blue are 0 and green is at step 3, which is 55 + 3 * 40 = 175 = 0xaf.
    EXPECT_EQ(formats[QStringLiteral("green")].foreground().color(), QColor(0x00, 0xaf, 0x00));
    EXPECT_EQ(formats[QStringLiteral("rgb")].foreground().color(), QColor(1, 2, 3));
    // A control character is drawn as a caret mark on the mark background, which sets it apart
    // from a literal "^C" in the output.
    EXPECT_EQ(formats[QStringLiteral("^C")].background(), ReadOnlyTextView::markFormat().background());
}

TEST_F(Cards, ShellCardIsAsTallAsItsWrappedLines) {
    // Lengths counted in lines of the font the output gets, whichever monospace the system has: a few, and more
    // than fit (a line holds less than the card's width).
    const QFontMetricsF metrics(
        card(AgentRichContent::shellOutput(ShellOutputData::create(QStringLiteral("true"))))
            ->cardAs<ShellOutputView>()
            ->output()
            ->font());
    // Rounded up, and the text is narrower than the card, so this many characters fill at least
    // one line. If an x were 7 wide, 600 / 7 would give 86, and 4 * 86 characters would wrap to
    // four lines or more.
    const int perLine = int(std::ceil(600 / metrics.horizontalAdvance(u'x')));
    const int fitting = int(ShellOutputView::maxOutputHeight / metrics.lineSpacing());
    // One text that fits and one that is surely too long: fitting is rounded down, so two lines
    // more pass the limit.
    for (const int lines : {4, fitting + 2}) {
        SCOPED_TRACE(lines);
        const auto data = ShellOutputData::create(QStringLiteral("head"), QString(lines * perLine, u'x'), {}, 0, false);
        AgentRichContentView* view = card(AgentRichContent::shellOutput(data));
        auto* shell = view->cardAs<ShellOutputView>();
        shell->header()->click();
        relayout(view);
        ReadOnlyTextView* output = shell->output();
        const double line = QFontMetricsF(output->font()).lineSpacing();
        if (lines > fitting) {
            // More lines than fit: the area takes all the room it may and scrolls the rest.
            EXPECT_EQ(output->height(), ShellOutputView::maxOutputHeight);
            EXPECT_GT(output->verticalScrollBar()->maximum(), 0);
        } else {
            // All of them fit: each one shows, with no scroll bar.
            EXPECT_LT(output->height(), ShellOutputView::maxOutputHeight);
            EXPECT_GE(output->height(), output->wrappedLineCount(output->width()) * line);
            // More than three wrapped lines from a single line of output: the height follows the
            // lines as wrapped, not the line breaks in the text.
            EXPECT_GT(output->wrappedLineCount(output->width()), 3);
            EXPECT_EQ(output->verticalScrollBar()->maximum(), 0);
        }
    }
}

TEST_F(Cards, ShellCardWrapsALongLineAsOneAtAnyWidth) {
    // A line far longer than a block of the text: every wrapped line but its last is full, at each width.
    const auto data = ShellOutputData::create(QStringLiteral("xxd -p"), QStringLiteral("0123456789abcdef").repeated(2000),
                                              {}, 0, false);
    AgentRichContentView* view = card(AgentRichContent::shellOutput(data));
    auto* shell = view->cardAs<ShellOutputView>();
    shell->header()->click();
    // The same card is resized, so the text has to wrap afresh at each width and not keep the
    // breaks of the one before.
    for (const int width : {600, 451, 377}) {
        SCOPED_TRACE(width);
        view->setGeometry(0, 0, width, view->heightForWidth(width));
        relayout(view);
        QList<int> lengths;
        for (QTextBlock b = shell->output()->document()->firstBlock(); b.isValid(); b = b.next()) {
            // The result is not used: asking for the rectangle of a block has it laid out, and the
            // line counts read next depend on that.
            shell->output()->document()->documentLayout()->blockBoundingRect(b);
            for (int i = 0; i < b.layout()->lineCount(); ++i)
                lengths << b.layout()->lineAt(i).textLength();
        }
        // Makes sure that the text really is split into several blocks; in a single block the
        // check below would prove nothing.
        ASSERT_GT(shell->output()->document()->blockCount(), 2);
        // The last line holds the remainder and may be short. All the others must have one common
        // length, so the set has one element; a block that ended in the middle of a line would add
        // a second.
        lengths.removeLast();
        EXPECT_EQ(QSet<int>(lengths.begin(), lengths.end()).size(), 1);
        // The breaks between the blocks of one long line are not part of the text and must not
        // show up in it.
        EXPECT_EQ(shell->output()->shownText(), data->displayText());
    }
}

TEST_F(Cards, ShellCardTextCanBeSelectedAndCopied) {
    // One line longer than a block of the text, a second line, and standard error.
    const QString dump = QStringLiteral("0123456789abcdef").repeated(1000);
    const auto data =
        ShellOutputData::create(QStringLiteral("xxd -p"), dump + QStringLiteral("\nsecond\n"), QStringLiteral("warn"), 0, false);
    AgentRichContentView* view = card(AgentRichContent::shellOutput(data));
    auto* shell = view->cardAs<ShellOutputView>();
    shell->header()->click();
    relayout(view);
    ReadOnlyTextView* output = shell->output();
    // The text has four lines: the dump, "second", an empty one and "warn". More than four blocks
    // therefore means that the dump itself was split.
    ASSERT_GT(output->document()->blockCount(), 4) << "the long line is laid out in blocks of its own";
    output->selectAll();
    output->copy();
    // Copying has to join those blocks again, or the clipboard would hold line breaks that the
    // command did not print.
    EXPECT_EQ(QApplication::clipboard()->text(), data->displayText());

    // Dragging selects and leaves the card open; a click then clears the selection and still leaves it open.
    QWidget* text = output->viewport();
    // A move carries no button of its own but has the left one held down, and a release has none
    // held. Qt takes a drag from the held buttons, so a move without them would select nothing.
    const auto mouse = [&](QEvent::Type type, QPoint at) {
        const bool down = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                          type == QEvent::MouseMove;
        QMouseEvent event(type, at, text->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(text, &event);
    };
    const auto click = [&](QPoint at) {
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
    };
    // Drops the selection left by selectAll(), so that the one found after the drag comes from the
    // drag.
    output->moveCursor(QTextCursor::Start);
    mouse(QEvent::MouseButtonPress, QPoint(14, 14));
    mouse(QEvent::MouseMove, QPoint(120, 30));
    mouse(QEvent::MouseMove, QPoint(200, 40));
    mouse(QEvent::MouseButtonRelease, QPoint(200, 40));
    EXPECT_TRUE(output->textCursor().hasSelection());
    // A click that is to close the card stays pending for a while, in case it turns out to be a
    // double click. A drag must not leave one behind.
    EXPECT_FALSE(shell->isClickPending());
    click(QPoint(60, 60));
    EXPECT_FALSE(output->textCursor().hasSelection());
    EXPECT_FALSE(shell->isClickPending());
    // A double click selects a word and keeps the card open.
    click(QPoint(60, 60));
    mouse(QEvent::MouseButtonDblClick, QPoint(60, 60));
    mouse(QEvent::MouseButtonRelease, QPoint(60, 60));
    EXPECT_TRUE(output->textCursor().hasSelection());
    EXPECT_FALSE(shell->isClickPending());
    // A single click that finds no selection closes it (away from the double click: no triple click).
    click(QPoint(300, 100));
    EXPECT_FALSE(shell->isClickPending());
    click(QPoint(300, 100));
    EXPECT_TRUE(shell->isClickPending());
    // The card closes after a delay and not within the click, so the test runs the event loop
    // until it has.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shell->isExpanded(); }, 5000));
}

TEST_F(Cards, ShellCardStreamingLeavesTheChatLayoutAlone) {
    const auto data = ShellOutputData::create(QStringLiteral("make"));
    AgentRichContentView* view = card(AgentRichContent::shellOutput(data));
    auto* shell = view->cardAs<ShellOutputView>();
    relayout(view);
    // Attached after the first layout, so that the signals of setting up the card are not counted.
    QSignalSpy layouts(view, &AgentRichContentView::contentChanged);
    // Chunks end inside a line; every third goes to standard error, which stays after all of standard output.
    const auto stream = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const QString text = QStringLiteral("line %1\nrest of ").arg(i);
            if (i % 3 == 2)
                data->appendStderr(text);
            else
                data->appendStdout(text);
            shell->flush();
            // Lets queued work run, so that a layout asked for later is counted as well.
            QApplication::processEvents();
        }
    };
    const auto expectShowsAll = [&] {
        EXPECT_EQ(shell->output()->toPlainText(), data->displayText());
        EXPECT_EQ(shell->partCount(), data->displayText().split(u'\n').size());
    };

    // Closed, the output is counted but nothing is laid out, in the card or in the chat.
    stream(0, 300);
    EXPECT_EQ(layouts.count(), 0);
    EXPECT_TRUE(shell->output()->document()->isEmpty());
    // The count goes on while the card is closed, although its document stays empty.
    EXPECT_EQ(shell->partCount(), data->displayText().split(u'\n').size());

    shell->header()->click();
    relayout(view);
    expectShowsAll();
    // The next step depends on this: a card below its full height would still grow with more
    // output and change the chat's layout.
    ASSERT_EQ(shell->output()->height(), ShellOutputView::maxOutputHeight);

    // Open at its full height, more output scrolls the card but leaves the chat's layout as it is.
    layouts.clear();
    stream(300, 420);
    EXPECT_EQ(layouts.count(), 0);
    expectShowsAll();
    // The view was at the end of the output and has to follow it as more arrives.
    EXPECT_TRUE(shell->isOutputAtBottom());
}

TEST_F(Cards, ShellCardWithoutMessageIdHasNoStopButton) {
    const auto data = ShellOutputData::create(QStringLiteral("sleep 1"));
    // Built directly, without card(), to leave out first the message id and then the service; the
    // stop button needs both.
    ShellOutputView shell(data, std::nullopt, service.get());
    // Shown first, because isVisible() is false for any child of a window that is not shown, and
    // the check would then pass for the wrong reason.
    shell.show();
    EXPECT_FALSE(shell.stopButton()->isVisible());
    ShellOutputView withoutService(data, QUuid::createUuid(), nullptr);
    withoutService.show();
    EXPECT_FALSE(withoutService.stopButton()->isVisible());
}

} // namespace
