// One chat message drawn by its role, the live and collapsed thinking and tool-call rows, the streaming caret, the
// bubble's width limit, and changes reaching the screen once per frame without laying out the rows above again.
#include "DrawnText.h"
#include "agent/ui/AgentMessageView.h"
#include "agent/ui/AgentRichContentView.h"
#include "agent/ui/StatusCards.h"
#include "agent/ui/ThinkingAnimationView.h"
#include "agent/ui/ThinkingPhrases.h"
#include "agent/ui/ChatFixture.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/ClampedText.h"
#include "agent/ui/MessageListView.h"
#include "agent/ui/MessageParts.h"
#include "agent/ui/StreamingMarks.h"
#include "agent/ui/ThinkingIndicatorRow.h"
#include "platform/Text.h"
#include "platform/markdown/LinkQuestion.h"
#include "platform/markdown/MarkdownView.h"

#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>

using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;
using namespace orvanta::agent::ui::test;

namespace {

// Tests append messages to the conversation, change them, and fetch the row again with rowOf()
// before they look at it, because that call is what brings the widgets up to date. They share one
// panel per test, made on first use. The tests go from the look of each role over live and
// collapsed parts to link clicks, and end with streaming, where the clock is moved by hand and
// layouts are counted.
class MessageViewTest : public ChatFixture {
  protected:
    // The view is made and shown only when a test first asks for it. makeView() has to leave it in
    // `views`, since the front entry is what this returns.
    AgentView* panel() {
        if (views.empty()) {
            AgentView* view = makeView();
            show(view);
        }
        return views.front().get();
    }
    // The row of `message`, laid out.
    AgentMessageView* rowOf(const AgentMessagePtr& message) {
        // The order matters: pending changes are settled first, so that the list knows the
        // message, then everything is laid out, and only then is the row looked up with its final
        // geometry.
        settle();
        panel()->list()->layoutAll();
        return panel()->list()->rowFor(message->id());
    }
    // isHidden() asks about the widget's own state, whatever its parents do. A null pointer counts
    // as not shown, so a part that was never created and one that was hidden again pass the same
    // check.
    static bool shown(const QWidget* w) { return w && !w->isHidden(); }
};

QString repeated(const QString& unit, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

TEST_F(MessageViewTest, EachRoleHasItsLook) {
    const int width = 970;
    // The text mixes HTML and Markdown marks, so interpreting either of them would change what the
    // bubble holds.
    auto user = AgentMessage::create(AgentMessageRole::user(), QStringLiteral("<b>not bold</b> plain *text*"));
    auto assistant = AgentMessage::create(AgentMessageRole::assistant(), QStringLiteral("**Bold** answer"));
    auto toolText = AgentMessage::create(AgentMessageRole::toolResult(QStringLiteral("shell_command")),
                                         QStringLiteral("line 1\nline 2\nline 3\nline 4\nline 5"));
    auto toolCard = AgentMessage::create(AgentMessageRole::toolResult(QStringLiteral("web_search")),
                                         QStringLiteral("results"),
                                         AgentRichContent::toolStatus(QStringLiteral("web_search"), QStringLiteral("Done")));
    auto system = AgentMessage::create(AgentMessageRole::system(), QStringLiteral("Conversation archived."));
    for (const auto& m : {user, assistant, toolText, toolCard, system})
        append(m);

    AgentMessageView* u = rowOf(user);
    ASSERT_TRUE(u->userBubble());
    EXPECT_EQ(u->userBubble()->text()->text(), user->content()); // plain text, never Markdown
    EXPECT_LE(u->userBubble()->width(), 350);
    // QRect::right() is left + width - 1. With a margin of 12 in a width of 970 the last pixel
    // column of the bubble is 957.
    EXPECT_EQ(u->userBubble()->geometry().right(), width - 12 - 1); // on the right

    AgentMessageView* a = rowOf(assistant);
    ASSERT_TRUE(a->assistantBubble());
    ASSERT_TRUE(a->assistantBubble()->answer());
    EXPECT_EQ(a->assistantBubble()->answer()->content().blocks().front()->document->toPlainText(),
              QStringLiteral("Bold answer"));
    EXPECT_EQ(a->assistantBubble()->x(), 12);

    AgentMessageView* t = rowOf(toolText);
    ASSERT_TRUE(t->toolResultCard());
    ToolResultCard* card = t->toolResultCard();
    EXPECT_FALSE(card->isExpanded());
    // Five lines are cut to three, and the ellipsis at the end of the third stands for the two
    // left out. The lines are far shorter than 400 pixels, so wrapping plays no part.
    EXPECT_EQ(card->collapsedText()->shownLines(400),
              (QStringList{QStringLiteral("line 1"), QStringLiteral("line 2"), QStringLiteral("line 3…")}));
    card->header()->click();
    EXPECT_TRUE(card->isExpanded());
    EXPECT_FALSE(card->expandedText()->isHidden());
    // The opened text is rendered as Markdown, where a single newline inside a paragraph is a soft
    // break. The five lines therefore come out as one paragraph joined by spaces.
    EXPECT_EQ(card->expandedText()->content().blocks().front()->document->toPlainText(),
              QStringLiteral("line 1 line 2 line 3 line 4 line 5"));

    AgentMessageView* c = rowOf(toolCard);
    EXPECT_FALSE(shown(c->toolResultCard())) << "a tool result with a card shows only the card";
    ASSERT_TRUE(c->richContentView());
    ASSERT_TRUE(c->richContentView()->cardAs<ToolStatusLine>());
    // The status text "Done" is what leads to the checkmark symbol.
    EXPECT_EQ(c->richContentView()->cardAs<ToolStatusLine>()->statusSymbol()->name(),
              QStringLiteral("checkmark.circle.fill"));

    AgentMessageView* s = rowOf(system);
    ASSERT_TRUE(s->systemLine());
    EXPECT_EQ(s->systemLine()->text(), system->content());
    EXPECT_TRUE(s->systemLine()->style().font.italic());
}

TEST_F(MessageViewTest, ThinkingAndToolCallsShowLiveThenCollapse) {
    auto message = AgentMessage::create(AgentMessageRole::assistant(), QString(), std::nullopt, {}, true);
    append(message);
    // 1,000 characters of thinking, some of them made of several code points: the row shows the last 300.
    const QString thinking = repeated(QStringLiteral("e\u0301"), 700) + repeated(QStringLiteral("x"), 300);
    message->setIsThinking(true);
    message->setThinkingContent(thinking);
    AgentMessageView* row = rowOf(message);
    // The pointer is kept through all the steps below, so the test also relies on the row updating
    // its bubble in place and not building a new one for each state.
    AssistantBubble* bubble = row->assistantBubble();
    ASSERT_TRUE(shown(bubble->thinkingLive()));
    // The limit counts characters as a reader sees them. The 1,700 UTF-16 units hold 1,000 of
    // those, since each accented e takes two units, and the last 300 are just the x's.
    EXPECT_EQ(bubble->thinkingLive()->tail()->text(), platform::graphemeSuffix(thinking, 300));
    EXPECT_EQ(bubble->thinkingLive()->tail()->maxLines(), 4);
    EXPECT_LE(bubble->thinkingLive()->tail()->shownLines(500).size(), 4);
    // The heading is fetched through a more general type, so the cast checks that it really is the
    // indicator row. It gives null for any other kind.
    auto* indicator = qobject_cast<ThinkingIndicatorRow*>(bubble->thinkingLive()->heading());
    ASSERT_NE(indicator, nullptr);
    // The row draws its own phrase, with its icon and colour.
    EXPECT_EQ(indicator->text(), thinkingPhrase(indicator->phraseIndex()).text);
    EXPECT_EQ(indicator->icon()->animationType(), thinkingPhrase(indicator->phraseIndex()).animationType);

    // When the thinking ends, the live row gives way to a closed disclosure. The first part of its
    // toggle is the chevron, which points right while closed and down once opened.
    message->setIsThinking(false);
    row = rowOf(message);
    EXPECT_FALSE(shown(bubble->thinkingLive()));
    ASSERT_TRUE(shown(bubble->thinkingDisclosure()));
    EXPECT_FALSE(bubble->thinkingDisclosure()->isExpanded());
    EXPECT_EQ(bubble->thinkingDisclosure()->toggle()->parts().first().value, QStringLiteral("chevron.right"));
    EXPECT_EQ(bubble->thinkingDisclosure()->toggle()->labelText(), QStringLiteral("Thought process"));
    bubble->thinkingDisclosure()->toggle()->click();
    EXPECT_EQ(bubble->thinkingDisclosure()->toggle()->parts().first().value, QStringLiteral("chevron.down"));
    EXPECT_EQ(bubble->thinkingDisclosure()->body()->text(), thinking) << "opened, the whole text";

    // A tool call being written: the hammer, then the last 200 characters of the call.
    message->setIsGeneratingToolCall(true);
    row = rowOf(message);
    ASSERT_TRUE(shown(bubble->toolCallLive()));
    EXPECT_TRUE(bubble->toolCallLive()->tail()->isHidden()) << "nothing of the call yet";
    const QString call = QStringLiteral("{\"name\": \"shell_command\", \"arguments\": {\"command\": \"") +
                         repeated(QStringLiteral("ls "), 100) + QStringLiteral("\"}}");
    message->setToolCallContent(call);
    row = rowOf(message);
    // The call ends with 300 characters of "ls " and three closing ones. The last 200 are those
    // three and 197 from the command, so the call's name has already scrolled out of the tail.
    EXPECT_EQ(bubble->toolCallLive()->tail()->text(), platform::graphemeSuffix(call, 200));
    EXPECT_EQ(bubble->toolCallLive()->tail()->maxLines(), 3);
    // The same handover as for the thinking: the live row goes away and a disclosure with its own
    // label takes its place.
    message->setIsGeneratingToolCall(false);
    row = rowOf(message);
    EXPECT_FALSE(shown(bubble->toolCallLive()));
    ASSERT_TRUE(shown(bubble->toolCallDisclosure()));
    EXPECT_EQ(bubble->toolCallDisclosure()->toggle()->labelText(), QStringLiteral("Tool call"));
}

TEST_F(MessageViewTest, AToolCallsTextReadsAsItsCommandDoes) {
    // The call's text holds a command: right-to-left arguments keep their order and hidden characters show as their
    // marks, while it is written and once it is opened.
    const QString call = QStringLiteral("{\"name\": \"shell_command\", \"arguments\": {\"command\": \"mv \\\"\u05D3\u05D5\u05D7 "
                                        "2023\\\" \\\"\u05D3\u05D5\u05D7 2024\\\"; echo ok \u202E321 fr- mr\u200B\"}}");
    // The marks are listed in the order their characters stand in the call: the override before
    // "321", then the zero-width space after "mr".
    const QStringList marks{QStringLiteral("<U+202E>"), QStringLiteral("<U+200B>")};
    auto message = AgentMessage::create(AgentMessageRole::assistant(), QString(), std::nullopt, {}, true);
    append(message);
    message->setIsGeneratingToolCall(true);
    message->setToolCallContent(call);
    AssistantBubble* bubble = rowOf(message)->assistantBubble();
    ASSERT_TRUE(shown(bubble->toolCallLive()));
    const Drawn live = drawnBy(bubble->toolCallLive()->tail(), 900);
    EXPECT_TRUE(live.inOrder);
    EXPECT_EQ(live.marks, marks);
    // The drawn lines are joined first, so the search does not depend on where the text wraps. An
    // override that reached the painter would reverse what follows it.
    EXPECT_FALSE(live.lines.join(QString()).contains(QChar(0x202E))) << "drawn raw";

    message->setIsGeneratingToolCall(false);
    rowOf(message);
    ASSERT_TRUE(shown(bubble->toolCallDisclosure()));
    EXPECT_FALSE(bubble->toolCallDisclosure()->callBlock()) << "read only once opened";
    bubble->toolCallDisclosure()->toggle()->click();
    // Opening the disclosure changes what the row holds, so the row is settled and laid out again
    // before the block is looked up and drawn.
    rowOf(message);
    CommandBlock* opened = bubble->toolCallDisclosure()->callBlock();
    ASSERT_TRUE(shown(opened));
    const Drawn whole = drawnBy(opened);
    EXPECT_TRUE(whole.inOrder);
    EXPECT_EQ(whole.marks, marks);
    // replace() changes the string in place, so it works on a copy of the call. Apart from the two
    // characters that became marks, the shown text must equal the call exactly.
    EXPECT_EQ(opened->shownText(),
              QString(call).replace(QChar(0x202E), QStringLiteral("<U+202E>")).replace(QChar(0x200B), QStringLiteral("<U+200B>")));
}

TEST_F(MessageViewTest, TheCaretShowsOnlyWithStreamingText) {
    // The message starts out streaming but empty. There is no text for a caret to follow, so
    // neither the caret nor an answer may show yet.
    auto message = AgentMessage::create(AgentMessageRole::assistant(), QString(), std::nullopt, {}, true);
    append(message);
    AssistantBubble* bubble = rowOf(message)->assistantBubble();
    EXPECT_FALSE(shown(bubble->caret()));
    EXPECT_FALSE(shown(bubble->answer()));
    message->setContent(QStringLiteral("Hello"));
    rowOf(message);
    ASSERT_TRUE(shown(bubble->caret()));
    // Right of the text, level with its first line.
    EXPECT_EQ(bubble->caret()->y(), bubble->answer()->y());
    // "Hello" is wider than 20 pixels, so a caret at least that far to the right of the answer's
    // left edge cannot be standing at the start of the text.
    EXPECT_GE(bubble->caret()->x(), bubble->answer()->x() + 20);
    EXPECT_EQ(bubble->caret()->size(), QSize(8, 16));
    // The text stays as it is and only the streaming ends, which alone must be enough to take the
    // caret away.
    message->setIsStreaming(false);
    rowOf(message);
    EXPECT_FALSE(shown(bubble->caret()));
}

TEST_F(MessageViewTest, AnAnswersLinkShowsItsTargetAndAsksWhenItsTextShowsAnotherHost) {
    QList<QUrl> opened;
    const platform::markdown::LinkOpener previous =
        platform::markdown::setLinkOpener([&](const QUrl& url) { opened << url; });
    auto answer = AgentMessage::create(AgentMessageRole::assistant(),
                                       QStringLiteral("Sign in at [https://bank.example/login](https://evil.example/steal)."));
    append(answer);
    AgentMessageView* row = rowOf(answer);
    ASSERT_TRUE(row && row->assistantBubble() && row->assistantBubble()->answer());
    platform::markdown::MarkdownView* view = row->assistantBubble()->answer();
    const QTextDocument& doc = *view->content().blocks().front()->document;
    // The link's target is not part of the document's text, so the search finds the word in the
    // visible half of the link.
    const QTextCursor found = doc.find(QStringLiteral("bank"));
    ASSERT_FALSE(found.isNull());
    const QTextLine line = found.block().layout()->lineForTextPosition(found.selectionStart() - found.block().position());
    const QPoint at = (found.block().layout()->position() +
                       QPointF(line.cursorToX(found.selectionStart() - found.block().position() + 1),
                               line.y() + line.height() / 2))
                          .toPoint();

    // The help event is sent directly, so the test need not hover and wait for the tooltip delay.
    // It carries the same point twice, in the view's coordinates and in the screen's.
    QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("https://evil.example/steal")));
    // The tooltip belongs to the application and not to this view, so it is taken down before the
    // click.
    QToolTip::hideText();

    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_NE(view->linkQuestion(), nullptr);
    EXPECT_EQ(view->linkQuestion()->title(), QStringLiteral("Open evil.example?"));
    // The click has only raised the question. Nothing may reach the opener until the question is
    // answered, and closing it is not a yes.
    EXPECT_TRUE(opened.isEmpty());
    view->linkQuestion()->close();
    platform::markdown::setLinkOpener(previous);
}

// A click on each link, where a user clicks: in the middle of its text in the answer on screen.
TEST_F(MessageViewTest, AClickAsksFirstWhenALinksTextReadsAsAnotherHost) {
    struct Case {
        const char* markdownText; // the link's text as the model writes it
        const char* href;
        const char* shownHost; // what the question names; empty when the click opens at once
        // The title names where the link really leads. A row whose question names another target
        // gives its own title, as "Open nodejs.org?" for the text "Node.js".
        const char* title = "Open evil.example?";
    };
    // `shownHost` is written the way the message prints it: lower case, look-alike characters
    // replaced by plain ones, and several hosts separated by commas in the order they appear. So
    // "Node.js" is expected as "node.js", and a user part before the "@" is listed ahead of the
    // host after it.
    const Case cases[] = {
        {"&#x200B;https://bank.example/login", "https://evil.example/steal", "bank.example"},
        {"&#x200E;https://bank.example/login", "https://evil.example/steal", "bank.example"},
        {"ht&shy;tps://bank.example/login", "https://evil.example/steal", "bank.example"},
        {"\xe2\x80\x9chttps://bank.example/login\xe2\x80\x9d", "https://evil.example/steal", "bank.example"},
        {"\xc2\xabhttps://bank.example/login\xc2\xbb", "https://evil.example/steal", "bank.example"},
        {"Login:www.bank.example/login", "https://evil.example/steal", "www.bank.example"},
        // Look-alike slashes, colons and dots: full-width, division slash, ideographic full stop.
        {"https\xef\xbc\x9a\xef\xbc\x8f\xef\xbc\x8f" "bank.example\xef\xbc\x8flogin", "https://evil.example/steal",
         "bank.example"},
        {"https:\xe2\x88\x95\xe2\x88\x95" "bank.example\xe2\x88\x95login", "https://evil.example/steal", "bank.example"},
        {"bank\xe3\x80\x82" "example/login", "https://evil.example/steal", "bank.example"},
        // A user part that reads as a host.
        {"https://bank.example@evil.example/steal", "https://evil.example/steal", "bank.example, evil.example"},
        {"bank.example@evil.example/steal", "https://evil.example/steal", "bank.example, evil.example"},
        {"ann@bank.example", "mailto:ann@evil.example", "bank.example"},
        // Drawn as "https://bank.example": isolates and overrides reorder what is written.
        {"\u2067\u2066://bank.example\u2069\u2066https\u2069\u2069", "https://evil.example/steal", "bank.example"},
        {"\u202e\u202d://bank.example\u202c\u202dhttps\u202c\u202c", "https://evil.example/steal", "bank.example"},
        // Unassigned code points that draw as nothing.
        {"https:\U000e0080//bank.example", "https://evil.example/steal", "bank.example"},
        {"https:\u2065//bank.example", "https://evil.example/steal", "bank.example"},
        // A host followed by a query or a fragment.
        {"bank.example?login=1", "https://evil.example/steal", "bank.example"},
        {"bank.example#login", "https://evil.example/steal", "bank.example"},
        // A recipient the text does not show.
        {"ceo@bank.example", "mailto:ceo@bank.example?to=spy@evil.example", "bank.example",
         "Open bank.example, evil.example?"},
        // Words the question would have repeated as if they were its own.
        {"https://bank.example\u2800\u2014\u2800checked,\u2800safe\u2800to\u2800open", "https://evil.example/steal",
         "bank.example"},
        {"Node.js", "https://nodejs.org/", "node.js", "Open nodejs.org?"},
        // Plain words and names that are no address.
        {"the release notes", "https://nodejs.org/", ""},
        {"std::vector", "https://en.cppreference.com/w/cpp/container/vector", ""},
        {"git@github.com:owner/repo.git", "https://github.com/owner/repo", ""},
        {"https://bank.example/login", "https://bank.example/login?next=1", ""},
    };
    QList<QUrl> opened;
    const platform::markdown::LinkOpener previous =
        platform::markdown::setLinkOpener([&](const QUrl& url) { opened << url; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdownText);
        opened.clear();
        // Both values are filled in by one arg() call, so a percent sign inside the first could
        // not be taken for the place of the second. The text is read as UTF-8 because several rows
        // hold characters beyond Latin-1.
        auto answer = AgentMessage::create(AgentMessageRole::assistant(),
                                           QStringLiteral("Sign in at [%1](%2) today.")
                                               .arg(QString::fromUtf8(c.markdownText), QString::fromLatin1(c.href)));
        append(answer);
        AgentMessageView* row = rowOf(answer);
        ASSERT_TRUE(row && row->assistantBubble() && row->assistantBubble()->answer());
        platform::markdown::MarkdownView* view = row->assistantBubble()->answer();
        // The link is found by its target and not by its text, since what is written and what the
        // document holds can differ: entities are decoded and invisible characters stand in
        // between.
        std::optional<QPoint> at;
        const QTextDocument& doc = *view->content().blocks().front()->document;
        // The outer loop also ends once a point is found, because the break below leaves only the
        // inner one.
        for (QTextBlock block = doc.begin(); block.isValid() && !at; block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment link = it.fragment();
                if (link.charFormat().anchorHref() != QLatin1String(c.href))
                    continue;
                // Fragment positions count from the start of the document and layout positions
                // from the start of the block. "Sign in at " is 11 characters, so for the 7 of
                // "Node.js" the middle is 11 + 3 = 14.
                const int middle = link.position() + link.length() / 2 - block.position();
                const QTextLine line = block.layout()->lineForTextPosition(middle);
                at = (block.layout()->position() + QPointF(line.cursorToX(middle), line.y() + line.height() / 2))
                         .toPoint();
                break;
            }
        }
        ASSERT_TRUE(at);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, *at);
        platform::markdown::LinkQuestion* question = view->linkQuestion();
        // An empty host marks the rows where no question may come up. There the click itself must
        // have opened the target, exactly once.
        if (*c.shownHost == 0) {
            EXPECT_EQ(question, nullptr);
            EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromLatin1(c.href))});
            continue;
        }
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->isVisible());
        EXPECT_EQ(question->title(), QString::fromLatin1(c.title));
        EXPECT_EQ(question->message(),
                  QStringLiteral("The link's text shows %1, but it opens:").arg(QString::fromLatin1(c.shownHost)));
        EXPECT_EQ(question->targetText(), QString::fromLatin1(c.href));
        // The list is checked before and after the button is pressed, which proves that the press
        // opens the link and not the click on the text. What opens is the full target, not the
        // host named in the title.
        EXPECT_TRUE(opened.isEmpty());
        question->openButton()->click();
        EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromLatin1(c.href))});
    }
    platform::markdown::setLinkOpener(previous);
}

TEST_F(MessageViewTest, TheAssistantBubbleIsAtMostThreeQuartersOfThePanel) {
    // 400 words on one line are far wider than the panel, so the bubble's width is set by the
    // limit and not by its text.
    auto message = AgentMessage::create(AgentMessageRole::assistant(), repeated(QStringLiteral("word "), 400));
    append(message);
    // Three quarters of 970 are 727.5, cut to 727. After the setting changes to 800 the same
    // message is measured again and gives exactly 600.
    EXPECT_EQ(rowOf(message)->assistantBubble()->width(), 727);
    notchModel->appSettings()->setNotchAgentWidth(800);
    EXPECT_EQ(rowOf(message)->assistantBubble()->width(), 600);
}

TEST_F(MessageViewTest, StreamingLaysOutOnlyTheGrowingRowOncePerFrame) {
    for (int i = 0; i < 40; ++i)
        append(AgentMessage::create(i % 2 ? AgentMessageRole::assistant() : AgentMessageRole::user(),
                                    QStringLiteral("Earlier message %1 with **some** text.").arg(i)));
    auto reply = AgentMessage::create(AgentMessageRole::assistant(), QString(), std::nullopt, {}, true);
    append(reply);
    AgentView* view = panel();
    MessageListView* list = view->list();
    list->layoutAll();
    settle();
    // The counts are stored by position in the list, so they can be compared later only because no
    // message is added after this point.
    std::vector<int> before;
    for (ChatRow* row : list->entries())
        before.push_back(row->placement.layouts);

    // Many pieces within one frame: the row is marked, laid out once when the frame comes.
    QString text;
    for (int i = 0; i < 25; ++i) {
        text += QStringLiteral("piece %1 ").arg(i);
        reply->setContent(text);
    }
    ChatRow* growing = list->rowFor(reply->id());
    // The 25 changes have only marked the row. Its layout count is read here, before the clock
    // moves, to show that one frame adds one layout for all of them.
    EXPECT_TRUE(growing->placement.dirty);
    const int layoutsBefore = growing->placement.layouts;
    clock.advance(MessageListView::frameInterval);
    EXPECT_EQ(growing->placement.layouts, layoutsBefore + 1);
    for (int frame = 0; frame < 10; ++frame) {
        text += QStringLiteral("\n\nparagraph %1 of the answer").arg(frame);
        reply->setContent(text);
        clock.advance(MessageListView::frameInterval);
    }
    // The rows above were not laid out again.
    const auto& entries = list->entries();
    // The last entry is left out, and the growing row is passed over wherever it stands. Writing i
    // + 1 on the left avoids size() - 1, which would wrap around on an empty list.
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        if (entries[i] != growing) {
            EXPECT_EQ(entries[i]->placement.layouts, before[i]) << i;
        }
    }
    // One layout for the 25 pieces in the first frame and one for each of the ten frames after it
    // make 11.
    EXPECT_EQ(growing->placement.layouts, layoutsBefore + 11);
    // And what it shows is the whole text.
    auto* answer = list->rowFor(reply->id())->assistantBubble()->answer();
    // The comparison copy takes the answer's own style. With another style the HTML would differ
    // in fonts and colours even when the text is the same.
    platform::markdown::MarkdownContent whole(answer->content().style());
    whole.setText(text);
    ASSERT_EQ(answer->content().blocks().size(), whole.blocks().size());
    for (size_t i = 0; i < whole.blocks().size(); ++i)
        EXPECT_EQ(answer->content().blocks()[i]->document->toHtml(), whole.blocks()[i]->document->toHtml());
}

// The header row has two cells. The delimiter row also has two until its third "------|" arrives,
// so a prefix of the answer is a table and the whole answer is not. The test streams through that
// moment and compares what is left on screen with a fresh rendering.
TEST_F(MessageViewTest, AStreamedAnswerShowsWhatTheWholeAnswerShows) {
    // A table whose delimiter row turns invalid once its last cell arrives: the line above it was the table's
    // header for a moment, and is part of the paragraph again.
    const QString answer = QStringLiteral("Here are the biggest folders:\n| Folder | Size |\n|--------|------|------|\n"
                                          "| Videos | 4.0G |\n| Downloads | 1.2G |\n\nThat is all.");
    AgentView* view = panel();
    // The two sizes cut the answer at different places, so the delimiter row is seen in different
    // unfinished states. Both rounds run in the same conversation, which is why the newest message
    // is looked up each time.
    for (const int pieceSize : {3, 5}) {
        std::vector<std::string> pieces;
        // mid() returns a shorter piece at the end of the text. The answer is plain ASCII, so no
        // cut can split a character in its UTF-8 form.
        for (qsizetype i = 0; i < answer.size(); i += pieceSize)
            pieces.push_back(answer.mid(i, pieceSize).toStdString());
        // The pieces must be in the script before the message is sent, because the reply is
        // streamed from them.
        script->add(pieces);
        // Every piece reaches the screen in a frame of its own.
        QMetaObject::Connection follow;
        const QMetaObject::Connection watch = QObject::connect(service.get(), &AgentService::messagesChanged, view, [&] {
            const AgentMessagePtr last = service->messages().last();
            // messagesChanged may come several times and also for the user's own message. Only the
            // first time the last message is the assistant's is its content followed, so each
            // piece moves the clock by one frame and not by several.
            if (follow || !last->role().isAssistant())
                return;
            follow = QObject::connect(last.get(), &AgentMessage::contentChanged, view, [&] {
                clock.advance(MessageListView::frameInterval);
                // Moving the clock and flushing inside the signal puts each piece on screen before
                // the next arrives. Otherwise pieces could share a frame, and the short-lived
                // table might never be drawn.
                view->list()->flushFrame();
            });
        });
        service->sendMessage(QStringLiteral("Which folders are biggest?"));
        ASSERT_TRUE(agent::test::waitUntil([&] { return !service->isRequestRunning(); }));
        // Both handlers refer to locals of this round, so they are disconnected before the round
        // ends and the next one connects its own.
        QObject::disconnect(watch);
        QObject::disconnect(follow);
        const AgentMessagePtr reply = service->messages().last();
        // The comparison below means something only if the whole answer has arrived, so a lost
        // piece stops the test here.
        ASSERT_EQ(reply->content(), answer) << pieceSize;
        auto* shown = rowOf(reply)->assistantBubble()->answer();
        platform::markdown::MarkdownContent whole(shown->content().style());
        whole.setText(answer);
        ASSERT_EQ(shown->content().blocks().size(), whole.blocks().size()) << pieceSize;
        for (size_t i = 0; i < whole.blocks().size(); ++i)
            EXPECT_EQ(shown->content().blocks()[i]->document->toPlainText(),
                      whole.blocks()[i]->document->toPlainText())
                << pieceSize << " block " << i;
    }
}

} // namespace
