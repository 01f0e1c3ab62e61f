// The shortcut recorder, driven by key events that carry X key codes as the X server sends them.
#include "settings/SettingsPageFixture.h"

#include <QShortcut>

namespace orvanta::test {
namespace {

using settings::page::ShortcutInputView;

// Puts one recorder for toggleShortcut into a plain window, with a keyboard layout the tests
// control. Tests click the field to start listening, send modifier and key events, and read the
// result from the settings, the field's text and the model's focus flag.
class ShortcutRecorder : public SettingsPageFixture {
  public:
    ShortcutRecorder() {
        // The layout is indexed by the X key code minus 8. The F key, for example, arrives as code
        // 41 in a key event and is entered here as 33.
        layout.keys.insert(12, QString::fromUtf8("ß")); // the German layout's key right of 0
        layout.keys.insert(27, QStringLiteral("+"));    // and its key right of P
        layout.keys.insert(79, QStringLiteral("1"));    // keypad 1 with Num Lock
        layout.keys.insert(30, QStringLiteral("a"));
        host = std::make_unique<QWidget>();
        // The host is the parent and deletes the recorder; the member below is just a pointer to
        // it.
        recorder = new ShortcutInputView(*model, "toggleShortcut", host.get());
        recorder->resize(200, 20);
        host->show();
    }
    // The recorder was built on the fixture's model, so the host and its children go first, while
    // that model still exists.
    ~ShortcutRecorder() override { host.reset(); }

    // A click toggles: it starts listening when the field is idle and stops it when it is
    // listening. Tests rely on both.
    void click() { QTest::mouseClick(recorder, Qt::LeftButton); }

    std::unique_ptr<QWidget> host;
    ShortcutInputView* recorder = nullptr;
};

// One key event. held is the modifier state the event carries, which for a modifier is the state
// before it changes: Control going down carries nothing, Control going up carries Control.
struct Step {
    enum Kind { down, up, key } kind;
    quint32 scanCode;
    int qtKey;
    Qt::KeyboardModifiers held;
};

// Each case may send keys before the click as well as after it, since a modifier can already be
// held when listening starts. The result is judged by the modifiers on the final press, not by the
// downs and ups the field has seen.
TEST_F(ShortcutRecorder, RecordsOnlyUsableShortcutsWithTheModifiersThePressCarries) {
    // An empty expected covers two outcomes, and keepsListening tells them apart: a cancel ends
    // listening, a refusal leaves the field waiting.
    struct Case {
        const char* name;
        std::vector<Step> beforeClick;
        std::vector<Step> afterClick;
        QString expected;    // empty: the old shortcut stays
        bool keepsListening; // refused: the field still waits for a key
    };
    const Qt::KeyboardModifiers none;
    const Step controlDown{Step::down, xkey::control, Qt::Key_Control, none};
    // Builds the usual pair: Control goes down, then the key is pressed with Control in its state.
    const auto withControl = [&](quint32 scanCode, int qtKey) {
        return std::vector<Step>{controlDown, {Step::key, scanCode, qtKey, Qt::ControlModifier}};
    };
    // The scan code matters as much as the Qt key. Keypad 1 and digit 1 both arrive as Key_1 and
    // are told apart by their code, and Shift with Tab arrives as Key_Backtab but is recorded as
    // Tab.
    const std::vector<Case> cases = {
        {"control+shift+tab",
         {},
         {controlDown,
          {Step::down, xkey::shift, Qt::Key_Shift, Qt::ControlModifier},
          {Step::key, xkey::tab, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}},
         QStringLiteral("Control+Shift+Tab"),
         false},
        {"super+d",
         {},
         {{Step::down, xkey::super, Qt::Key_Super_L, none}, {Step::key, xkey::d, Qt::Key_D, Qt::MetaModifier}},
         QStringLiteral("Command+D"),
         false},
        {"escape alone cancels", {}, {{Step::key, xkey::escape, Qt::Key_Escape, none}}, QString(), false},
        {"escape with shift is refused",
         {},
         {{Step::down, xkey::shift, Qt::Key_Shift, none}, {Step::key, xkey::escape, Qt::Key_Escape, Qt::ShiftModifier}},
         QString(),
         true},
        {"alt+tab",
         {},
         {{Step::down, xkey::alt, Qt::Key_Alt, none}, {Step::key, xkey::tab, Qt::Key_Tab, Qt::AltModifier}},
         QStringLiteral("Option+Tab"),
         false},
        {"a bare tab", {}, {{Step::key, xkey::tab, Qt::Key_Tab, none}}, QString(), true},
        {"a function key alone", {}, {{Step::key, xkey::f13, Qt::Key_F13, none}}, QStringLiteral("F13"), false},
        {"F21, which Macs lack", {}, withControl(xkey::f21, Qt::Key_F21), QStringLiteral("Control+F21"), false},
        {"keypad 1 is not the digit 1",
         {},
         withControl(xkey::kp1, Qt::Key_1),
         QStringLiteral("Control+Keypad 1"),
         false},
        {"sharp s stays one character",
         {},
         withControl(xkey::sharpS, Qt::Key_ssharp),
         QString::fromUtf8("Control+ß"),
         false},
        {"a key with neither name nor text", {}, withControl(xkey::menu, Qt::Key_Menu), QString(), true},
        {"a key typing plus, which cannot be written", {}, withControl(xkey::plus, Qt::Key_Plus), QString(), true},
        // The press says which modifiers are down, whatever was seen going down or up.
        {"control held before the click",
         {controlDown},
         {{Step::key, xkey::t, Qt::Key_T, Qt::ControlModifier}},
         QStringLiteral("Control+T"),
         false},
        {"alt released where the field did not see it",
         {},
         {{Step::down, xkey::alt, Qt::Key_Alt, none}, {Step::key, xkey::t, Qt::Key_T, none}},
         QString(),
         true},
        {"control held before, then shift",
         {controlDown},
         {{Step::down, xkey::shift, Qt::Key_Shift, Qt::ControlModifier},
          {Step::key, xkey::t, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier}},
         QStringLiteral("Control+Shift+T"),
         false},
        {"released before the key",
         {},
         {controlDown,
          {Step::down, xkey::shift, Qt::Key_Shift, Qt::ControlModifier},
          {Step::up, xkey::shift, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier},
          {Step::key, xkey::t, Qt::Key_T, Qt::ControlModifier}},
         QStringLiteral("Control+T"),
         false},
        {"control released before the key leaves shift alone, which is refused",
         {},
         {controlDown,
          {Step::down, xkey::shift, Qt::Key_Shift, Qt::ControlModifier},
          {Step::up, xkey::control, Qt::Key_Control, Qt::ControlModifier | Qt::ShiftModifier},
          {Step::key, xkey::t, Qt::Key_T, Qt::ShiftModifier}},
         QString(),
         true},
    };
    const QString old = QStringLiteral("Control+Escape");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so that an unchanged value can be recognised whatever the case
        // before it recorded.
        settings().setToggleShortcut(old);
        // Replays the steps in order through the fixture's helpers; the same code serves the
        // events before the click and those after it.
        const auto run = [&](const std::vector<Step>& steps) {
            for (const Step& s : steps) {
                if (s.kind == Step::down)
                    modifierDown(recorder, s.scanCode, s.qtKey, s.held);
                else if (s.kind == Step::up)
                    modifierUp(recorder, s.scanCode, s.qtKey, s.held);
                else
                    press(recorder, s.scanCode, s.qtKey, s.held);
            }
        };
        run(c.beforeClick);
        click();
        // Fails at once if the case before left the field listening, since the click would then
        // have stopped it.
        ASSERT_TRUE(recorder->isListening());
        EXPECT_TRUE(model->isShortcutInputFocused());
        EXPECT_EQ(recorder->displayText(), QStringLiteral("Listening for shortcut..."));
        run(c.afterClick);
        EXPECT_EQ(recorder->isListening(), c.keepsListening);
        // With a single recorder the model's flag must agree with the field's own state after each
        // outcome.
        EXPECT_EQ(model->isShortcutInputFocused(), c.keepsListening);
        // A refused case is still waiting, so this click stops it; otherwise the click of the next
        // case would stop listening and not start it.
        if (c.keepsListening)
            click();
        // Both cancel and refusal must leave the old shortcut in the settings and on the field.
        const QString stored = c.expected.isEmpty() ? old : c.expected;
        EXPECT_EQ(settings().toggleShortcut().toStdString(), stored.toStdString());
        EXPECT_EQ(recorder->displayText(), overlay::presentingShortcut(stored));
        EXPECT_FALSE(recorder->isListening());
        EXPECT_FALSE(model->isShortcutInputFocused());
    }
}

// Shift alone keeps a key typing or editing text everywhere else: the press is refused and the field waits; with a
// function key, or with Control too, it is taken.
TEST_F(ShortcutRecorder, ShiftAloneIsNotEnoughForAKeyThatTypes) {
    struct Case {
        const char* name;
        quint32 scanCode;
        int qtKey;
        Qt::KeyboardModifiers held;
        QString expected; // empty: refused
    };
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // The first four are refused although they include keys that type no character, such as Home,
    // which with Shift selects text. The last two show what makes a press usable: a function key,
    // or Control beside Shift.
    const Case cases[] = {
        {"shift+a", xkey::a, Qt::Key_A, shift, QString()},
        {"shift+space", xkey::space, Qt::Key_Space, shift, QString()},
        {"shift+return", xkey::enter, Qt::Key_Return, shift, QString()},
        {"shift+home", xkey::home, Qt::Key_Home, shift, QString()},
        {"shift+F5", xkey::f5, Qt::Key_F5, shift, QStringLiteral("Shift+F5")},
        {"control+shift+a", xkey::a, Qt::Key_A, shift | Qt::ControlModifier, QStringLiteral("Control+Shift+A")},
    };
    const QString old = QStringLiteral("Control+Escape");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setToggleShortcut(old);
        click();
        if (c.held & Qt::ControlModifier)
            modifierDown(recorder, xkey::control, Qt::Key_Control, {});
        // Shift carries the state before it went down: Control in the last case, nothing in the
        // others.
        modifierDown(recorder, xkey::shift, Qt::Key_Shift, c.held & Qt::ControlModifier);
        press(recorder, c.scanCode, c.qtKey, c.held);
        // No case here cancels, so an empty expected means refused and thus still listening.
        EXPECT_EQ(recorder->isListening(), c.expected.isEmpty());
        EXPECT_EQ(settings().toggleShortcut().toStdString(), (c.expected.isEmpty() ? old : c.expected).toStdString());
        if (recorder->isListening())
            click();
    }
}

// A global hot key's recorder refuses the shortcut another global hot key holds, however it would be written (a key
// it takes in the layout in force), and says whose it is until a usable press; an in-panel shortcut may share it.
TEST_F(ShortcutRecorder, AnotherGlobalHotKeysShortcutIsRefusedWithItsName) {
    // property names the setting being recorded. toggle and find have defaults, so a row states
    // them only where another shortcut is to be the one in the way; the agent's shortcut is the
    // same for all rows.
    struct Case {
        const char* property;
        Qt::KeyboardModifiers held;
        quint32 scanCode;
        int qtKey;
        const char* refusal; // nullptr: recorded
        QString recorded;
        const char* toggle = "Control+Escape"; // the other global hot keys' shortcuts
        const char* find = "Command+F";
    };
    const Qt::KeyboardModifiers controlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // A shortcut is compared with those of the other global hot keys, not with its own. In the
    // last row the agent's recorder is given the combination it already holds, which is accepted
    // and stored in the recorder's own spelling.
    const Case cases[] = {
        {"toggleShortcut", controlShift, xkey::escape, Qt::Key_Escape, "Used by Tavrin Chat", {}},
        // Find's "/" is typed by the keypad's divide alone here: the same key under another name.
        {"toggleShortcut",
         Qt::ControlModifier,
         xkey::kpDivide,
         Qt::Key_Slash,
         "Used by Find",
         {},
         "Control+Escape",
         "Control+/"},
        // The dotless ı is a key of its own, not the I of the terminal's shortcut.
        {"agentToggleShortcut", Qt::ControlModifier, xkey::dotlessI, 0x131, nullptr,
         QString::fromUtf8("Control+\u0131"), "Control+I"},
        {"searchShortcut", Qt::ControlModifier, xkey::escape, Qt::Key_Escape, "Used by Quick Terminal", {}},
        {"agentToggleShortcut", Qt::MetaModifier, 41, Qt::Key_F, "Used by Find", {}},
        {"newTabShortcut", controlShift, xkey::escape, Qt::Key_Escape, nullptr, QStringLiteral("Control+Shift+Escape")},
        {"agentToggleShortcut", controlShift, xkey::escape, Qt::Key_Escape, nullptr,
         QStringLiteral("Control+Shift+Escape")},
    };
    // These entries make the names in the table resolve to keys. 33 is the F key, pressed as 41 in
    // the table, and 40 gives "i" a key of its own beside the dotless one.
    layout.keys.insert(33, QStringLiteral("f"));
    layout.keys.insert(int(xkey::kpDivide) - 8, QStringLiteral("/"));
    layout.keys.insert(int(xkey::dotlessI) - 8, QString::fromUtf8("\u0131"));
    layout.keys.insert(40, QStringLiteral("i"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        settings().setToggleShortcut(QString::fromUtf8(c.toggle));
        // Deliberately not in the recorder's spelling: the refusal must come from comparing keys,
        // as the text "Control+Shift+Escape" does not match this.
        settings().setAgentToggleShortcut(QStringLiteral("ctrl+shift+esc"));
        settings().setSearchShortcut(QString::fromUtf8(c.find));
        settings().setNewTabShortcut(QStringLiteral("Command+T"));
        const QString before = readSetting(settings(), c.property).toString();
        // A new field for each case, as the property is fixed when the field is made. The
        // fixture's own recorder stays idle throughout.
        auto* field = new ShortcutInputView(*model, c.property, host.get());
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(field->isListening());
        if (c.held & Qt::MetaModifier)
            modifierDown(field, xkey::super, Qt::Key_Super_L);
        if (c.held & Qt::ControlModifier)
            modifierDown(field, xkey::control, Qt::Key_Control);
        // Shift goes down last, so its event already carries Control where the case has it.
        if (c.held & Qt::ShiftModifier)
            modifierDown(field, xkey::shift, Qt::Key_Shift, c.held & Qt::ControlModifier);
        press(field, c.scanCode, c.qtKey, c.held);
        // A refusal shows in three places: the field goes on listening, its text names the holder,
        // and the setting keeps its old value.
        if (c.refusal) {
            EXPECT_TRUE(field->isListening());
            EXPECT_EQ(field->displayText().toStdString(), c.refusal);
            EXPECT_EQ(readSetting(settings(), c.property).toString(), before);
            // The next usable press is taken, and the field reads the shortcut again.
            press(field, xkey::f5, Qt::Key_F5, c.held);
            EXPECT_FALSE(field->isListening());
            EXPECT_EQ(field->displayText(),
                      overlay::presentingShortcut(readSetting(settings(), c.property).toString()));
            // The modifiers differ by case, so the ending alone is checked: held Control and Shift
            // give Control+Shift+F5, held Super gives Command+F5.
            EXPECT_TRUE(readSetting(settings(), c.property).toString().endsWith(QLatin1String("+F5")));
        } else {
            EXPECT_FALSE(field->isListening());
            EXPECT_EQ(readSetting(settings(), c.property).toString(), c.recorded);
        }
        // Deleted here and not left to the host, so that fields of earlier cases do not pile up
        // and react to the keys of later ones.
        delete field;
    }
}

// Keys are named by what they give in the layout in force: with Escape and Caps Lock swapped, the key in Caps
// Lock's place is Escape (alone it cancels), and the one in Escape's place a lock, which records nothing.
TEST_F(ShortcutRecorder, NamesKeysByWhatTheLayoutGivesThem) {
    constexpr quint32 capsLockPlace = 66;
    // Indexed like the layout's keys, so Caps Lock's place, code 66, becomes 58. The first entry
    // gives that place Escape and the second gives Escape's place the lock.
    layout.keysyms = {{int(capsLockPlace) - 8, 0xff1b}, {int(xkey::escape) - 8, 0xffe5}};
    const QString old = QStringLiteral("Control+Shift+T");
    settings().setToggleShortcut(old);
    click();
    press(recorder, capsLockPlace, Qt::Key_Escape);
    EXPECT_FALSE(recorder->isListening()) << "the key that types Escape cancels";
    EXPECT_EQ(settings().toggleShortcut(), old);

    click();
    press(recorder, xkey::escape, Qt::Key_CapsLock);
    // The lock neither records nor cancels although it sits in Escape's place, so the same
    // listening session goes on and takes the next combination.
    EXPECT_TRUE(recorder->isListening());
    modifierDown(recorder, xkey::control, Qt::Key_Control);
    press(recorder, capsLockPlace, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(recorder->isListening());
    // Stored under the name of what the key gives, not of where it sits; the key pressed was the
    // one in Caps Lock's place.
    EXPECT_EQ(settings().toggleShortcut(), QStringLiteral("Control+Escape"));
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Ctrl+Esc"));
}

// Changes the setting without a click, so the field has to read it itself. The second check makes
// sure that the shown form really differs from the stored one.
TEST_F(ShortcutRecorder, ShowsTheShortcutAsKeySymbols) {
    settings().setToggleShortcut(QStringLiteral("Control+Shift+Tab"));
    EXPECT_EQ(recorder->displayText(), overlay::presentingShortcut(QStringLiteral("Control+Shift+Tab")));
    EXPECT_NE(recorder->displayText(), QStringLiteral("Control+Shift+Tab"));
}

TEST_F(ShortcutRecorder, SecondClickStopsWithoutAChange) {
    click();
    EXPECT_TRUE(model->isShortcutInputFocused());
    click();
    EXPECT_FALSE(recorder->isListening());
    EXPECT_FALSE(model->isShortcutInputFocused());
    EXPECT_EQ(settings().toggleShortcut(), QStringLiteral("Control+Escape"));
    // Keys after the end reach their widgets again.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, xkey::escape, 0, 0);
    // Sent straight to the field, which is no longer listening, so the stored shortcut must stay.
    QApplication::sendEvent(recorder, &key);
    EXPECT_EQ(settings().toggleShortcut(), QStringLiteral("Control+Escape"));
}

// Listening has to take keys from the whole application, not just from the field. The events go to
// a different widget while an application-wide shortcut waits for the same key, and neither may
// react, whether the press is recorded, refused or cancels.
TEST_F(ShortcutRecorder, KeysWhileListeningReachNoShortcutAndNoWidget) {
    struct Case {
        const char* name;
        quint32 scanCode;
        Qt::Key key;
        QString stored;
    };
    const std::vector<Case> cases = {
        {"recorded", xkey::f5, Qt::Key_F5, QStringLiteral("F5")},
        {"refused", xkey::t, Qt::Key_T, QStringLiteral("Control+Escape")},
        {"cancelling", xkey::escape, Qt::Key_Escape, QStringLiteral("Control+Escape")},
    };
    auto* other = new QWidget(host.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setToggleShortcut(QStringLiteral("Control+Escape"));
        int fired = 0;
        // Lives for one pass, so its key does not remain claimed in the next case.
        QShortcut shortcut(QKeySequence(c.key), host.get());
        shortcut.setContext(Qt::ApplicationShortcut);
        QObject::connect(&shortcut, &QShortcut::activated, [&] { ++fired; });
        click();
        // Qt sends this event before it tries its shortcuts; accepting it keeps the key from
        // triggering one. The press itself follows as a separate event.
        QKeyEvent override(QEvent::ShortcutOverride, c.key, Qt::NoModifier, c.scanCode, 0, 0);
        EXPECT_TRUE(QApplication::sendEvent(other, &override));
        EXPECT_TRUE(override.isAccepted());
        QKeyEvent down(QEvent::KeyPress, c.key, Qt::NoModifier, c.scanCode, 0, 0);
        // A true result means the event was dealt with although the plain widget has no use for
        // keys: the recorder took it on the way.
        EXPECT_TRUE(QApplication::sendEvent(other, &down));
        EXPECT_EQ(settings().toggleShortcut().toStdString(), c.stored.toStdString());
        EXPECT_EQ(fired, 0);
        // Of the three cases just the refused one is still listening here; it is stopped so that
        // the next click starts afresh.
        if (recorder->isListening())
            click();
    }
}

TEST_F(ShortcutRecorder, LeavingTheScreenWhileListeningEndsListeningAndClearsTheFlag) {
    click();
    ASSERT_TRUE(model->isShortcutInputFocused());
    // The window is hidden, not the field itself, so the recorder must notice losing the screen
    // along with its parent.
    host->hide();
    EXPECT_FALSE(recorder->isListening());
    EXPECT_FALSE(model->isShortcutInputFocused());
    // The filter is gone: a key press now records nothing.
    press(recorder, xkey::escape, Qt::Key_Escape);
    EXPECT_EQ(settings().toggleShortcut(), QStringLiteral("Control+Escape"));
}

// The model has a single focus flag for all recorders, and each start or stop overwrites it. It
// tells what the last change was, not whether some recorder is still listening.
TEST_F(ShortcutRecorder, TwoRecordersShareTheFlagAsTheLastChangeLeftIt) {
    auto* second = new ShortcutInputView(*model, "agentToggleShortcut", host.get());
    second->resize(200, 20);
    // Placed below the first, which is 20 high, so the two fields do not overlap.
    second->move(0, 30);
    click();
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(recorder->isListening()); // starting the second does not stop the first
    EXPECT_TRUE(second->isListening());
    // Stopping the second clears the shared flag while the first goes on listening; the two checks
    // below hold that state.
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_FALSE(model->isShortcutInputFocused());
    EXPECT_TRUE(recorder->isListening());
}

} // namespace
} // namespace orvanta::test
