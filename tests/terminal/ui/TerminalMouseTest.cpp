// Mouse reporting to a real program in a pane only while it may have the mouse, and links opened by the
// narrow rule: web and ssh to the desktop, folders to the file manager, files only revealed, nothing else.
#include "terminal/ui/PageFixture.h"
#include "terminal/ui/ShellPane.h"

#include "settings/AppSettings.h"
#include "terminal/TerminalLinks.h"
#include "terminal/ui/SplitViews.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWheelEvent>

using namespace orvanta;
using namespace orvanta::terminal;

namespace {

// Sends synthetic mouse and wheel events to real terminal panes and checks two outcomes: the bytes
// a program receives, and the links handed to an opener. For reporting, a raw-mode `cat -v` prints
// its input back, so the pane's own screen text is the record of what was sent. For links, lines
// are fed straight into the screen and this recorder takes the place of the desktop, so nothing is
// really opened. Reports travel through the pty and need waiting for, whereas link calls are
// checked as soon as the click has been delivered.
class RecordingOpener : public LinkOpener {
  public:
    void openUrl(const QUrl& url) override { calls << QStringLiteral("url ") + url.toString(); }
    void openFolder(const QString& path) override { calls << QStringLiteral("folder ") + path; }
    void revealFile(const QString& path) override { calls << QStringLiteral("reveal ") + path; }
    QStringList calls;
};

// Starts on the terminal page because reporting and link opening both depend on that page being
// shown; tests that leave it call showOnTerminalPage() again.
class TerminalMouseTest : public test::PageFixture {
  protected:
    TerminalMouseTest() { showOnTerminalPage(); }

    NotchTerminal* focused() const { return widgetOf(tab(0)->focusedPane()); }

    // A program that asked for button-motion tracking in SGR form and prints what it reads, made visible.
    void startMouseProgram(NotchTerminal* widget) {
        ASSERT_TRUE(test::waitForShell(widget));
        // Raw mode hands each byte to cat without waiting for a line end, and -echo stops the
        // terminal from printing the reports a second time. cat -v writes ESC as the visible text
        // ^[, which is what the expectations search for.
        widget->sendText(QStringLiteral("clear; printf '\\033[?1002h\\033[?1006h'; stty raw -echo; cat -v\r"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return widget->screen()->mouseMode() == emulator::TerminalScreen::MouseMode::drag; },
            test::uiDeadlineMs));
        QTest::qWait(200); // the terminal modes are set before cat reads
    }
    // What the program printed of its input since `before` characters of the screen text.
    static QString received(NotchTerminal* widget) {
        // Returns the whole screen with all whitespace removed, so a report that wraps onto the
        // next row still matches as one string. Old reports stay in it, so callers compare with an
        // earlier copy or look for coordinates not used before.
        return widget->screen()->screenText().simplified().remove(QLatin1Char(' '));
    }
    static void press(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // As in Qt's own events, the button is still in the held buttons on a press and already
        // gone from them on the release.
        QMouseEvent event(type, at, target->mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), modifiers);
        QApplication::sendEvent(target, &event);
    }
    // Takes column then row, while cellRect takes row then column.
    static QPointF cellCentre(NotchTerminal* widget, int col, int row) {
        return widget->cellRect(row, col).center();
    }
};

TEST_F(TerminalMouseTest, OnlyTheFocusedPaneOfTheShownPageReportsWhileNothingCoversIt) {
    NotchTerminal* widget = focused();
    widget->resize(800, 400);
    startMouseProgram(widget);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool reported;
    };
    // Each arrange changes one thing from the state that the loop restores, so a false result can
    // be put down to that one condition.
    const Case cases[] = {
        {"focused, page shown", [] {}, true},
        {"notch collapsed", [&] { model->setIsExpanded(false); }, false},
        {"another page", [&] { model->setPage(notch::NotchPage::settings); }, false},
        {"analysis panel shown", [&] { model->setIsShowAnalysis(true); }, false},
        {"assistive terminal shown", [&] { model->setIsShowAssistiveTerminal(true); }, false},
        {"reporting off in the settings", [&] { widget->setAllowMouseReporting(false); }, false},
    };
    // Every case clicks its own column, because the reports of earlier cases remain on the screen
    // and would satisfy a search for the same text.
    int column = 2;
    for (const Case& c : cases) {
        // Undoes whatever the previous case arranged: the collapsed notch, the other page, the
        // panels and the setting.
        showOnTerminalPage();
        model->setIsShowAnalysis(false);
        model->setIsShowAssistiveTerminal(false);
        widget->setAllowMouseReporting(true);
        c.arrange();
        const QString before = received(widget);
        // SGR reports count cells from 1, so column 2 of row 0 is expected as ^[[<0;3;1M. The
        // final M marks a press and a small m a release.
        const QString expected = QStringLiteral("^[[<0;%1;1M").arg(column + 1);
        press(widget, QEvent::MouseButtonPress, cellCentre(widget, column, 0), Qt::LeftButton);
        press(widget, QEvent::MouseButtonRelease, cellCentre(widget, column, 0), Qt::LeftButton);
        if (c.reported) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return received(widget).contains(expected); }, test::uiDeadlineMs))
                << c.name << ": " << received(widget).toStdString();
            // The release follows its reported press.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return received(widget).contains(QStringLiteral("^[[<0;%1;1m").arg(column + 1)); },
                test::uiDeadlineMs))
                << c.name;
        } else {
            // The absence of a report cannot be waited for, so a stray one gets a fixed time to
            // arrive before the screen is compared.
            QTest::qWait(300);
            EXPECT_EQ(received(widget), before) << c.name;
        }
        ++column;
    }

    // A wheel step goes as one press of button 64 (up).
    showOnTerminalPage();
    // The last case switched reporting off.
    widget->setAllowMouseReporting(true);
    // An angle delta of 120 is one wheel notch, positive for up. The pointer is in column 1 of row
    // 1, hence 2;2 in the expected report.
    QWheelEvent wheel(cellCentre(widget, 1, 1), widget->mapToGlobal(cellCentre(widget, 1, 1)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return received(widget).contains(QStringLiteral("^[[<64;2;2M")); },
                                test::uiDeadlineMs));
}

TEST_F(TerminalMouseTest, TheClickThatFocusesAPaneIsNotTheProgramsOwn) {
    QWidget window;
    window.resize(1000, 500);
    // The split moves the focus to the new pane, which leaves the left one unfocused for the first
    // click; the ASSERT_NE below guards that precondition.
    model->splitPane(SplitAxis::horizontal);
    // Owned by the window, which deletes it at the end of the test.
    auto* view = new ui::SplitPaneView(model.get(), tab(0)->rootPane(), tab(0)->id(), &window);
    view->setGeometry(window.rect());
    activate(window);
    const auto panes = tab(0)->allPanes();
    NotchTerminal* left = widgetOf(panes[0]);
    startMouseProgram(left);
    ASSERT_NE(tab(0)->focusedPaneId(), panes[0]->id());
    // Taken after the program has started and before the click, so any difference later comes from
    // the click.
    const QString before = received(left);
    QTest::mouseClick(left, Qt::LeftButton, {}, cellCentre(left, 3, 0).toPoint());
    EXPECT_EQ(tab(0)->focusedPaneId(), panes[0]->id());
    QTest::qWait(300);
    EXPECT_EQ(received(left), before);
    // Now focused, the next click is the program's.
    QTest::mouseClick(left, Qt::LeftButton, {}, cellCentre(left, 3, 0).toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return received(left).contains(QStringLiteral("^[[<0;4;1M")); },
                                test::uiDeadlineMs));
}

TEST_F(TerminalMouseTest, LinkClicksOpenByTheNarrowRule) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QFile launcher(dir.filePath(QStringLiteral("app.desktop")));
    ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
    // A launcher carries a command that opening it could run, which is why the cases below expect
    // it to be revealed in its folder instead.
    launcher.write("[Desktop Entry]\nType=Application\nExec=touch /tmp/never\n");
    launcher.close();

    NotchTerminal* widget = focused();
    widget->resize(1200, 400);
    ASSERT_TRUE(test::waitForShell(widget));
    QTest::qWait(200);
    // Shared with the widget, so the test can go on reading and clearing the calls.
    auto opener = std::make_shared<RecordingOpener>();
    widget->setLinkOpener(opener);
    struct Case {
        const char* name;
        QByteArray line; // printed at the top row
        int column;      // clicked
        Qt::KeyboardModifiers modifiers;
        QStringList expected;
    };
    const QString folder = dir.filePath(QStringLiteral("folder"));
    const QString desktop = dir.filePath(QStringLiteral("app.desktop"));
    // Columns are screen cells, not string positions. The emoji fills cells 0 and 1, so its
    // address starts at column 3; two accented letters fill one cell each, so theirs starts at
    // column 3 too, though at index 5 of the string. The literal is split after \x81 because the
    // following e would be read as another hex digit. In the OSC 8 cases only the word label is
    // visible, and column 2 falls inside it.
    const Case cases[] = {
        {"plain address, full stop trimmed", "see www.example.com.", 8, Qt::MetaModifier,
         {QStringLiteral("url https://www.example.com")}},
        {"Ctrl as well", "see www.example.com.", 8, Qt::ControlModifier,
         {QStringLiteral("url https://www.example.com")}},
        {"quoted address in brackets", "(\"https://example.org/a?b=c\")", 5, Qt::MetaModifier,
         {QStringLiteral("url https://example.org/a?b=c")}},
        {"after an emoji", "\xF0\x9F\x98\x80 https://example.net/x", 3, Qt::MetaModifier,
         {QStringLiteral("url https://example.net/x")}},
        {"after combining marks", "e\xCC\x81" "e\xCC\x81" " https://example.net/y", 3, Qt::MetaModifier,
         {QStringLiteral("url https://example.net/y")}},
        {"beside the address", "see www.example.com.", 1, Qt::MetaModifier, {}},
        {"no modifier", "see www.example.com.", 8, Qt::NoModifier, {}},
        {"a folder", "file://" + folder.toUtf8(), 10, Qt::MetaModifier, {QStringLiteral("folder ") + folder}},
        {"a launcher is only revealed", "file://" + desktop.toUtf8(), 10, Qt::MetaModifier,
         {QStringLiteral("reveal ") + desktop}},
        {"a missing file", "file:///no/such/file", 10, Qt::MetaModifier, {}},
        {"OSC 8 web link", "\x1b]8;;https://osc.example/\x07label\x1b]8;;\x07", 2, Qt::ControlModifier,
         {QStringLiteral("url https://osc.example/")}},
        {"OSC 8 launcher", "\x1b]8;;file://" + desktop.toUtf8() + "\x07label\x1b]8;;\x07", 2, Qt::MetaModifier,
         {QStringLiteral("reveal ") + desktop}},
        {"OSC 8 other scheme", "\x1b]8;;mailto:a@b.example\x07label\x1b]8;;\x07", 2, Qt::ControlModifier, {}},
    };
    for (const Case& c : cases) {
        opener->calls.clear();
        // Clears the screen and homes the cursor, so the line lands in row 0 whatever the shell
        // had printed. Feeding the screen directly leaves the shell out of it.
        widget->screen()->feed(QByteArray("\x1b[2J\x1b[H" + c.line));
        // Brings the widget up to date with the fed text before the click is sent.
        widget->refreshNow();
        const QPointF at = cellCentre(widget, c.column, 0);
        press(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, c.modifiers);
        press(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, c.modifiers);
        // Comparing the whole list also catches a link opened twice, once on the press and once on
        // the release.
        EXPECT_EQ(opener->calls, c.expected) << c.name;
    }

    // Not while the page is hidden, nor while a program takes the mouse; an unfocused pane's links open.
    widget->screen()->feed("\x1b[2J\x1b[Hsee www.example.com.");
    // Clicks inside the address with the modifier held and returns how many calls that click alone
    // caused.
    const auto click = [&] {
        opener->calls.clear();
        const QPointF at = cellCentre(widget, 8, 0);
        press(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::MetaModifier);
        press(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::MetaModifier);
        return opener->calls.size();
    };
    model->setIsExpanded(false);
    EXPECT_EQ(click(), 0);
    showOnTerminalPage();
    model->splitPane(SplitAxis::horizontal);
    ASSERT_NE(tab(0)->focusedPaneId(), widget->pane()->id());
    EXPECT_EQ(click(), 1);
    // Switches on mouse tracking in the screen without running a program; the same click that
    // opened the link a moment ago now opens nothing.
    widget->screen()->feed("\x1b[?1000h");
    EXPECT_EQ(click(), 0);
}

// Surrounding blanks and punctuation are trimmed, a bare www address gains https, and other
// schemes such as ssh are kept. A null expectation means that nothing is left to open, as with
// text made of punctuation alone.
TEST(TerminalLinks, NormalizedAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"www.example.com.", "https://www.example.com"},
        {"  'https://example.com/a).';", "https://example.com/a"},
        {"ssh://host.example", "ssh://host.example"},
        {"https://example.com/a b", "https://example.com/a%20b"},
        {".,;", nullptr},
    };
    for (const auto& [text, expected] : cases) {
        const std::optional<QUrl> url = normalizedURL(QString::fromUtf8(text));
        // The fully encoded form is compared so that a space shows as %20. A missing URL where one
        // was expected compares as an empty string, which fails the case without reading an empty
        // optional.
        if (!expected)
            EXPECT_FALSE(url.has_value()) << text;
        else
            EXPECT_EQ(url ? url->toString(QUrl::FullyEncoded) : QString(), QString::fromUtf8(expected)) << text;
    }
}

} // namespace
