// The in-panel shortcut monitor: one table of key presses (X key codes and key state as the X server gives
// them) against the model's state, what each does and whether it is consumed; then the event filter's own
// rules: one action per press, shortcut overrides, popups.
#include "terminal/ui/PageFixture.h"

#include "settings/AppSettings.h"
#include "support/AppFakes.h"
#include "terminal/ui/TerminalKeyMonitor.h"

#include <QKeyEvent>
#include <QMenu>

using namespace orvanta;
using namespace orvanta::terminal;
using namespace orvanta::terminal::ui;

namespace {

// evdev codes of the US layout
enum Evdev { kEsc = 1, k1 = 2, k2 = 3, k7 = 8, k0 = 11, kTab = 15, kW = 17, kR = 19, kT = 20, kY = 21,
             kA = 30, kS = 31, kD = 32, kF = 33, kG = 34, kK = 37, kC = 46, kV = 47, kCapsLock = 58 };
// Bits of the native key state, passed beside the Qt modifiers because Qt::KeyboardModifiers has
// no Caps Lock flag. The table expects the two locks to differ: Super+A with Caps Lock passes,
// Super+K with NumLock is taken.
constexpr quint32 lockMask = 0x2;
constexpr quint32 numLockMask = 0x10;
// On X11 Qt reports the Super key as MetaModifier. Stored shortcuts spell it "Command": the row
// that sets "Command+Y" expects Super+Y to open a tab.
const Qt::KeyboardModifiers super = Qt::MetaModifier;

// Builds a press carrying both views of a key: the Qt key and modifiers, and the native key code
// and state. Only the codes in the hash work. Any other, kCapsLock included, yields Qt key 0,
// which is why the two "swapped" rows construct their events directly.
QKeyEvent key(int evdev, Qt::KeyboardModifiers modifiers, quint32 state = 0) {
    static const QHash<int, Qt::Key> keys{{kEsc, Qt::Key_Escape}, {k1, Qt::Key_1}, {k2, Qt::Key_2}, {k7, Qt::Key_7},
                                          {k0, Qt::Key_0}, {kTab, Qt::Key_Tab}, {kW, Qt::Key_W}, {kR, Qt::Key_R},
                                          {kT, Qt::Key_T}, {kY, Qt::Key_Y}, {kA, Qt::Key_A}, {kS, Qt::Key_S},
                                          {kD, Qt::Key_D}, {kF, Qt::Key_F}, {kG, Qt::Key_G}, {kK, Qt::Key_K},
                                          {kC, Qt::Key_C}, {kV, Qt::Key_V}};
    // Qt delivers Shift+Tab as Key_Backtab, so the Ctrl+Shift+Tab row must carry that key to match
    // a real press. The & binds tighter than &&, so the condition reads (modifiers & Shift) &&
    // Tab.
    const Qt::Key k = modifiers & Qt::ShiftModifier && evdev == kTab ? Qt::Key_Backtab : keys.value(evdev);
    // X key codes are the evdev codes plus 8, so kT = 20 is sent as 28.
    return QKeyEvent(QEvent::KeyPress, k, modifiers, quint32(evdev + 8), 0, state);
}

class KeyMonitorTest : public test::PageFixture {
  protected:
    KeyMonitorTest() {
        // The layout is keyed by evdev code, without the offset of 8 that key() adds. A new letter
        // or digit in the table needs an entry both here and in the hash of key().
        for (const auto& [code, text] : std::initializer_list<std::pair<int, const char*>>{
                 {k1, "1"}, {k2, "2"}, {k7, "7"}, {k0, "0"}, {kW, "w"}, {kR, "r"}, {kT, "t"}, {kY, "y"}, {kA, "a"},
                 {kS, "s"}, {kD, "d"}, {kF, "f"}, {kG, "g"}, {kK, "k"}, {kC, "c"}, {kV, "v"}, {kTab, "\t"}})
            layout.keys.insert(code, QString::fromLatin1(text));
        platform::KeyboardLayout::setCurrent(&layout);
    }
    // This must run before the members go: layout is destroyed right after this body, while the
    // base fixture's model lives a little longer, so the current layout may not still point at it.
    ~KeyMonitorTest() override { platform::KeyboardLayout::setCurrent(nullptr); }

    test::FakeKeyboardLayout layout;
};

// The state a row of the table sees, as a summary the row checks.
struct Outcome {
    int tabs;
    int selected;
    // 0 when there is no current session.
    int panes;
    // Also empty when there is no current session.
    std::optional<SplitAxis> axis; // of the tab's root node
    bool searching;
    bool analysis;
    bool assistive;
    bool renaming;
    // The check `same` rests on this member-by-member comparison, so a row notices only side
    // effects that show in one of the fields above.
    bool operator==(const Outcome&) const = default;
};

TEST_F(KeyMonitorTest, EachRowActsOnItsKeyInItsState) {
    struct Row {
        const char* name;
        // May be left empty ({}), in which case the row runs on the fresh one-tab model as it is.
        std::function<void(notch::NotchModel&)> arrange;
        QKeyEvent event;
        // The return value expected of handleKeyDown. It is independent of the check: Super+C is
        // consumed although nothing in the summary changes.
        bool consumed;
        std::function<bool(const Outcome& before, const Outcome& after)> check;
    };
    const auto same = [](const Outcome& b, const Outcome& a) { return a == b; };
    // Makes a check that one field ends at a given value, for instance field(&Outcome::tabs, 2).
    // It ignores the state before and every other field, so rows that care about two fields write
    // their own lambda.
    const auto field = [](auto member, auto value) {
        return [member, value](const Outcome&, const Outcome& a) { return a.*member == value; };
    };
    // The new tab becomes the selected one, index 1. The Super+2 row depends on that: its check is
    // that nothing changes.
    const auto twoTabs = [](notch::NotchModel& m) { m.addNewSession(); };
    // The middle one of three selected: previous and next go different ways.
    const auto threeTabs = [](notch::NotchModel& m) {
        m.addNewSession();
        m.addNewSession();
        m.setSelectedSessionIndex(1);
    };
    const Row rows[] = {
        {"collapsed: Super+T passes", [](notch::NotchModel& m) { m.setIsExpanded(false); }, key(kT, super), false, same},
        {"other page: Super+T passes", [](notch::NotchModel& m) { m.setPage(notch::NotchPage::settings); },
         key(kT, super), false, same},
        {"other page: Escape passes",
         [](notch::NotchModel& m) {
             // With the find bar open, Escape would have something to close on the terminal page,
             // so passing here shows that the page decides.
             m.showTerminalSearch();
             m.setPage(notch::NotchPage::music);
         },
         key(kEsc, {}), false, same},
        {"Super+T opens a tab", {}, key(kT, super), true, field(&Outcome::tabs, 2)},
        {"Super+W closes the selected tab", twoTabs, key(kW, super), true, field(&Outcome::tabs, 1)},
        {"Super+W with the selection out of range", [](notch::NotchModel& m) {
             // Two tabs have the indexes 0 and 1, so 5 names neither. The key is still consumed,
             // but both tabs must remain.
             m.addNewSession();
             m.setSelectedSessionIndex(5);
         }, key(kW, super), true, field(&Outcome::tabs, 2)},
        {"Ctrl+Shift+Tab: previous tab", threeTabs, key(kTab, Qt::ControlModifier | Qt::ShiftModifier), true,
         field(&Outcome::selected, 0)},
        {"Ctrl+Tab: next tab", threeTabs, key(kTab, Qt::ControlModifier), true, field(&Outcome::selected, 2)},
        {"Super+D splits side by side", {}, key(kD, super), true,
         [](const Outcome&, const Outcome& a) { return a.panes == 2 && a.axis == SplitAxis::horizontal; }},
        {"Super+Shift+D splits one above the other", {}, key(kD, super | Qt::ShiftModifier), true,
         [](const Outcome&, const Outcome& a) { return a.panes == 2 && a.axis == SplitAxis::vertical; }},
        {"Super+Shift+W with one pane passes", {}, key(kW, super | Qt::ShiftModifier), false, same},
        {"Super+Shift+W closes one of two panes", [](notch::NotchModel& m) { m.splitPane(SplitAxis::horizontal); },
         key(kW, super | Qt::ShiftModifier), true, field(&Outcome::panes, 1)},
        {"Super+C is taken", {}, key(kC, super), true, same},
        {"Super+C with no tab is taken", [](notch::NotchModel& m) { m.setSelectedSessionIndex(-1); }, key(kC, super),
         true, same},
        {"Super+C while the find field has the keyboard",
         [](notch::NotchModel& m) { m.setIsTerminalSearchTextFieldFocused(true); }, key(kC, super), false, same},
        {"Super+V while the assistive terminal shows", [](notch::NotchModel& m) { m.setIsShowAssistiveTerminal(true); },
         key(kV, super), false, same},
        {"Super+A with Caps Lock passes", {}, key(kA, super, lockMask), false, same},
        {"Super+K with NumLock is taken", {}, key(kK, super, numLockMask), true, same},
        {"Super+Shift+G toggles the assistive terminal", {}, key(kG, super | Qt::ShiftModifier), true,
         field(&Outcome::assistive, true)},
        {"Super+F opens the find bar", {}, key(kF, super), true, field(&Outcome::searching, true)},
        {"Super+G steps (nothing to step)", {}, key(kG, super), true, same},
        {"Super+Shift+A analyses", [](notch::NotchModel& m) { m.appSettings()->setEnableAI(true); },
         key(kA, super | Qt::ShiftModifier), true, field(&Outcome::analysis, true)},
        {"Super+Shift+A with the assistant off",
         [](notch::NotchModel& m) { m.appSettings()->setEnableAI(false); }, key(kA, super | Qt::ShiftModifier), true,
         same},
        {"Super+Shift+A while analysing", [](notch::NotchModel& m) {
             m.appSettings()->setEnableAI(true);
             // With an analysis already running the shortcut is consumed, and the summary,
             // analysis panel included, must stay as it was.
             m.setIsAnalyzing(true);
         }, key(kA, super | Qt::ShiftModifier), true, same},
        {"Escape closes the find bar first", [](notch::NotchModel& m) {
             // Two things are open, so the check can tell that one press closes just the find bar
             // and leaves the analysis panel showing.
             m.showTerminalSearch();
             m.setIsShowAnalysis(true);
         }, key(kEsc, {}), true, [](const Outcome&, const Outcome& a) { return !a.searching && a.analysis; }},
        {"Escape then closes the analysis panel", [](notch::NotchModel& m) {
             // The next layer down: the analysis panel goes and the assistive terminal stays. The
             // press carries Shift, which must not stop Escape from working.
             m.setIsShowAnalysis(true);
             m.setIsShowAssistiveTerminal(true);
         }, key(kEsc, Qt::ShiftModifier), true, [](const Outcome&, const Outcome& a) { return !a.analysis && a.assistive; }},
        {"Escape then the assistive terminal", [](notch::NotchModel& m) { m.setIsShowAssistiveTerminal(true); },
         key(kEsc, {}), true, field(&Outcome::assistive, false)},
        {"Escape with nothing open passes", {}, key(kEsc, {}), false, same},
        // Escape is the key that types it: with Caps Lock and Escape swapped (caps:swapescape) that is the Caps
        // Lock key, and the key in Escape's place is Caps Lock.
        {"swapped: the key that types Escape closes the find bar", [](notch::NotchModel& m) { m.showTerminalSearch(); },
         QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}, quint32(kCapsLock + 8), 0, 0), true,
         field(&Outcome::searching, false)},
        {"swapped: the key in Escape's place types Caps Lock and passes",
         [](notch::NotchModel& m) { m.showTerminalSearch(); },
         QKeyEvent(QEvent::KeyPress, Qt::Key_CapsLock, {}, quint32(kEsc + 8), 0, 0), false, same},
        {"Super+R asks for a rename", {}, key(kR, super), true, field(&Outcome::renaming, true)},
        {"Super+0 passes", twoTabs, key(k0, super), false, same},
        {"Super+7 with two tabs", twoTabs, key(k7, super), true, same},
        {"Super+2 on the second tab", twoTabs, key(k2, super), true, same},
        {"Super+1 selects the first tab", twoTabs, key(k1, super), true, field(&Outcome::selected, 0)},
        {"a changed shortcut: Super+Y opens a tab",
         [](notch::NotchModel& m) { m.appSettings()->setNewTabShortcut(QStringLiteral("Command+Y")); }, key(kY, super),
         true, field(&Outcome::tabs, 2)},
        {"a changed shortcut: Super+T no longer does",
         [](notch::NotchModel& m) { m.appSettings()->setNewTabShortcut(QStringLiteral("Command+Y")); }, key(kT, super),
         false, same},
        {"a garbage shortcut never matches",
         [](notch::NotchModel& m) { m.appSettings()->setNewTabShortcut(QStringLiteral("+garbage++")); },
         key(kT, super), false, same},
        {"a plain letter passes", {}, key(kT, {}), false, same},
    };
    for (const Row& row : rows) {
        // Each row starts over with one tab, so the counts in the table do not depend on the order
        // of the rows.
        resetModel("/bin/sh");
        // This and the page are set before arrange, so that a row can undo them, as the "assistant
        // off" and "collapsed" rows do.
        model->appSettings()->setEnableAI(true);
        showOnTerminalPage();
        if (row.arrange)
            row.arrange(*model);
        // Reads the model anew at each call, once before the key and once after it.
        const auto outcome = [&] {
            // Null when no tab is selected, as in the row that sets the index to -1, hence the
            // guards below.
            const TerminalSessionPtr s = model->currentTerminalSession();
            return Outcome{int(model->terminalSessions().size()), model->selectedSessionIndex(),
                           s ? int(s->allPanes().size()) : 0, s ? s->rootPane()->splitAxis() : std::nullopt,
                           model->isTerminalSearching(), model->isShowAnalysis(),
                           model->isShowAssistiveTerminal(), model->isRenamingCurrentTab()};
        };
        // Taken after arrange, so the comparison shows the effect of the key alone.
        const Outcome before = outcome();
        // Made anew for each row because it holds on to that row's model. It goes at the end of
        // the pass, before resetModel destroys the model.
        TerminalKeyMonitor monitor(model.get());
        // Called directly, so the table tests the decision without focus or event delivery playing
        // a part.
        EXPECT_EQ(monitor.handleKeyDown(row.event), row.consumed) << row.name;
        EXPECT_TRUE(row.check(before, outcome())) << row.name;
    }
}

TEST_F(KeyMonitorTest, OneActionPerPressThroughTheWindowAndNoneUnderAPopup) {
    showOnTerminalPage();
    QWidget window;
    auto* focus = new QWidget(&window); // ignores keys, so a passed key travels up to the window
    // A plain QWidget accepts no focus by default, and setFocus() below would then do nothing.
    focus->setFocusPolicy(Qt::StrongFocus);
    window.resize(200, 100);
    activate(window);
    focus->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus->hasFocus(); }, test::uiDeadlineMs));
    // The test never calls the monitor from here on; whatever it does comes from the events sent
    // to the application.
    TerminalKeyMonitor monitor(model.get());

    // As the window system delivers it: to the window, which hands it to the focus widget.
    QKeyEvent override = key(kT, super);
    QKeyEvent shortcutOverride(QEvent::ShortcutOverride, override.key(), override.modifiers(),
                               override.nativeScanCode(), 0, 0);
    // Events start out accepted. Clearing the flag first means that it can be set afterwards only
    // because something claimed the key.
    shortcutOverride.ignore();
    QApplication::sendEvent(focus, &shortcutOverride);
    EXPECT_TRUE(shortcutOverride.isAccepted());
    EXPECT_EQ(model->terminalSessions().size(), 1); // an override only claims the key
    QKeyEvent press = key(kT, super);
    // The native window exists because activate() has shown the widget. The same press can be seen
    // at the window and again at the focus widget, so the count must go from 1 to exactly 2;
    // acting twice would give 3.
    QApplication::sendEvent(window.windowHandle(), &press);
    EXPECT_EQ(model->terminalSessions().size(), 2);

    // A key it does not take goes on, and its trip up the parents does nothing.
    QKeyEvent plain = key(kT, {});
    EXPECT_FALSE(QApplication::sendEvent(focus, &plain) && plain.isAccepted());
    EXPECT_EQ(model->terminalSessions().size(), 2);

    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    // Unlike exec(), popup() returns at once, so the test can go on while the menu is open.
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, test::uiDeadlineMs));
    QKeyEvent underPopup = key(kT, super);
    // The same key opened a tab a moment ago. With a popup active the count must stay at 2.
    QApplication::sendEvent(QApplication::activePopupWidget(), &underPopup);
    EXPECT_EQ(model->terminalSessions().size(), 2);
    menu.close();
}

} // namespace
