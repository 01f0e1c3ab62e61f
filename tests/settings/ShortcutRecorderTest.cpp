// The shortcut recorder, driven by key events that carry X key codes as the X server sends them.
#include "settings/SettingsPageFixture.h"

#include <QShortcut>

namespace orvanta::test {
namespace {

using settings::page::ShortcutInputView;

class ShortcutRecorder : public SettingsPageFixture {
  public:
    ShortcutRecorder() {
        host = std::make_unique<QWidget>();
        recorder = new ShortcutInputView(*model, "toggleShortcut", host.get());
        recorder->resize(200, 20);
        host->show();
    }
    ~ShortcutRecorder() override { host.reset(); }

    void click() { QTest::mouseClick(recorder, Qt::LeftButton); }

    std::unique_ptr<QWidget> host;
    ShortcutInputView* recorder = nullptr;
};

struct Step {
    enum Kind { down, up, key } kind;
    quint32 scanCode;
    int qtKey;
    Qt::KeyboardModifiers held;
};

TEST_F(ShortcutRecorder, RecordsTheKeyWithTheModifiersSeenChanging) {
    struct Case {
        const char* name;
        std::vector<Step> beforeClick;
        std::vector<Step> afterClick;
        QString expected;
    };
    const Qt::KeyboardModifiers none;
    const std::vector<Case> cases = {
        {"control+shift+tab", {},
         {{Step::down, xkey::control, Qt::Key_Control, none},
          {Step::down, xkey::shift, Qt::Key_Shift, Qt::ControlModifier},
          {Step::key, xkey::tab, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}},
         QStringLiteral("Control+Shift+Tab")},
        {"super+d", {},
         {{Step::down, xkey::super, Qt::Key_Super_L, none}, {Step::key, xkey::d, Qt::Key_D, Qt::MetaModifier}},
         QStringLiteral("Command+D")},
        {"escape", {}, {{Step::key, xkey::escape, Qt::Key_Escape, none}}, QStringLiteral("Escape")},
        {"alt+tab", {},
         {{Step::down, xkey::alt, Qt::Key_Alt, none}, {Step::key, xkey::tab, Qt::Key_Tab, Qt::AltModifier}},
         QStringLiteral("Option+Tab")},
        {"unnamed key without modifiers", {}, {{Step::key, xkey::f13, Qt::Key_F13, none}}, QString()},
        {"unnamed key with control", {},
         {{Step::down, xkey::control, Qt::Key_Control, none}, {Step::key, xkey::f13, Qt::Key_F13, Qt::ControlModifier}},
         QStringLiteral("Control")},
        {"control held before the click", {{Step::down, xkey::control, Qt::Key_Control, none}},
         {{Step::key, xkey::t, Qt::Key_T, Qt::ControlModifier}}, QStringLiteral("T")},
        {"control held before, then shift", {{Step::down, xkey::control, Qt::Key_Control, none}},
         {{Step::down, xkey::shift, Qt::Key_Shift, Qt::ControlModifier},
          {Step::key, xkey::t, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier}},
         QStringLiteral("Control+Shift+T")},
        {"released before the key", {},
         {{Step::down, xkey::control, Qt::Key_Control, none},
          {Step::down, xkey::shift, Qt::Key_Shift, Qt::ControlModifier},
          {Step::up, xkey::control, Qt::Key_Control, Qt::ControlModifier | Qt::ShiftModifier},
          {Step::key, xkey::t, Qt::Key_T, Qt::ShiftModifier}},
         QStringLiteral("Shift+T")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setToggleShortcut(QStringLiteral("Control+Escape"));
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
        ASSERT_TRUE(recorder->isListening());
        EXPECT_TRUE(model->isShortcutInputFocused());
        EXPECT_EQ(recorder->displayText(), QStringLiteral("Listening for shortcut..."));
        run(c.afterClick);
        EXPECT_EQ(settings().toggleShortcut(), c.expected);
        EXPECT_FALSE(recorder->isListening());
        EXPECT_FALSE(model->isShortcutInputFocused());
        if (c.expected.isEmpty()) {
            EXPECT_EQ(recorder->displayText(), QStringLiteral("Click to set shortcut"));
        }
    }
}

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
    QApplication::sendEvent(recorder, &key);
    EXPECT_EQ(settings().toggleShortcut(), QStringLiteral("Control+Escape"));
}

TEST_F(ShortcutRecorder, TheRecordedKeyReachesNoShortcutAndNoWidget) {
    auto* other = new QWidget(host.get());
    int fired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), host.get());
    shortcut->setContext(Qt::ApplicationShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    click();
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier, xkey::escape, 0, 0);
    EXPECT_TRUE(QApplication::sendEvent(other, &override));
    EXPECT_TRUE(override.isAccepted());
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, xkey::escape, 0, 0);
    EXPECT_TRUE(QApplication::sendEvent(other, &down));
    EXPECT_EQ(settings().toggleShortcut(), QStringLiteral("Escape"));
    EXPECT_EQ(fired, 0);
}

TEST_F(ShortcutRecorder, LeavingTheScreenWhileListeningEndsListeningAndClearsTheFlag) {
    click();
    ASSERT_TRUE(model->isShortcutInputFocused());
    host->hide();
    EXPECT_FALSE(recorder->isListening());
    EXPECT_FALSE(model->isShortcutInputFocused());
    // The filter is gone: a key press now records nothing.
    press(recorder, xkey::escape, Qt::Key_Escape);
    EXPECT_EQ(settings().toggleShortcut(), QStringLiteral("Control+Escape"));
}

TEST_F(ShortcutRecorder, TwoRecordersShareTheFlagAsTheLastChangeLeftIt) {
    auto* second = new ShortcutInputView(*model, "agentToggleShortcut", host.get());
    second->resize(200, 20);
    second->move(0, 30);
    click();
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(recorder->isListening()); // starting the second does not stop the first
    EXPECT_TRUE(second->isListening());
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_FALSE(model->isShortcutInputFocused());
    EXPECT_TRUE(recorder->isListening());
}

} // namespace
} // namespace orvanta::test
