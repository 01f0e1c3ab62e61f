// Line markers from the emulator's own reading of the marks, their dividers and badges as drawn, typing
// particles and the search highlight.
#include "settings/AppSettings.h"
#include "terminal/CommandDividers.h"
#include "terminal/NotchTerminal.h"
#include "terminal/ShellIntegrationMarks.h"
#include "terminal/TypingParticles.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::terminal;
using emulator::LineFields;
using emulator::LineMarker;
using emulator::TerminalScreen;

namespace {
// Builds one shell integration mark, an OSC 133 string closed by BEL. mark("D;0") gives the bytes
// ESC ]133;D;0 BEL; the payload goes in unescaped, so the "D;\xff" case can carry a bad byte.
QByteArray mark(const QByteArray& payload) {
    return "\x1b]133;" + payload + "\x07";
}

// Turns a line's fields into one comparable string, "commandEnd 2" for an end with status 2. A
// null pointer reads "<no line>", so a missing row fails the comparison instead of crashing.
std::string describe(const LineFields* fields) {
    if (!fields)
        return "<no line>";
    // Indexed by the marker's numeric value, so the order must follow LineMarker's, and a marker
    // added there needs a name here or the lookup runs past the array.
    static const char* names[] = {"none", "promptStart", "commandStart", "commandEnd"};
    std::string out = names[int(fields->marker)];
    // Tests whether a code is present, not its value: status 0 prints as "commandEnd 0", an end
    // without a status as plain "commandEnd".
    if (fields->exitCode)
        out += " " + std::to_string(*fields->exitCode);
    return out;
}

// Mean colour channels on the 0 to 1 scale of QColor's float getters; the margins in the badge
// test, such as 0.15, are on this scale.
struct Averages {
    double r = 0, g = 0, b = 0;
};
// Averages the pixels an area touches. toAlignedRect() widens it outwards to whole pixels, and the
// intersection keeps pixelColor() inside the image when a badge reaches past its edge.
Averages averageOver(const QImage& image, const QRectF& area) {
    Averages sum;
    int n = 0;
    const QRect r = area.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum.r += c.redF();
            sum.g += c.greenF();
            sum.b += c.blueF();
            ++n;
        }
    }
    // An area outside the image has no pixels: the sums then stay 0 and nothing is divided by
    // zero.
    if (n)
        sum = {sum.r / n, sum.g / n, sum.b / n};
    return sum;
}

// Grey level from 0 to 255. The point must lie inside the image, as it is not clipped here.
int brightness(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y));
}

// A terminal widget fed by hand, with no shell behind it. Both divider opacities are set to 1
// before it is built, so the drawn lines stand out clearly from the background in the pixel
// checks.
class DecoratedTerminal : public ::testing::Test {
  protected:
    DecoratedTerminal() {
        settings.setCommandEndDividerOpacity(1);
        settings.setCommandDividerOpacity(1);
        terminal = std::make_unique<NotchTerminal>(std::make_shared<TerminalPane>("Terminal 1"), &settings);
        // Forty columns by ten rows, from the widget's own cell size, so the tests can speak in
        // rows and columns whatever font is in use.
        terminal->resize(int(40 * terminal->cellSize().width()), int(10 * terminal->cellSize().height()));
    }
    // Bytes go straight to the screen, then the widget is refreshed, so a test can grab it or ask
    // for its state on the next line.
    void feed(const QByteArray& bytes) { // a QByteArray, not a string builder

        terminal->screen()->feed(bytes);
        terminal->refreshNow();
    }
    // The rectangle of a row of the view in widget coordinates, over the full width. With cells 20
    // high, row 3 runs from y 60 to 80.
    QRectF rowRect(int screenRow) const {
        const QSizeF cell = terminal->cellSize();
        return {0, screenRow * cell.height(), double(terminal->width()), cell.height()};
    }

    // Declared before the terminal, which gets its address: members are destroyed in reverse
    // order, so the settings outlive the terminal.
    settings::AppSettings settings;
    std::unique_ptr<NotchTerminal> terminal;
};

// A prompt mark counts only after some command end has been seen, an end wins over a prompt on the
// same line, and a command start is ignored on a prompt line. Erasing a row drops its fields,
// except on the cursor's row when the erase runs from there downwards.
TEST(CommandMarkers, MarksLandOnTheCursorLineByTheirRules) {
    struct Case {
        const char* name;
        QByteArray stream;
        std::vector<std::string> rows; // fields of rows 0, 1, …
    };
    // Many streams open with D;0 because a prompt before it would be ignored. CR LF moves to the
    // next row, so each mark lands on the row its place in the stream gives it.
    const std::vector<Case> cases = {
        {"a prompt mark before any end is ignored", mark("A"), {"none"}},
        {"end then prompt on one line stays an end", mark("D;0") + mark("A"), {"commandEnd 0"}},
        {"prompt then end on one line becomes an end",
         mark("D;0") + "\r\n" + mark("A") + mark("D;2"),
         {"commandEnd 0", "commandEnd 2"}},
        {"a prompt after an end", mark("D;0") + "\r\n" + mark("A"), {"commandEnd 0", "promptStart"}},
        {"a command start on a prompt line is ignored",
         mark("D;0") + "\r\n" + mark("A") + mark("C"),
         {"commandEnd 0", "promptStart"}},
        {"a command start on a plain line", "$ ls\r\n" + mark("C"), {"none", "commandStart"}},
        {"statuses",
         mark("D;+5") + "\r\n" + mark("D;-1") + "\r\n" + mark("D;127"),
         {"commandEnd 5", "commandEnd -1", "commandEnd 127"}},
        {"ends without a status",
         mark("D") + "\r\n" + mark("D;") + "\r\n" + mark("D;x") + "\r\n" + mark("D;99999999999"),
         {"commandEnd", "commandEnd", "commandEnd", "commandEnd"}},
        {"a payload that is not UTF-8 is ignored", mark("D;\xff"), {"none"}},
        {"other marks are ignored", mark("D;0") + "\r\n" + mark("B") + mark("L;ls"), {"commandEnd 0", "none"}},
        {"a full reset starts over",
         mark("D;0") +
             "\x1b"
             "c" +
             mark("A"),
         {"none"}},
        {"erasing the whole screen clears the fields", "x" + mark("D;3") + "\r\n" + mark("C") + "\x1b[2J",
         {"none", "none"}},
        {"lines erased above the cursor lose theirs", mark("D;3") + "\r\n" + mark("D;0") + "\r\n\x1b[1J",
         {"none", "none"}},
        {"an erase from the cursor's line keeps its mark, a shell redrawing its prompt there, and takes those below",
         mark("D;0") + "\r\n" + mark("D;1") + "\x1b[A\r\x1b[J$ \x1b[K", {"commandEnd 0", "none"}},
    };
    // Each case gets a new screen and new markers, since a command end seen in one case would let
    // prompt marks count in the next. The markers attach before the feed, to see every mark.
    for (const Case& c : cases) {
        TerminalScreen screen(5, 20);
        CommandMarkers markers(&screen);
        screen.feed(c.stream);
        for (size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(describe(screen.lineFields(int(row))), c.rows[row]) << c.name << ", row " << row;
    }
}

// The same rule as the full reset case above, but through the direct call: the prompt mark fed
// afterwards is ignored again, as no end has been seen since.
TEST(CommandMarkers, ResetToInitialStateForgetsTheEnd) {
    TerminalScreen screen(5, 20);
    CommandMarkers markers(&screen);
    QSignalSpy updated(&markers, &CommandMarkers::commandMarkerUpdated);
    screen.feed(QByteArray(mark("D;0") + "\r\n"));
    EXPECT_TRUE(markers.hasSeenCommandEnd());
    EXPECT_EQ(updated.count(), 1);
    screen.resetToInitialState();
    EXPECT_FALSE(markers.hasSeenCommandEnd());
    screen.feed(mark("A"));
    EXPECT_EQ(describe(screen.lineFields(0)), "none");
}

// Checks the geometry without a widget. The row runs from y 40 to 60, so its middle is at 50, and
// a strip 1 thick centred on the lower edge starts at 59.5.
TEST(CommandDividers, GeometryOfEachMarker) {
    const QSizeF cell(10, 20);
    const RowGeometry row{QRectF(0, 40, 400, 20), 400, cell, 1};
    DividerStyle style;
    // Holds the style by reference, so the thickness and visibility changes further down apply to
    // the calls after them.
    auto decorate = [&](LineMarker marker, std::optional<int> code, bool content, bool first = false) {
        return rowDecoration(LineFields{marker, code}, content, first, row, style);
    };

    const RowDecoration start = decorate(LineMarker::commandStart, std::nullopt, true);
    EXPECT_EQ(start.strip, QRectF(0, 39, 400, 1)); // just above the row's upper edge
    EXPECT_EQ(start.color, style.commandDividerColor);
    EXPECT_EQ(decorate(LineMarker::promptStart, std::nullopt, true).color, style.commandEndDividerColor);
    EXPECT_FALSE(decorate(LineMarker::none, std::nullopt, true).visible);

    // An end without a status has no badge, so its strip keeps the full width; on a row without
    // content it moves up to the middle, from 49.5 to 50.5.
    const RowDecoration plainEnd = decorate(LineMarker::commandEnd, std::nullopt, true);
    EXPECT_EQ(plainEnd.strip, QRectF(0, 59.5, 400, 1)); // on the lower edge
    EXPECT_FALSE(plainEnd.badge);
    EXPECT_EQ(decorate(LineMarker::commandEnd, std::nullopt, false).strip, QRectF(0, 49.5, 400, 1)); // middle

    // The badge is 14 square and centred on the lower edge, 53 + 7 = 60. The strip starts 2.5 past
    // its right side, at 21.5, so the two do not overlap.
    const RowDecoration success = decorate(LineMarker::commandEnd, 0, true);
    ASSERT_TRUE(success.badge);
    EXPECT_EQ(*success.badge, QRectF(5, 53, 14, 14));
    EXPECT_EQ(success.strip.left(), 5 + 14 + 2.5);
    EXPECT_GT(success.color.greenF(), success.color.redF());
    // Any status but 0 here counts as a failure, -1 included, and is told by more red than green,
    // not by an exact shade.
    for (int code : {1, 127, -1}) {
        const RowDecoration failure = decorate(LineMarker::commandEnd, code, false);
        ASSERT_TRUE(failure.badge);
        EXPECT_EQ(failure.exitCode, code);
        EXPECT_GT(failure.color.redF(), failure.color.greenF());
    }
    EXPECT_FALSE(decorate(LineMarker::commandEnd, 0, true, true).visible); // the buffer's first end

    // A thickness below 1 is raised to 1, so a divider cannot vanish through its thickness; hiding
    // is left to showCommandDividers.
    for (double thickness : {0.0, 0.5}) {
        style.commandDividerThickness = thickness;
        EXPECT_EQ(decorate(LineMarker::commandStart, std::nullopt, true).strip.height(), 1);
    }
    // The switch covers ends with a status too, so their badges go with the dividers.
    style.showCommandDividers = false;
    EXPECT_FALSE(decorate(LineMarker::commandEnd, 0, true).visible);
}

// An opacity of 0 comes out as 0.05 and 2 as 1. The tolerance is there because QColor does not
// keep an alpha like 0.05 exactly.
TEST_F(DecoratedTerminal, DividerOpacitiesAreClamped) {
    settings.setCommandDividerOpacity(0);
    settings.setCommandEndDividerOpacity(2);
    settings.setShowCommandDividers(false);
    // The settings changed after the terminal was built, so it is told to read them again before
    // its colours are checked.
    terminal->updateCommandDividerSettings();
    EXPECT_NEAR(terminal->commandDividerColor().alphaF(), 0.05, 1e-3);
    EXPECT_NEAR(terminal->commandEndDividerColor().alphaF(), 1.0, 1e-3);
    EXPECT_FALSE(terminal->showCommandDividers());
    EXPECT_EQ(terminal->commandDividerThickness(), 1);
}

TEST_F(DecoratedTerminal, BadgesAndDividersAreDrawnOnTheirRows) {
    // Row 0: the first end (nothing drawn); row 1: green badge on a prompt; row 3: red badge on a blank row;
    // row 5: an end without status; row 6: a command's output start.
    feed(mark("D;0") + "$ true\r\n" + mark("D;0") + "$ false\r\n\r\n" + mark("D;1") + "\r\n\r\n" + mark("D") +
         "$ x\r\n" + mark("C") + "out");
    // The grab paints the widget, and it comes before the badge locations are read, here and in
    // the tests below.
    const QImage image = terminal->grab().toImage();
    const auto& badges = terminal->statusBadgeLocations();
    // Four ends but two badges: the buffer's first end draws nothing, and the one on row 5 has no
    // status to show.
    ASSERT_EQ(badges.size(), 2u);
    EXPECT_EQ(terminal->firstCommandEndRow(), 0);
    EXPECT_EQ(badges[0].row, 1);
    EXPECT_EQ(badges[1].row, 3);
    // On the lower edge of a row with content, through the middle of a blank one.
    EXPECT_NEAR(badges[0].frame.center().y(), rowRect(1).bottom(), 1);
    EXPECT_NEAR(badges[1].frame.center().y(), rowRect(3).center().y(), 1);

    const Averages green = averageOver(image, badges[0].frame);
    const Averages red = averageOver(image, badges[1].frame);
    EXPECT_GT(green.g, green.r + 0.15);
    EXPECT_GT(red.r, red.g + 0.15);
    // Nothing on the first end's row, a grey line under row 5 and above row 6 (in a column without text).
    const int x = int(8.5 * terminal->cellSize().width());
    // The background is taken on row 0 in the same column, right of the longest text there, "$
    // false", which fills seven cells.
    const int background = brightness(image, x, int(rowRect(0).center().y()));
    // A line on the edge between two rows may fall on the pixel above or below it, so the brighter
    // of the two counts.
    const int below5 =
        std::max(brightness(image, x, int(rowRect(5).bottom()) - 1), brightness(image, x, int(rowRect(5).bottom())));
    const int above6 = brightness(image, x, int(rowRect(6).top()) - 1);
    EXPECT_GT(below5, background + 60);
    EXPECT_GT(above6, background + 60);
    EXPECT_LE(std::abs(brightness(image, x, int(rowRect(0).bottom()) - 1) - background), 5);
}

TEST_F(DecoratedTerminal, ABadgeClickIsReportedUnlessAProgramTracksTheMouse) {
    feed(mark("D;0") + "$ false\r\n" + mark("D;1") + "$ ");
    terminal->grab();
    ASSERT_EQ(terminal->statusBadgeLocations().size(), 1u);
    // Taken from the painted frame, so the click follows the badge if its size or place changes.
    const QPoint badge = terminal->statusBadgeLocations().front().frame.center().toPoint();
    QSignalSpy clicked(terminal.get(), &NotchTerminal::statusBadgeClicked);
    QTest::mouseClick(terminal.get(), Qt::LeftButton, {}, badge);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().at(0).toInt(), 1);
    EXPECT_EQ(clicked.first().at(1).toInt(), 1);
    // The badge takes the click for itself: it does not also start a selection in the text below.
    EXPECT_FALSE(terminal->hasSelection());
    // Next to the badge a click selects as usual.
    QTest::mouseClick(terminal.get(), Qt::LeftButton, {}, badge + QPoint(int(terminal->cellSize().width() * 3), 0));
    EXPECT_EQ(clicked.count(), 1);

    // Mode 1002 is a program asking for mouse button events. From then on a click on the badge is
    // no longer reported, so the count stays at 1.
    feed("\x1b[?1002h");
    QTest::mouseClick(terminal.get(), Qt::LeftButton, {}, badge);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(DecoratedTerminal, TheFirstEndMovesOnWhenItsLineLeavesTheScrollback) {
    terminal->screen()->setScrollbackCapacity(500);
    QByteArray lines;
    for (int i = 0; i < 450; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    // The ends are on rows 0 and 451 and the cursor on 452. With ten rows on the screen, 443 are
    // in the scrollback, under its capacity of 500, so the first end is still there.
    feed(mark("D;0") + "$ first\r\n" + lines + mark("D;4") + "$ second\r\n");
    terminal->grab();
    EXPECT_EQ(terminal->firstCommandEndRow(), 0);
    // These 1000 bytes are 111 whole lines (10 of 8 bytes, 90 of 9, 11 of 10), which push the
    // scrollback past 500 rows and row 0 out of it.
    feed(lines.left(1000));
    terminal->grab();
    // The first end fell off the top: the second is now the first and draws no badge.
    EXPECT_EQ(terminal->screen()->lineFields(*terminal->firstCommandEndRow())->exitCode, 4);
    // Brings the remaining end to the top of the view, so a missing badge means it was not drawn,
    // not that it was out of sight.
    terminal->setDisplayOffset(*terminal->firstCommandEndRow());
    terminal->grab();
    EXPECT_TRUE(terminal->statusBadgeLocations().empty());
}

TEST_F(DecoratedTerminal, TypedTextSpawnsParticlesThatFadeAway) {
    terminal->show();
    QTest::keyClick(terminal.get(), Qt::Key_Space);
    EXPECT_TRUE(terminal->particleSystem().isEmpty());
    QTest::keyClicks(terminal.get(), "abc");
    // Each letter adds ten particles and the space before added none; three letters would make 30,
    // but the system keeps 20.
    EXPECT_EQ(terminal->particleSystem().particles().size(), 20u);

    // With the effect off, flying particles finish their life (at most 1.5 s) and typing adds none.
    terminal->setEnableTypingConfettiEffect(false);
    QTest::keyClicks(terminal.get(), "d");
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal->particleSystem().isEmpty(); }, 10000));
    QTest::keyClicks(terminal.get(), "efg");
    EXPECT_TRUE(terminal->particleSystem().isEmpty());
    terminal->setEnableTypingConfettiEffect(true);
    QTest::keyClicks(terminal.get(), "h");
    EXPECT_EQ(terminal->particleSystem().particles().size(), 10u);
}

TEST(TypingParticles, BurstRiseAndFall) {
    ParticleSystem system(7);
    system.addParticles(QPointF(10, 10), 10);
    ASSERT_EQ(system.particles().size(), 10u);
    for (const Particle& p : system.particles()) {
        // A particle's velocity is a burst in some direction less 50 in y, which is upwards on the
        // screen. Adding the 50 back leaves the burst's own speed, from 50 to 120.
        const double speed = std::hypot(p.velocity.x(), p.velocity.y() + 50);
        EXPECT_GE(speed, 50 - 1e-9);
        EXPECT_LE(speed, 120 + 1e-9);
        EXPECT_GE(p.life, 0.3);
        EXPECT_LE(p.life, 1.5);
        EXPECT_EQ(p.life, p.maxLife);
        EXPECT_GE(p.size, 2);
        EXPECT_LE(p.size, 8);
        EXPECT_EQ(p.position, QPointF(10, 10));
    }
    // A copy, since update() changes the particles in place. The front one is still the same
    // afterwards: the shortest life is 0.3 and only 0.1 passes.
    const Particle before = system.particles().front();
    system.update(0.1);
    const Particle& after = system.particles().front();
    EXPECT_NEAR(after.position.x(), 10 + before.velocity.x() * 0.1, 1e-9);
    EXPECT_NEAR(after.position.y(), 10 + before.velocity.y() * 0.1, 1e-9);
    // Gravity adds 200 per second, 20 in this step. The position above moved by the old velocity,
    // so this change shows only from the next step.
    EXPECT_NEAR(after.velocity.y(), before.velocity.y() + 20, 1e-9);
    EXPECT_NEAR(after.life, before.life - 0.1, 1e-9);
    system.addParticles(QPointF(), 15); // the oldest go
    EXPECT_EQ(system.particles().size(), 20u);
    // The longest life is 1.5, so one step of that length ends even the particles just added.
    system.update(1.5);
    EXPECT_TRUE(system.isEmpty());
}

TEST_F(DecoratedTerminal, SearchHighlightFollowsItsLine) {
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += "row " + QByteArray::number(i) + "\r\n";
    feed(lines);
    const QSizeF cell = terminal->cellSize();
    terminal->highlightSearchResult(5, 4, 3);
    EXPECT_EQ(terminal->displayOffset(), 5);
    ASSERT_TRUE(terminal->highlightFrame());
    EXPECT_EQ(*terminal->highlightFrame(), QRectF(2 * cell.width(), 0, 4 * cell.width(), cell.height()));
    EXPECT_EQ(terminal->currentHighlight(), (NotchTerminal::SearchHighlight{5, 4, 3}));

    terminal->setDisplayOffset(20); // the line leaves the view
    EXPECT_FALSE(terminal->highlightFrame());
    terminal->setDisplayOffset(3);
    ASSERT_TRUE(terminal->highlightFrame());
    EXPECT_EQ(terminal->highlightFrame()->top(), 2 * cell.height());

    terminal->clearSearchHighlight();
    EXPECT_FALSE(terminal->highlightFrame());
    EXPECT_FALSE(terminal->currentHighlight());
}

} // namespace
