// Every card state drawn over the chat's background; the pictures are kept when ORVANTA_UI_SNAPSHOTS names a folder.
#include "CardFixture.h"
#include "agent/AgentText.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/ClampedText.h"
#include "agent/ui/ReadOnlyTextView.h"
#include "agent/ui/ShellOutputView.h"
#include "agent/ui/ThinkingAnimationView.h"
#include "agent/ui/ThinkingIndicatorRow.h"
#include "agent/ui/WebResultCardView.h"
#include "platform/Fonts.h"

#include <QBoxLayout>
#include <QLabel>

using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;

namespace {

// What a picture of a card shows: the texts and symbols of its visible parts, each counted only when something
// light is drawn where it stands (text and symbols, even the dimmest, are lighter than the cards' dark grounds).
struct Shown {
    QStringList texts;
    QStringList symbols;
};

// Counts the pixels inside `rect` whose brightest channel is above 70 and asks for at least four.
// `rect` is in the widget's logical units, not in the picture's pixels.
bool drawnAt(const QImage& picture, QRect rect) {
    // On a picture with a ratio of 2, a rect at (10, 5) sized 20 by 8 becomes pixels from (20,
    // 10), 40 by 16. The clip to the picture keeps pixelColor in range, and a rect wholly outside
    // it leaves nothing to loop over, so the answer is false.
    const double scale = picture.devicePixelRatio();
    const QRect pixels = QRect(rect.topLeft() * scale, rect.size() * scale) & picture.rect();
    int bright = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // The strongest channel decides, not the average, so a saturated colour counts too:
            // (200, 0, 0) adds one, (70, 70, 70) adds nothing.
            bright += std::max({c.red(), c.green(), c.blue()}) > 70;
        }
    return bright >= 4;
}

// `picture` must be a grab of `card` itself, because widget positions are mapped into the card's
// coordinates and looked up there.
Shown shownBy(QWidget* card, const QImage& picture) {
    Shown shown;
    for (QWidget* w : card->findChildren<QWidget*>()) {
        // Visibility is judged relative to the card, so a part hidden inside a collapsed section
        // is skipped whatever the state of the window around the card.
        if (!w->isVisibleTo(card))
            continue;
        // The first cast that fits supplies the text. A widget of none of these kinds keeps it
        // empty and can add only symbols.
        QString text;
        if (auto* elided = qobject_cast<ElidedText*>(w))
            text = elided->shownText();
        else if (auto* clamped = qobject_cast<ClampedText*>(w))
            text = clamped->text();
        else if (auto* chip = qobject_cast<ChipButton*>(w))
            text = chip->labelText();
        else if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* block = qobject_cast<ReadOnlyTextView*>(w))
            text = block->shownText();
        // One answer covers the widget's whole rectangle, so a chip's label and its symbols are
        // counted or dropped together.
        const bool drawn = drawnAt(picture, QRect(w->mapTo(card, QPoint()), w->size()));
        if (!text.isEmpty() && drawn)
            shown.texts << text;
        if (auto* symbol = qobject_cast<SymbolView*>(w); symbol && drawn)
            shown.symbols << symbol->name();
        // A chip's symbols are read from its list of parts, since the SymbolView cast above does
        // not reach them.
        if (auto* chip = qobject_cast<ChipButton*>(w); chip && drawn)
            for (const ChipPart& part : chip->parts())
                if (part.kind == ChipPart::Kind::symbol)
                    shown.symbols << part.value;
    }
    return shown;
}

// shot() does the whole round for a card that needs no input: build, settle, check, snapshot. A
// card that must be clicked first is built with card() and handed to expectShows() afterwards.
class CardGallery : public orvanta::agent::ui::test::CardFixture {
  protected:
    // The card shows every text and symbol it must, and none of those it must not.
    void expectShows(QWidget* widget, const QString& name, const QStringList& texts, const QStringList& symbols = {},
                     const QStringList& absent = {}) {
        SCOPED_TRACE(name.toStdString());
        const Shown shown = shownBy(widget, grab(widget));
        // The match is on whole entries, not on substrings: "Run" is not satisfied by "Run this
        // command?", and a multi-line text must agree to the last newline.
        for (const QString& text : texts)
            EXPECT_TRUE(shown.texts.contains(text)) << text.toStdString() << " not in "
                                                    << shown.texts.join(QStringLiteral(" | ")).toStdString();
        for (const QString& symbol : symbols)
            EXPECT_TRUE(shown.symbols.contains(symbol)) << symbol.toStdString();
        // Names in `absent` are looked for among both texts and symbols, so one list can rule out
        // either.
        for (const QString& text : absent)
            EXPECT_FALSE(shown.texts.contains(text) || shown.symbols.contains(text)) << text.toStdString();
        // The checks above are EXPECTs, which do not end the function, so the snapshot is taken
        // for a failing card as well.
        snapshot(widget, name);
    }
    AgentRichContentView* shot(const AgentRichContent& content, const QString& name, const QStringList& texts,
                               const QStringList& symbols = {}, const QStringList& absent = {}, int width = 520) {
        // The returned view belongs to its host widget, which the fixture keeps in `hosts`;
        // callers must not delete it.
        AgentRichContentView* view = card(content, QUuid::createUuid(), width);
        relayout(view);
        expectShows(view, name, texts, symbols, absent);
        return view;
    }
};

TEST_F(CardGallery, Cards) {
    // The service's pending flag decides how an unanswered confirmation looks: Allow and Deny
    // while it is true, Stopped while it is false. It has to be set before the card is built.
    AgentServiceProbe::setPendingUserResponse(*service, true);
    const auto pending = AgentConfirmation::create(QStringLiteral("Run this command?"),
                                                   QStringLiteral("ls -la ~/Projects | grep orvanta"));
    shot(AgentRichContent::confirmation(pending), "confirmation-pending",
         {"Run this command?", "ls -la ~/Projects | grep orvanta", "Allow", "Deny"},
         {"exclamationmark.shield", "checkmark.circle.fill", "xmark.circle.fill"}, {"Accepted", "Rejected", "Stopped"});
    // With the flag off, the two answered cards below show their own outcome, and the unanswered
    // "make clean" card further down shows Stopped.
    AgentServiceProbe::setPendingUserResponse(*service, false);
    // Eight copies make a command far wider than the card. The tail adds an escape sequence and a
    // right-to-left override, which must appear in the visible form that visibleControls gives
    // them.
    QString longCommand = QStringLiteral("for f in $(find . -name '*.log'); do gzip -9 \"$f\"; done; ");
    longCommand = longCommand.repeated(8) + QStringLiteral("printf 'done\\n'\x1b[0m\u202E");
    const auto accepted = AgentConfirmation::create(QStringLiteral("Run this command?"), longCommand);
    accepted->setIsResponded(true);
    accepted->setWasAccepted(true);
    shot(AgentRichContent::confirmation(accepted), "confirmation-accepted-long",
         {"Run this command?", text::visibleControls(longCommand), "Accepted"}, {"checkmark.shield.fill"},
         {"Allow", "Deny"});
    // The carriage return at the end of the command must be shown as ^M, not dropped.
    const auto rejected = AgentConfirmation::create(QStringLiteral("Type into the terminal?"),
                                                    QStringLiteral("rm -rf build\r"));
    // Only the responded flag is set. An answer without setWasAccepted(true) reads as Rejected.
    rejected->setIsResponded(true);
    shot(AgentRichContent::confirmation(rejected), "confirmation-rejected",
         {"Type into the terminal?", "rm -rf build^M", "Rejected"}, {"xmark.shield.fill"}, {"Allow"});
    shot(AgentRichContent::confirmation(AgentConfirmation::create(QStringLiteral("Run this command?"),
                                                                  QStringLiteral("make clean"))),
         "confirmation-stopped", {"Run this command?", "make clean", "Stopped"}, {"stop.circle"}, {"Allow", "Deny"});
    // Right-to-left letters surround the two numbers, and the text must keep its stored order.
    // Each newline gets a visible return mark before it, and the final one leaves just the mark,
    // with no empty line after it.
    const auto typed = AgentConfirmation::create(QStringLiteral("Send this to the attached terminal?\n\"Terminal 1 (Pane 2)\""),
                                                 QStringLiteral("kill -9 \u05D0 111 222 \u05D1\ncd /tmp\n"));
    typed->setSubject(QStringLiteral("Terminal 1 (Pane 2)"));
    typed->setIsTypedCommand(true);
    // The next two cards are unanswered and need the flag on again; the second one checks for
    // Allow and Deny.
    AgentServiceProbe::setPendingUserResponse(*service, true);
    shot(AgentRichContent::confirmation(typed), "confirmation-terminal-write",
         {"Send this to the attached terminal?\n\"Terminal 1 (Pane 2)\"",
          "kill -9 \u05D0 111 222 \u05D1\u23CE\ncd /tmp\u23CE"});
    // Drawn raw, the override would reverse the end of the name, so "txt.sh" would read as
    // "hs.txt" and the script would look like a text file. The title and the command must both
    // spell it out as <U+202E>.
    const auto writeFile = AgentConfirmation::create(QStringLiteral("Create this file?\n\"/home/ann/notes\u202Etxt.sh\""),
                                                     QStringLiteral("write_file \"/home/ann/notes\u202Etxt.sh\""),
                                                     QStringLiteral("# Notes\n\n- buy milk\n- call Bob\n"));
    writeFile->setSubject(QStringLiteral("/home/ann/notes\u202Etxt.sh"));
    // The size line counts the content: 8 + 1 + 11 + 11 = 31 bytes. The blank line counts as one
    // of the four lines, and the trailing newline does not start a fifth.
    shot(AgentRichContent::confirmation(writeFile), "confirmation-write-file",
         {"Create this file?\n\"/home/ann/notes<U+202E>txt.sh\"", "write_file \"/home/ann/notes<U+202E>txt.sh\"",
          "# Notes\n\n- buy milk\n- call Bob\n", "4 lines, 31 bytes", "Allow", "Deny"});
    AgentServiceProbe::setPendingUserResponse(*service, false);

    const auto question =
        AgentQuestion::create(QStringLiteral("Which build type should I use?"),
                              QStringList{QStringLiteral("Debug"), QStringLiteral("Release with debug info")}, false);
    shot(AgentRichContent::question(question), "question-open",
         {"Which build type should I use?", "Debug", "Release with debug info"});
    // The same question object is marked as answered and put in a new card. The options must stay
    // readable after the answer.
    question->setIsResponded(true);
    shot(AgentRichContent::question(question), "question-answered",
         {"Which build type should I use?", "Debug", "Release with debug info"});
    shot(AgentRichContent::optionCards(
             {AgentOptionCard{{}, "Clean build", "Remove the build folder and build everything again", "🧹", "Run"},
              AgentOptionCard{{}, "Incremental", "Build only what changed", {}, "Run"}}),
         "option-cards",
         {"Clean build", "Remove the build folder and build everything again", "Incremental", "Build only what changed",
          "Run"});
    // The photo has no size, so no size text is expected for it. The kinds come in mixed case,
    // "PDF" beside "jpeg", and still have to lead to the right symbols.
    shot(AgentRichContent::fileList({AgentFileItem{{}, "report.pdf", "/home/ann/Documents/2024/report.pdf",
                                                   "2.0 MB", {}, "PDF"},
                                     AgentFileItem{{}, "photo.jpeg", "/home/ann/Pictures/photo.jpeg", {}, {}, "jpeg"},
                                     AgentFileItem{{}, "main.py", "/home/ann/src/main.py", "834 bytes", {}, "py"}}),
         "file-list", {"report.pdf", "photo.jpeg", "main.py", "2.0 MB", "834 bytes"},
         {"doc.richtext", "photo"});
    // The second result has a script address and no description. Collapsed, both results show just
    // their titles.
    const QList<AgentWebResult> results{
        {{}, "Qt 6 documentation", "https://doc.qt.io/qt-6/", "Qt is a cross-platform application framework."},
        {{}, "A script link", "javascript:alert(1)", ""}};
    shot(AgentRichContent::webResults(results), "web-collapsed", {"Qt 6 documentation", "A script link"});
    AgentRichContentView* web = card(AgentRichContent::webResults(results), QUuid::createUuid(), 520);
    // The clicks open the results and must come before relayout(), since the opened cards need
    // more height.
    for (WebResultCardView* w : web->card()->findChildren<WebResultCardView*>())
        w->click();
    relayout(web);
    expectShows(web, "web-expanded",
                {"Qt 6 documentation", "Qt is a cross-platform application framework.", "https://doc.qt.io/qt-6/"});

    struct Status {
        const char* status;
        QStringList texts;
        const char* symbol;
    };
    // The label is the same in every state and the symbol tells them apart; Stopped also adds its
    // own word. Snapshot names drop the dots and go to lower case, so "Running..." gives
    // tool-status-running.
    for (const Status& st : {Status{"Running...", {"Running command"}, "stop.circle.fill"},
                             Status{"Done", {"Running command"}, "checkmark.circle.fill"},
                             Status{"Failed", {"Running command"}, "xmark.circle.fill"},
                             Status{"Stopped", {"Running command", "Stopped"}, "stop.circle"}})
        shot(AgentRichContent::toolStatus("shell_command", QString::fromLatin1(st.status)),
             QStringLiteral("tool-status-%1").arg(QString::fromLatin1(st.status).remove(u'.')).toLower(), st.texts,
             {"terminal", QString::fromLatin1(st.symbol)});
    shot(AgentRichContent::toolCall("file_search", "~/Documents/**/*.pdf modified this week"), "tool-call",
         {"Searching files", "~/Documents/**/*.pdf modified this week"}, {"doc.text.magnifyingglass"});
    shot(AgentRichContent::progress("Downloading model", 0.5), "progress-half", {"Downloading model"});
    // Without a fraction the card must still show its label.
    shot(AgentRichContent::progress("Indexing", std::nullopt), "progress-unknown", {"Indexing"});

    struct Shell {
        const char* name;
        QString out, err;
        int exit;
        bool running;
        QStringList texts;
        const char* symbol; // none while running
    };
    // In the last case the colour codes must vanish from the output. Its standard output has no
    // final newline, so one is expected between it and the error text, or the two would run
    // together on one line.
    for (const Shell& s :
         {Shell{"shell-running", "Compiling 1/3\nCompiling 2/3\n", "", 0, true,
                {"make -j8 all", "running...", "Compiling 1/3\nCompiling 2/3\n"}, nullptr},
          Shell{"shell-exit0", "a\nb\nc\nd\n", "", 0, false, {"make -j8 all", "exit 0", "a\nb\nc\nd\n", "Show less"},
                "checkmark.circle.fill"},
          Shell{"shell-exit2", "\x1b[1;31merror:\x1b[0m no rule", "make: *** No rule to make target 'x'.  Stop.", 2, false,
                {"make -j8 all", "exit 2", "error: no rule\nmake: *** No rule to make target 'x'.  Stop."},
                "xmark.circle.fill"}}) {
        AgentRichContentView* view = card(
            AgentRichContent::shellOutput(ShellOutputData::create(QStringLiteral("make -j8 all"), s.out, s.err, s.exit,
                                                                  s.running)),
            QUuid::createUuid(), 520);
        // The header is clicked before the check because the expected texts include the command's
        // output.
        view->cardAs<ShellOutputView>()->header()->click();
        relayout(view);
        // A null symbol is left out of the list. Converted to a string it would become an empty
        // name, and the check would look for that.
        expectShows(view, QString::fromLatin1(s.name), s.texts,
                    s.symbol ? QStringList{QString::fromLatin1(s.symbol), "chevron.right"} : QStringList{"chevron.right"});
    }
}

TEST_F(CardGallery, ThinkingIcons) {
    // The strip owns the layout and the rows. The rows are given the fixture's clock, which
    // outlives this local widget.
    QWidget strip;
    // This colour must stay equal to the one the icon check below compares against, or bare ground
    // would count as drawn.
    strip.setStyleSheet(QStringLiteral("background: rgb(18,18,20)"));
    auto* column = new QVBoxLayout(&strip);
    for (int i = 0; i < thinkingAnimationTypeCount; ++i) {
        auto* row = new ThinkingIndicatorRow(i, {28, platform::systemFont(16), 8}, &strip, &clock);
        column->addWidget(row);
    }
    // The height is written out as 13 rows of 36, 468 in all, and does not follow
    // thinkingAnimationTypeCount.
    strip.resize(300, 13 * 36);
    strip.show();
    // The clock is moved by hand before the picture is taken, so the animations are caught at a
    // set moment, not at one that depends on the machine's speed.
    clock.advance(0.7);
    QApplication::processEvents();
    // Each row draws its icon (in its accent colour, which may be dark: anything but the bare ground counts) and,
    // beside it, its phrase.
    const QImage picture = grab(&strip);
    const auto rows = strip.findChildren<ThinkingIndicatorRow*>();
    // A missing row would go unnoticed in the loop below, so a wrong count ends the test here.
    ASSERT_EQ(rows.size(), thinkingAnimationTypeCount);
    for (ThinkingIndicatorRow* row : rows) {
        SCOPED_TRACE(row->text().toStdString());
        const QRect icon(row->icon()->mapTo(&strip, QPoint()), row->icon()->size());
        int marked = 0;
        // The factor 2 turns logical units into pixels and fits a picture with two pixels per
        // unit; drawnAt() reads the ratio from the picture instead.
        for (int y = icon.top() * 2; y < icon.bottom() * 2; ++y)
            for (int x = icon.left() * 2; x < icon.right() * 2; ++x)
                marked += picture.pixelColor(x, y) != QColor(18, 18, 20);
        EXPECT_GT(marked, 20);
        const QRect rowRect(row->mapTo(&strip, QPoint()), row->size());
        // The phrase is looked for from just past the icon to the row's right edge. With the icon
        // ending at 35 and the row at 299, that starts at 36 and is 264 wide. The icon's own
        // pixels therefore cannot pass for text.
        EXPECT_TRUE(drawnAt(picture, QRect(icon.right() + 1, rowRect.top(), rowRect.right() - icon.right(), rowRect.height())));
    }
    snapshot(&strip, QStringLiteral("thinking-rows"));
}

} // namespace
