// The view's input without a program: keys, selection and copy, wheel, mouse reports, painting.
#include "platform/Scheduler.h"
#include "terminal/emulator/TerminalEmulatorView.h"
#include "terminal/emulator/ScreenInput.h"

#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta::terminal::emulator;

namespace {

// A view of 80x24 cells whose output to the program is collected.
struct ViewFixture {
    TerminalEmulatorView view;
    QByteArray sent;

    ViewFixture() {
        // The size comes from the view's own cell metrics, so tests can count in rows and columns
        // whatever font is in use.
        view.resize(int(80 * view.cellSize().width()), int(24 * view.cellSize().height()));
        // The connected handlers keep a reference to `sent`, so it gathers keys, answers and
        // pastes in the order they are emitted, and a test may clear it between steps.
        orvanta::test::collectInput(*view.screen(), sent);
    }
    // Half a cell from every border, so rounding to whole pixels does not move the point into a
    // neighbouring cell.
    QPoint cellCenter(int row, int col) const { return view.cellRect(row, col).center().toPoint(); }
};

} // namespace

TEST(TerminalEmulatorViewInput, KeysSendWhatXtermSends) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        QByteArray expected;
        // Decides whether Alt puts ESC before the key. One row below turns it off and expects
        // Alt+B to send a plain "b".
        bool meta = true;
    };
    // In the cursor and function key sequences the modifier number is 1 plus Shift 1, Alt 2 and
    // Control 4: Control+Left gives 1+4=5, Shift+Alt+Right gives 1+1+2=4. The Alt+B literal is
    // split because "b" would be read as another hex digit of \x1b, and the NUL byte is built by
    // length because a "\0" literal would convert to an empty array.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", "a"},
        {Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xc3\xa9"), "\xc3\xa9"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {Qt::Key_Backspace, Qt::NoModifier, "\x08", "\x7f"},
        {Qt::Key_Backspace, Qt::ControlModifier, "", "\x08"},
        {Qt::Key_Backspace, Qt::AltModifier, "", "\x1b\x7f"},
        {Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", "\x1b[Z"},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
        {Qt::Key_Up, Qt::NoModifier, "", "\x1b[A"},
        {Qt::Key_Left, Qt::ControlModifier, "", "\x1b[1;5D"},
        {Qt::Key_Right, Qt::ShiftModifier | Qt::AltModifier, "", "\x1b[1;4C"},
        {Qt::Key_Home, Qt::NoModifier, "", "\x1b[H"},
        {Qt::Key_End, Qt::NoModifier, "", "\x1b[F"},
        {Qt::Key_PageUp, Qt::NoModifier, "", "\x1b[5~"},
        {Qt::Key_PageDown, Qt::NoModifier, "", "\x1b[6~"},
        {Qt::Key_Delete, Qt::NoModifier, "", "\x1b[3~"},
        {Qt::Key_Insert, Qt::NoModifier, "", "\x1b[2~"},
        {Qt::Key_F1, Qt::NoModifier, "", "\x1bOP"},
        {Qt::Key_F4, Qt::NoModifier, "", "\x1bOS"},
        {Qt::Key_F5, Qt::NoModifier, "", "\x1b[15~"},
        {Qt::Key_F12, Qt::NoModifier, "", "\x1b[24~"},
        {Qt::Key_F2, Qt::ShiftModifier, "", "\x1b[1;2Q"},
        {Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "\x03", "\x03"},
        {Qt::Key_Space, Qt::ControlModifier, " ", QByteArray(1, '\0')},
        {Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", "\x1b"},
        {Qt::Key_Slash, Qt::ControlModifier, "", "\x1f"},
        {Qt::Key_B, Qt::AltModifier, "b",
         "\x1b"
         "b"},
        {Qt::Key_B, Qt::AltModifier, "b", "b", false},
        {Qt::Key_X, Qt::AltModifier | Qt::ControlModifier, "\x18", "\x1b\x18"},
        {Qt::Key_Period, Qt::AltModifier, ".", "\x1b."},
        {Qt::Key_Return, Qt::AltModifier, "\r", "\x1b\r"},
        {Qt::Key_5, Qt::KeypadModifier, "5", "5"},
        {Qt::Key_T, Qt::MetaModifier, "t", ""},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so neither collected bytes nor terminal modes carry over
        // from the one before.
        ViewFixture f;
        f.view.setOptionAsMetaKey(c.meta);
        // The event is built by hand because the text belongs to the case: some keys come with a
        // control character, others with none, and the view has to cope with both.
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.text);
        QApplication::sendEvent(&f.view, &press);
        EXPECT_EQ(f.sent, c.expected) << QKeySequence(c.key | c.mods).toString().toStdString();
    }
}

TEST(TerminalEmulatorViewInput, ApplicationModesChangeCursorAndKeypadKeys) {
    ViewFixture f;
    // ?1h switches the cursor keys to application mode and ESC = does the same for the keypad; the
    // two are independent modes.
    f.view.screen()->feed("\x1b[?1h\x1b=");
    QTest::keyClick(&f.view, Qt::Key_Up);
    QTest::keyClick(&f.view, Qt::Key_Home);
    QTest::keyClick(&f.view, Qt::Key_5, Qt::KeypadModifier);
    QTest::keyClick(&f.view, Qt::Key_Enter, Qt::KeypadModifier);
    // Cursor keys change their prefix from ESC [ to ESC O. Keypad digits count up from "p" for 0,
    // so 5 becomes "u", and keypad Enter becomes "M" instead of a carriage return.
    EXPECT_EQ(f.sent, "\x1bOA\x1bOH\x1bOu\x1bOM");
}

TEST(TerminalEmulatorViewInput, TypedTextIsAnnouncedForTheLayersAbove) {
    ViewFixture f;
    QStringList typed;
    QObject::connect(&f.view, &TerminalEmulatorView::textTyped, [&](const QString& t) { typed << t; });
    QTest::keyClicks(&f.view, "ls");
    QTest::keyClick(&f.view, Qt::Key_Return);
    QTest::keyClick(&f.view, Qt::Key_Left);
    // Text composed by an input method arrives as a commit string and not as a key press, so it
    // needs its own check.
    QInputMethodEvent ime;
    ime.setCommitString(QString::fromUtf8("\xe6\x97\xa5"));
    QApplication::sendEvent(&f.view, &ime);
    // Return and Left reach the program but are not announced as typed text, which is why this
    // list is shorter than what was sent.
    EXPECT_EQ(typed, (QStringList{"l", "s", QString::fromUtf8("\xe6\x97\xa5")}));
    EXPECT_EQ(f.sent, "ls\r\x1b[D\xe6\x97\xa5");
}

TEST(TerminalEmulatorViewInput, SelectionByCharacterWordAndLineCopies) {
    ViewFixture f;
    f.view.show();
    f.view.screen()->feed("first line here\r\nsecond /usr/local/bin word\r\n");
    f.view.refreshNow();

    // Drag from column 6 of row 0 to column 4 of row 1.
    QTest::mousePress(&f.view, Qt::LeftButton, {}, f.view.cellRect(0, 6).topLeft().toPoint() + QPoint(1, 2));
    QTest::mouseMove(&f.view, f.view.cellRect(1, 4).topLeft().toPoint() + QPoint(1, 2));
    QTest::mouseRelease(&f.view, Qt::LeftButton, {}, f.view.cellRect(1, 4).topLeft().toPoint() + QPoint(1, 2));
    // Both points lie one pixel inside the left edge of their cell, so the boundary falls before
    // that cell: column 6, the "l" of "line", is in, while column 4 of the next row is out and
    // "seco" covers columns 0 to 3.
    EXPECT_EQ(f.view.selectedText(), QStringLiteral("line here\nseco"));
    f.view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line here\nseco"));

    // A double click takes a word (a path counts as one), a triple click the line.
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, f.cellCenter(1, 10));
    // Column 10 is the "r" of "/usr", since "second " fills columns 0 to 6. The word has to grow
    // in both directions across the slashes.
    QTest::mouseDClick(&f.view, Qt::LeftButton, {}, f.cellCenter(1, 10));
    EXPECT_EQ(f.view.selectedText(), QStringLiteral("/usr/local/bin"));
    // One more click on the same spot, soon after the double click, counts as the third.
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, f.cellCenter(1, 10));
    EXPECT_EQ(f.view.selectedText(), QStringLiteral("second /usr/local/bin word"));

    // A plain click clears it; select all takes the whole buffer.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, f.cellCenter(3, 3));
    EXPECT_FALSE(f.view.hasSelection());
    f.view.selectAll();
    EXPECT_TRUE(f.view.selectedText().startsWith(QStringLiteral("first line here\nsecond")));
}

TEST(TerminalEmulatorViewInput, WrappedLinesCopyAsOneLine) {
    ViewFixture f;
    f.view.show();
    // At 80 columns the 100 letters fill row 0 and 20 cells of row 1. The triple click on row 0
    // must follow the wrap, and no line break may appear where the text was folded.
    f.view.screen()->feed(QByteArray(QByteArray(100, 'w') + "\r\nnext"));
    f.view.refreshNow();
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, f.cellCenter(0, 5));
    QTest::mouseDClick(&f.view, Qt::LeftButton, {}, f.cellCenter(0, 5));
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, f.cellCenter(0, 5));
    EXPECT_EQ(f.view.selectedText(), QString(100, 'w'));
}

TEST(TerminalEmulatorViewInput, PasteIsBracketedWhenTheProgramAsks) {
    ViewFixture f;
    QApplication::clipboard()->setText(QStringLiteral("echo 1\necho 2"));
    f.view.paste();
    // Line feeds go out as carriage returns, the byte the Return key sends.
    EXPECT_EQ(f.sent, "echo 1\recho 2");
    f.sent.clear();
    f.view.screen()->feed("\x1b[?2004h");
    f.view.paste();
    EXPECT_EQ(f.sent, "\x1b[200~echo 1\recho 2\x1b[201~");
}

TEST(TerminalEmulatorViewInput, WheelScrollsBackAndOutputKeepsThePlace) {
    ViewFixture f;
    f.view.show();
    // The 100 lines and the empty row after them do not fit in 24 rows, so there is history to
    // scroll into.
    for (int i = 0; i < 100; ++i)
        f.view.screen()->feed(QByteArray("line " + QByteArray::number(i) + "\r\n"));
    f.view.refreshNow();
    const int bottom = f.view.screen()->scrollBase();
    EXPECT_EQ(f.view.displayOffset(), bottom);
    QSignalSpy scrolled(&f.view, &TerminalEmulatorView::displayOffsetChanged);
    // An angle delta of 120 is one notch of an ordinary wheel. The event is kept and sent again on
    // the alternate screen below.
    QWheelEvent up(QPointF(10, 10), f.view.mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&f.view, &up);
    // The offset is a buffer row that falls as the view scrolls back; one notch moves three rows.
    EXPECT_EQ(f.view.displayOffset(), bottom - 3);
    EXPECT_EQ(scrolled.count(), 1);
    f.view.screen()->feed("more output\r\n");
    f.view.refreshNow();
    EXPECT_EQ(f.view.displayOffset(), bottom - 3) << "holds its place while output arrives";
    QTest::keyClick(&f.view, Qt::Key_PageUp, Qt::ShiftModifier);
    // A page is 23 of the 24 rows, so one row stays visible across the jump.
    EXPECT_EQ(f.view.displayOffset(), bottom - 3 - 23);
    // Neither the wheel nor Shift+PageUp may reach the program while they scroll the history.
    EXPECT_TRUE(f.sent.isEmpty());
    QTest::keyClick(&f.view, Qt::Key_X);
    EXPECT_EQ(f.view.displayOffset(), f.view.screen()->scrollBase()) << "typing returns to the output";

    // On the alternate screen without mouse reporting the wheel becomes arrow keys.
    f.sent.clear();
    // ?1049h switches to the alternate screen. The notch that moved three rows before now becomes
    // three Up keys.
    f.view.screen()->feed("\x1b[?1049h");
    QApplication::sendEvent(&f.view, &up);
    EXPECT_EQ(f.sent, "\x1b[A\x1b[A\x1b[A");
}

TEST(TerminalEmulatorViewInput, MouseGoesToTheProgramOnlyWhenAskedAndAllowed) {
    ViewFixture f;
    f.view.show();
    f.view.screen()->feed("some text");
    // ?1002 asks for presses, releases and movement with a button held; ?1006 selects the SGR form
    // of the reports.
    f.view.screen()->feed("\x1b[?1002h\x1b[?1006h");
    EXPECT_TRUE(f.view.isMouseReportingActive());
    QTest::mousePress(&f.view, Qt::LeftButton, {}, f.cellCenter(2, 4));
    QTest::mouseMove(&f.view, f.cellCenter(3, 6));
    QTest::mouseRelease(&f.view, Qt::LeftButton, {}, f.cellCenter(3, 6));
    // Reports give column before row, both counted from 1: row 2, column 4 becomes 5;3. Button 0
    // is the left one, 32 is added for movement, and the final letter is M for a press or move and
    // m for a release.
    EXPECT_EQ(f.sent, "\x1b[<0;5;3M\x1b[<32;7;4M\x1b[<0;7;4m");
    EXPECT_FALSE(f.view.hasSelection());

    // Shift selects even while the program takes the mouse.
    f.sent.clear();
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::ShiftModifier, QPoint(1, 1));
    // The move is sent without a modifier, so it is the Shift held at the press that must make the
    // whole drag a selection.
    QTest::mouseMove(&f.view, f.view.cellRect(0, 4).topLeft().toPoint() + QPoint(1, 1));
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::ShiftModifier,
                        f.view.cellRect(0, 4).topLeft().toPoint() + QPoint(1, 1));
    EXPECT_TRUE(f.sent.isEmpty());
    EXPECT_EQ(f.view.selectedText(), QStringLiteral("some"));

    // The program's request stays in force; the setting alone has to keep the click from being
    // reported.
    f.view.setAllowMouseReporting(false);
    EXPECT_FALSE(f.view.isMouseReportingActive());
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, f.cellCenter(2, 4));
    EXPECT_TRUE(f.sent.isEmpty());
}

TEST(TerminalEmulatorViewInput, CtrlClickOnAHyperlinkAsksTheLayerAbove) {
    ViewFixture f;
    f.view.show();
    // The first OSC 8 sequence opens the link and the empty one closes it, so "link" covers
    // columns 0 to 3 and " plain" columns 4 to 9.
    f.view.screen()->feed("\x1b]8;;https://example.org/\x1b\\link\x1b]8;;\x1b\\ plain");
    f.view.refreshNow();
    QStringList opened;
    QObject::connect(&f.view, &TerminalEmulatorView::hyperlinkActivated, [&](const QString& url) { opened << url; });
    QTest::mouseClick(&f.view, Qt::LeftButton, Qt::ControlModifier, f.cellCenter(0, 1));
    // Control on plain text and, next, a click on the link without Control: neither may open
    // anything, so the list ends with a single entry.
    QTest::mouseClick(&f.view, Qt::LeftButton, Qt::ControlModifier, f.cellCenter(0, 7));
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, f.cellCenter(0, 2));
    EXPECT_EQ(opened, QStringList{"https://example.org/"});
}

namespace {
// Records what the two hooks are given. A row is recorded each time it is painted, so tests look
// for an entry instead of comparing the whole list.
class DecoratedView : public TerminalEmulatorView {
  public:
    QList<QPair<int, LineMarker>> decorated;
    QList<QByteArray> chunksSeenBeforeParsing;
    QString screenAtHook;

  protected:
    // The screen is read before the base class gets the bytes; calling the base first would put
    // the new output into `screenAtHook`.
    void dataReceived(const QByteArray& bytes) override {
        chunksSeenBeforeParsing << bytes;
        screenAtHook = screen()->screenText();
        TerminalEmulatorView::dataReceived(bytes);
    }
    void paintLineDecoration(QPainter& painter, const LinePaintContext& c) override {
        if (c.line.fields.marker != LineMarker::none) {
            decorated.append({c.bufferRow, c.line.fields.marker});
            painter.fillRect(c.rect, Qt::magenta);
        }
    }

    friend struct DecoratedViewAccess;
};
// `dataReceived` is protected, so the test reaches it through this friend to deliver bytes without
// a process.
struct DecoratedViewAccess {
    static void deliver(DecoratedView& v, const QByteArray& b) { v.dataReceived(b); }
};
} // namespace

TEST(TerminalEmulatorViewInput, HooksSeeOutputFirstAndDecorateRowsFromTheirFields) {
    DecoratedView view;
    view.resize(400, 200);
    view.show();
    TerminalPalette palette;
    palette.ansi[1] = QColor(200, 10, 20);
    view.setTerminalPalette(palette);
    // Colour 41 takes entry 1 of the palette as background. Only the two spaces in columns 0 and 1
    // have it, so a pixel there is free of glyphs.
    DecoratedViewAccess::deliver(view, "\x1b[41m  \x1b[0m red\r\nmarked\r\n");
    EXPECT_EQ(view.chunksSeenBeforeParsing.size(), 1);
    EXPECT_TRUE(view.screenAtHook.trimmed().isEmpty());
    view.screen()->setLineFields(1, {LineMarker::commandEnd, 1});
    view.refreshNow();
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(view.cellRect(0, 0).center().toPoint()), QColor(200, 10, 20));
    // Column 30 is far past the end of "marked", so the decoration has to reach beyond the row's
    // text.
    EXPECT_EQ(image.pixelColor(view.cellRect(1, 30).center().toPoint()), QColor(Qt::magenta));
    EXPECT_TRUE(view.decorated.contains(qMakePair(1, LineMarker::commandEnd)));

    // A field written later (an exit status arriving) repaints its row by itself.
    view.decorated.clear();
    // No refresh is requested here: the wait succeeds only if writing the field schedules a
    // repaint by itself. The list was cleared first, so an earlier paint cannot satisfy it.
    view.screen()->setLineFields(0, {LineMarker::promptStart, std::nullopt});
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.decorated.contains(qMakePair(0, LineMarker::promptStart)); }, 5000));
}

TEST(TerminalEmulatorViewInput, ClearBackgroundShowsWhatIsBehind) {
    QWidget panel;
    // The panel fills itself with its window colour, which is what must show through wherever the
    // view's background is transparent.
    panel.setAutoFillBackground(true);
    QPalette colours;
    colours.setColor(QPalette::Window, QColor(10, 200, 30));
    panel.setPalette(colours);
    panel.resize(400, 200);
    TerminalEmulatorView view(&panel);
    view.resize(400, 200);
    TerminalPalette palette;
    palette.background = Qt::transparent;
    palette.ansi[4] = QColor(0, 0, 255);
    view.setTerminalPalette(palette);
    // Two blue cells, then " text " in columns 2 to 7, so "reversed" starts at column 8. Row 3
    // gets no output and shows the bare background.
    view.screen()->feed("\x1b[44m  \x1b[0m text \x1b[7mreversed\x1b[0m");
    panel.show();
    view.refreshNow();
    const QImage image = panel.grab().toImage();
    EXPECT_EQ(image.pixelColor(view.cellRect(3, 10).center().toPoint()), QColor(10, 200, 30));
    EXPECT_EQ(image.pixelColor(view.cellRect(0, 0).center().toPoint()), QColor(0, 0, 255));
    // Reversed cells take the foreground as background, opaque.
    EXPECT_EQ(image.pixelColor(view.cellRect(0, 8).topLeft().toPoint() + QPoint(1, 1)), palette.foreground);
}

namespace {
// Notes each paint before handing it to the base class, so count, region and time are known even
// when the paint runs inside another call.
class CountingView : public TerminalEmulatorView {
  public:
    int paints = 0;
    QRegion lastPainted;
    std::vector<double> paintTimes; // on `clock`, when one is set
    orvanta::platform::ManualScheduler* clock = nullptr;

    // Output from the program, as the pseudo-terminal delivers it.
    void receive(const QByteArray& bytes) { dataReceived(bytes); }

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        lastPainted = event->region();
        if (clock)
            paintTimes.push_back(clock->now());
        TerminalEmulatorView::paintEvent(event);
    }
};

// Handling one event can post another, such as a paint request, so a single pass might leave work
// behind.
void runPostedEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
} // namespace

TEST(TerminalEmulatorViewInput, APaintThatTakesInWaitingOutputAsksOnlyForTheRowsItLeftOut) {
    // While output floods in, a paint that comes for another reason (an animation beside the view) takes in
    // what waits. Asking again for the rows it has just painted kept the view painting back to back, past
    // its cap of one refresh in 40 ms.
    CountingView view;
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.refreshNow();
    // Paints left over from showing the window are used up here, so they are not counted below.
    runPostedEvents();

    view.screen()->feed("line one\r\nline two");
    view.paints = 0;
    view.repaint();
    runPostedEvents();
    // `repaint` paints before it returns; the events run afterwards must not add a second paint.
    EXPECT_EQ(view.paints, 1);

    // A paint of the first row only: the second, changed too, is painted next.
    view.screen()->feed("\x1b[H first\r\n second");
    view.paints = 0;
    // The rectangle is widened by the view's width so that the whole first row is painted, not
    // just its first cell.
    view.repaint(view.cellRect(0, 0).toAlignedRect().adjusted(0, 0, view.width(), 0));
    runPostedEvents();
    // One paint is the `repaint` itself, the other the request for the row it left out.
    EXPECT_EQ(view.paints, 2);
    EXPECT_TRUE(view.lastPainted.contains(view.cellRect(1, 3).center().toPoint()));
}

TEST(TerminalEmulatorViewInput, OutputAfterAQuietMomentIsPaintedAtOnceAndAFloodIsGathered) {
    orvanta::platform::ManualScheduler clock;
    CountingView view;
    view.clock = &clock;
    // Time now moves only through `advance`, so the limits can be checked to the millisecond
    // however slow the machine is.
    view.setScheduler(&clock);
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    runPostedEvents();

    // An echo after a quiet moment: painted before the call returns, nothing left for the event loop.
    clock.advance(1.0);
    view.paints = 0;
    view.receive("a");
    EXPECT_EQ(view.paints, 1);
    EXPECT_TRUE(view.lastPainted.contains(view.cellRect(0, 0).center().toPoint()));
    runPostedEvents();
    EXPECT_EQ(view.paints, 1);
    // More output within a frame waits for 10 ms without output.
    clock.advance(0.005);
    view.receive("b");
    EXPECT_EQ(view.paints, 1);
    // 9 ms after "b" is still too early; the next millisecond completes the 10 ms without output.
    clock.advance(0.009);
    runPostedEvents();
    EXPECT_EQ(view.paints, 1);
    clock.advance(0.001);
    runPostedEvents();
    EXPECT_EQ(view.paints, 2);
    EXPECT_TRUE(view.lastPainted.contains(view.cellRect(0, 1).center().toPoint()));

    // A flood, a chunk every 5 ms for 80 ms: the first chunk at once, then a paint 40 ms after the first chunk
    // that waits (a paint takes in every chunk before it), the last one included; a chunk a frame after the
    // flood is painted at once again.
    clock.advance(1.0);
    const double start = clock.now();
    view.paintTimes.clear();
    // Seventeen chunks, at 0, 5 and so on up to 80 ms. The gaps are shorter than 10 ms, so the
    // quiet rule cannot fire before the flood ends.
    for (int i = 0; i <= 16; ++i) {
        if (i > 0)
            clock.advance(0.005);
        view.receive("x");
        runPostedEvents();
    }
    // Another 100 ms pass without output, which would reveal a paint too many after the last
    // chunk.
    for (int i = 0; i < 20; ++i) {
        clock.advance(0.005);
        runPostedEvents();
    }
    // The chunk at 5 ms is the first to wait, so its paint is due at 45 ms. That paint also takes
    // in the chunk received at 45 ms, so the next wait starts at 50 ms and ends at 90 ms, which is
    // also 10 ms after the last chunk.
    const std::vector<double> expected = {0.0, 0.045, 0.090};
    ASSERT_EQ(view.paintTimes.size(), expected.size());
    // The clock adds up many small fractions, so the times are compared with a tolerance.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(view.paintTimes[i] - start, expected[i], 1e-6) << i;
    const int before = view.paints;
    view.receive("y");
    EXPECT_EQ(view.paints, before + 1);
    // "a" and "b" fill columns 0 and 1 and the seventeen "x" columns 2 to 18, which puts "y" in
    // column 19.
    EXPECT_TRUE(view.lastPainted.contains(view.cellRect(0, 19).center().toPoint()));
}
