// The settings page's frame and the rows of its General and shortcut pages, driven through their widgets: what
// each change saves, logs and does, and in which order.
#include "settings/SettingsPageFixture.h"

#include "music/MusicTestRig.h"

#include "notch/NotchViewRegistry.h"
#include "platform/Autostart.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <mutex>

namespace orvanta::test {
namespace {

using settings::page::NotchSettingsView;
using settings::page::readSetting;
using settings::page::writeSetting;
using settings::page::SettingsSwitch;
using settings::page::ShortcutInputView;
using Section = NotchSettingsView::SettingsSection;

// Log lines of the settings category, each with the settings file as it stood when the line was written.
class OrderedLog {
  public:
    // Qt has one message handler for the whole process, so the one in force is kept in m_previous
    // and given back by the destructor. s_current is set first, so the handler finds its log from
    // the first message on. Since the destructor clears s_current, two of these logs must not be
    // alive at once.
    explicit OrderedLog(settings::AppSettings& settings) : m_settings(settings) {
        s_current = this;
        m_previous = qInstallMessageHandler(&OrderedLog::handler);
    }
    // Ends the capture: messages go to the earlier handler again. Lines not copied out before this
    // are lost with the object.
    ~OrderedLog() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // One captured message; fileThen is the whole file content at that moment, which lets a test
    // tell a save before the log line from one after it.
    struct Line {
        QString text;
        QByteArray fileThen;
    };
    QList<Line> lines;

  private:
    // Static because Qt takes a plain function pointer, so the object is reached through
    // s_current. Messages of other categories are dropped while the log is installed; they are not
    // passed on to m_previous. The category may be null, hence the check before its text is
    // compared.
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (s_current && context.category && QLatin1String(context.category) == appSettingsCategory)
        {
            s_current->m_settings.flush(); // what was handed to the writer before this line
            // Read after the flush above, so a save requested before the log line is in the bytes,
            // and one requested after it is not.
            s_current->lines.append({text, readFile(settingsFilePath())});
        }
    }
    static inline OrderedLog* s_current = nullptr;
    settings::AppSettings& m_settings;
    QtMessageHandler m_previous = nullptr;
};

// Looks up one top-level key in the saved JSON. A missing key gives a JSON null, so the comparison
// in the test fails with both values shown. Text that is not JSON, an empty file included, makes
// parse throw instead.
nlohmann::json fileValue(const QByteArray& file, const char* key) {
    const auto record = nlohmann::json::parse(file.toStdString());
    return record.value(key, nlohmann::json());
}

class SettingsPage : public SettingsPageFixture {
  public:
    // Records a shortcut as a user would: the click starts listening, then the key arrives without
    // modifiers, so a key that is usable alone is needed, such as F5. The ASSERT leaves this
    // function, not the calling test; the caller goes on and fails at its own checks.
    void record(ShortcutInputView* recorder, quint32 scanCode, int key) {
        ASSERT_TRUE(recorder);
        QTest::mouseClick(recorder, Qt::LeftButton);
        press(recorder, scanCode, key);
    }
};

// Runs one change per row through the same sequence: fresh files and model, open the page, note
// the file, act under an OrderedLog, then compare log, file and side effect. The cases are
// independent of each other because each pass starts by clearing the folder and rebuilding.
TEST_F(SettingsPage, GeneralRowsSaveLogAndActInOrder) {
    // One row of the page. act drives the widget, fileKey and fileExpected say what the JSON must
    // hold afterwards, log is the row's own message, and effect is an optional check of what
    // changed outside the settings file. With a null fileKey, fileExpected is not looked at.
    struct Case {
        QString label;
        std::function<void(SettingsPage&)> act;
        const char* fileKey; // nullptr: the settings file stays as it was
        nlohmann::json fileExpected;
        QString log;
        std::function<void(SettingsPage&)> effect;
    };
    // The expected values are the opposite of the state after a reset: a switch that starts on
    // expects false after its click, one that starts off expects true. A changed default therefore
    // needs a changed row here.
    const std::vector<Case> cases = {
        {QStringLiteral("Quick Terminal Shortcut:"),
         [](SettingsPage& t) { t.record(t.control<ShortcutInputView>("Quick Terminal Shortcut:"), xkey::f5,
                                        Qt::Key_F5); },
         "toggleShortcut", "F5", QStringLiteral("Toggle shortcut updated: F5"), {}},
        {QStringLiteral("Tavrin Chat Shortcut:"),
         [](SettingsPage& t) { t.record(t.control<ShortcutInputView>("Tavrin Chat Shortcut:"), xkey::f5,
                                        Qt::Key_F5); },
         "agentToggleShortcut", "F5", QStringLiteral("Agent toggle shortcut updated: F5"), {}},
        {QStringLiteral("Enable Terminal Progress Tracker:"),
         [](SettingsPage& t) { QTest::mouseClick(t.control<SettingsSwitch>("Enable Terminal Progress Tracker:"),
                                                 Qt::LeftButton); },
         "enableCurrentLineDisplay", false, QStringLiteral("Current line display setting updated: false"),
         [](SettingsPage& t) { EXPECT_FALSE(t.model->isCurrentLineMonitoring()); }},
        {QStringLiteral("Enable MPD Integration:"),
         [](SettingsPage& t) {
             t.model->setupMusicNotificationObservers(); // as the notch view does when it appears
             // Without this the effect below would hold even if the switch did nothing, as the
             // model would not have been observing in the first place. In a lambda the ASSERT
             // returns from the lambda alone.
             ASSERT_TRUE(t.model->isObservingMusic());
             QTest::mouseClick(t.control<SettingsSwitch>("Enable MPD Integration:"), Qt::LeftButton);
         },
         "enableAppleMusicIntegration", false, QStringLiteral("MPD integration setting updated: false"),
         [](SettingsPage& t) { EXPECT_FALSE(t.model->isObservingMusic()); }},
        {QStringLiteral("Idle Music Style:"),
         [](SettingsPage& t) {
             QComboBox* menu = t.control<QComboBox>("Idle Music Style:");
             ASSERT_TRUE(menu);
             // Pins the entry that the End key is to reach: index 3 is the last one, and choosing
             // it must store onlyArtwork.
             EXPECT_EQ(menu->itemText(3), QStringLiteral("Only Artwork"));
             menu->setFocus();
             // End moves the closed menu to its last entry. The menu starts on index 0, so this is
             // a real change and is saved and logged once.
             QTest::keyClick(menu, Qt::Key_End);
         },
         "idleNotchMusicStyle", "onlyArtwork", QStringLiteral("Idle notch music style updated: onlyArtwork"), {}},
        {QStringLiteral("Show Now Playing Name:"),
         [](SettingsPage& t) { QTest::mouseClick(t.control<SettingsSwitch>("Show Now Playing Name:"),
                                                 Qt::LeftButton); },
         "showNowPlayingName", true, QStringLiteral("Now playing name display setting updated: true"), {}},
        {QStringLiteral("Start at Login:"),
         [](SettingsPage& t) { QTest::mouseClick(t.control<SettingsSwitch>("Start at Login:"), Qt::LeftButton); },
         nullptr, {}, QStringLiteral("Start at login setting updated: true"),
         [](SettingsPage&) { EXPECT_TRUE(QFileInfo::exists(platform::autostartFilePath())); }},
        {QStringLiteral("Reduce CPU & GPU usage when the computer is in power-saver mode:"),
         [](SettingsPage& t) {
             // The label is the key by which the control is found, so its text here must match the
             // page's letter for letter, the ampersand included.
             QTest::mouseClick(
                 t.control<SettingsSwitch>("Reduce CPU & GPU usage when the computer is in power-saver mode:"),
                 Qt::LeftButton);
         },
         "enableCPUThrottling", true, QStringLiteral("CPU throttling setting updated: true"), {}},
        {QStringLiteral("Extremely Minimal Notch:"),
         [](SettingsPage& t) { QTest::mouseClick(t.control<SettingsSwitch>("Extremely Minimal Notch:"),
                                                 Qt::LeftButton); },
         "extremelyMinimalNotch", true, QStringLiteral("Extremely minimal notch setting updated: true"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        // The folder goes before rebuild(), so that the new model finds no saved values from the
        // previous case.
        removeSettingsFolder();
        // Whatever an earlier test left where the autostart entry goes.
        const QString autostart = QFileInfo(platform::autostartFilePath()).path();
        // The path is the folder of the autostart entry. remove() deals with a plain file standing
        // in its place and removeRecursively() with a real folder, so whichever is there goes. A
        // leftover entry would let the check for the file's existence pass without the click.
        QFile::remove(autostart);
        QDir(autostart).removeRecursively();
        rebuild();
        // Opened before the file is read and the log installed, so that building the page is not
        // counted as part of the change.
        open(Section::general);
        const QByteArray before = fileNow();
        // Held by pointer so that the capture can be ended in the middle of the pass, before the
        // file is read again and the effect is checked.
        std::unique_ptr<OrderedLog> log = std::make_unique<OrderedLog>(settings());
        c.act(*this);
        // Copied out because the log is destroyed on the next line.
        const QList<OrderedLog::Line> lines = log->lines;
        log.reset();
        const QByteArray after = fileNow();
        // The autostart switch's own success line comes from the settings store, before the row's.
        const qsizetype own = c.fileKey ? 0 : 1;
        // own is the index of the row's own message. For a saved row it is 0 and one line is
        // expected; for Start at Login it is 1 and two are expected. The ASSERT also keeps the
        // indexing below within the list.
        ASSERT_EQ(lines.size(), own + 1);
        if (own) {
            EXPECT_EQ(lines[0].text, QStringLiteral("Successfully registered Orvanta as login item"));
        }
        EXPECT_EQ(lines[own].text, c.log);
        if (c.fileKey) {
            // Shows that the change reached the file at all; the next check then shows that it
            // reached the right key with the right value.
            EXPECT_NE(after, before);
            EXPECT_EQ(fileValue(fileNow(), c.fileKey), c.fileExpected);
            // In this branch own is 0, so lines[0] is the row's message. Its snapshot equal to the
            // final file means that the save was complete when the message was written and that
            // nothing was written later.
            EXPECT_EQ(lines[0].fileThen, after) << "the log line comes after the save";
        } else {
            // The login switch acts through the autostart entry, so the settings file must keep
            // its bytes.
            EXPECT_EQ(after, before);
        }
        // Calling an empty std::function throws, and several rows have no effect to check.
        if (c.effect)
            c.effect(*this);
    }
}

// Off and on again on a real daemon: while off nothing of the player reaches the notch; on again, one watcher
// (one idle wait on the daemon per player change) brings the current song.
TEST(SettingsMusicSwitch, OffAndOnAgainLeavesOneObserverOfThePlayer) {
    // Declared before the rig and the view, so it is destroyed after them: the view goes first,
    // then the rig with its model, then the daemon they talk to.
    MpdServer server;
    ASSERT_TRUE(server.isReady()) << server.error().toStdString();
    // Cleared before the rig is made, so the integration starts from its default, which the ASSERT
    // on enableAppleMusicIntegration() below requires to be on.
    removeSettingsFolder();
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    NotchSettingsView view(model);
    view.resize(view.sizeHint());
    view.show();
    view.setOpenSection(Section::general);
    SettingsSwitch* music = nullptr;
    // The switch is found through its row: the label with the right text, then the switch under
    // the same parent widget. A renamed label leaves music null, which the ASSERT below reports.
    for (QLabel* label : view.sectionPage()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Enable MPD Integration:"))
            music = label->parentWidget()->findChild<SettingsSwitch*>();
    ASSERT_TRUE(music);
    // The first click has to switch off and the second on; starting from off would turn the whole
    // test round.
    ASSERT_TRUE(model.appSettings()->enableAppleMusicIntegration());
    model.setupMusicNotificationObservers();
    // The queue is built while the model observes: alpha at position 1 and beta at position 2, as
    // mpc counts from 1.
    server.mpc({QStringLiteral("add"), MpdServer::alpha});
    server.mpc({QStringLiteral("add"), MpdServer::beta});
    server.mpc({QStringLiteral("play"), QStringLiteral("1")});
    // A starting point for the off phase: the name must have arrived once, or its staying the same
    // later would prove nothing.
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingName() == QStringLiteral("Alpha Song"); }));

    QTest::mouseClick(music, Qt::LeftButton);
    EXPECT_FALSE(model.isObservingMusic());
    // The daemon moves on to the second song while nobody in the model should be listening.
    server.mpc({QStringLiteral("play"), QStringLiteral("2")});
    // A fixed wait, since the absence of a change cannot be waited for. It gives a watcher that
    // was left running time to deliver the new song.
    QTest::qWait(600);
    EXPECT_EQ(model.nowPlayingName(), QStringLiteral("Alpha Song"));

    QTest::mouseClick(music, Qt::LeftButton);
    EXPECT_TRUE(model.isObservingMusic());
    // No player command follows the second click, so Beta Song can only come from the model asking
    // for the current state when it starts observing again.
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingName() == QStringLiteral("Beta Song"); }));
    QTest::qWait(300); // the watcher waits on the daemon again
    // Marked once the watcher is back in its wait, so that what the restart itself sent is left
    // out of the count below.
    server.markLog();
    // One player change ends the wait of each watcher, which then asks to wait again. One watcher
    // thus sends one idle; a second one left over from before the switch would make it two.
    server.mpc({QStringLiteral("pause")});
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return !model.nowPlaying(); }));
    // Leaves time for the renewed wait to show up in the daemon's log, and for that of a surplus
    // watcher too.
    QTest::qWait(300);
    EXPECT_EQ(server.commandCount(QStringLiteral("idle")), 1) << server.log().toStdString();
    removeSettingsFolder();
}

// The other direction from the row test: the setting is changed behind the menu's back, and the
// open page must show it without being opened again.
TEST_F(SettingsPage, MusicStyleMenuFollowsTheSetting) {
    open(Section::general);
    QComboBox* menu = control<QComboBox>("Idle Music Style:");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->currentIndex(), 0);
    // Set through the settings object rather than the widget, so the menu can learn of it only by
    // following the setting.
    settings().setIdleNotchMusicStyle(settings::IdleNotchMusicStyle::onlyOscillator);
    EXPECT_EQ(menu->currentText(), QStringLiteral("Only Oscillator")); // follows the setting
}

// Drives each shortcut row with the same key and checks the file and the log. Tab, terminal and
// agent shortcuts log a line; search and pane shortcuts are saved silently.
TEST_F(SettingsPage, ShortcutPageRowsSaveAndLogAsTheirKindAsks) {
    // fileKey is used twice: as the key in the saved JSON and as the name given to readSetting and
    // writeSetting.
    struct Case {
        Section section;
        QString label;
        const char* fileKey;
        QString log; // empty: saved without a log line
    };
    // The three search rows occur under both sections with the same keys, because both pages edit
    // the same settings.
    const std::vector<Case> cases = {
        {Section::terminalShortcuts, QStringLiteral("Quick Terminal Shortcut:"), "toggleShortcut",
         QStringLiteral("Toggle shortcut updated: F5")},
        {Section::terminalShortcuts, QStringLiteral("Agent AI Shortcut:"), "agentToggleShortcut",
         QStringLiteral("Agent toggle shortcut updated: F5")},
        {Section::terminalShortcuts, QStringLiteral("Previous Tab:"), "previousTabShortcut",
         QStringLiteral("Previous tab shortcut updated: F5")},
        {Section::terminalShortcuts, QStringLiteral("Next Tab:"), "nextTabShortcut",
         QStringLiteral("Next tab shortcut updated: F5")},
        {Section::terminalShortcuts, QStringLiteral("New Tab:"), "newTabShortcut",
         QStringLiteral("New tab shortcut updated: F5")},
        {Section::terminalShortcuts, QStringLiteral("Close Tab:"), "closeTabShortcut",
         QStringLiteral("Close tab shortcut updated: F5")},
        {Section::terminalShortcuts, QStringLiteral("Find:"), "searchShortcut", {}},
        {Section::terminalShortcuts, QStringLiteral("Find Next:"), "searchNextShortcut", {}},
        {Section::terminalShortcuts, QStringLiteral("Find Previous:"), "searchPreviousShortcut", {}},
        {Section::terminalShortcuts, QStringLiteral("Horizontal:"), "splitHorizontalShortcut", {}},
        {Section::terminalShortcuts, QStringLiteral("Vertical:"), "splitVerticalShortcut", {}},
        {Section::terminalShortcuts, QStringLiteral("Next Pane:"), "nextPaneShortcut", {}},
        {Section::terminalShortcuts, QStringLiteral("Previous Pane:"), "previousPaneShortcut", {}},
        {Section::terminalShortcuts, QStringLiteral("Close Pane:"), "closePaneShortcut", {}},
        {Section::search, QStringLiteral("Find:"), "searchShortcut", {}},
        {Section::search, QStringLiteral("Find Next:"), "searchNextShortcut", {}},
        {Section::search, QStringLiteral("Find Previous:"), "searchPreviousShortcut", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        removeSettingsFolder();
        // The model is not rebuilt between cases, so its values are written out again here. The
        // file then exists in full before the change, and a difference afterwards comes from the
        // change and not from the file being created.
        settings().save();
        // Neighbouring cases share a section, so going through General first makes the next open()
        // a real change of section for each of them.
        open(Section::general);
        open(c.section);
        const QByteArray before = fileNow();
        ShortcutInputView* recorder = control<ShortcutInputView>(c.label);
        // Taken before the recording, to be put back at the end of the pass.
        const QString previous = readSetting(settings(), c.fileKey).toString();
        // Installed after the page is open and the old value is read, so just the recording can
        // add lines.
        OrderedLog log(settings());
        record(recorder, xkey::f5, Qt::Key_F5);
        EXPECT_EQ(fileValue(fileNow(), c.fileKey), "F5");
        EXPECT_NE(fileNow(), before);
        if (c.log.isEmpty()) {
            EXPECT_TRUE(log.lines.isEmpty());
        } else {
            // An ASSERT because lines[0] is read next. Exactly one line also rules out a second
            // message for the same change.
            ASSERT_EQ(log.lines.size(), 1);
            EXPECT_EQ(log.lines[0].text, c.log);
        }
        // Frees F5 for the next case. Left in place on toggleShortcut, it would make the agent
        // shortcut's recorder refuse the key as already used, and the search rows that come a
        // second time would find no change to save. The log is still installed here, but its lines
        // have been checked by now.
        writeSetting(settings(), c.fileKey, previous);
    }
}

// Records on one page and reads on the other, once for a search shortcut and once for the agent
// shortcut, whose row has a different label on each page.
TEST_F(SettingsPage, TheSameSettingShowsAlikeOnBothPages) {
    open(Section::search);
    record(control<ShortcutInputView>("Find:"), xkey::f5, Qt::Key_F5);
    open(Section::terminalShortcuts);
    EXPECT_EQ(control<ShortcutInputView>("Find:")->displayText(), QStringLiteral("F5"));
    // F6 and not F5, because Find has just taken F5 and the agent shortcut's recorder refuses a
    // key held by another global hot key.
    record(control<ShortcutInputView>("Agent AI Shortcut:"), xkey::f6, Qt::Key_F6);
    open(Section::general);
    EXPECT_EQ(control<ShortcutInputView>("Tavrin Chat Shortcut:")->displayText(), QStringLiteral("F6"));
}

TEST_F(SettingsPage, RecordingTheSameShortcutSavesAndLogsNothing) {
    open(Section::general);
    // Set and saved before anything is measured, so memory and file agree on F5 and the recording
    // below brings no new value.
    settings().setToggleShortcut(QStringLiteral("F5"));
    settings().save();
    const QByteArray before = fileNow();
    const QFileInfo info(settingsFilePath());
    // The time catches a rewrite with identical bytes, which comparing the content alone would
    // miss.
    const QDateTime modified = info.lastModified();
    LogCapture log;
    record(control<ShortcutInputView>("Quick Terminal Shortcut:"), xkey::f5, Qt::Key_F5);
    EXPECT_TRUE(log.texts(appSettingsCategory).isEmpty());
    // Asked of a new QFileInfo, since the earlier object may answer from what it has cached.
    EXPECT_EQ(QFileInfo(settingsFilePath()).lastModified(), modified);
    EXPECT_EQ(fileNow(), before);
}

TEST_F(SettingsPage, ShowingASectionWritesAndLogsNothing) {
    // The empty array stands for no settings file at all. The other file holds values that
    // controls may be unable to show as they stand, such as a size of 1e300; showing them must not
    // write a corrected value back.
    const QList<QByteArray> files = {
        QByteArray(),
        QByteArray(R"({"terminalScrollbackLines":250000,"notchIconSize":1e300,"notchBackground":"foo",)"
                   R"("notchShadow":"bar"})"),
    };
    for (const QByteArray& file : files) {
        SCOPED_TRACE(file.toStdString());
        removeSettingsFolder();
        if (!file.isEmpty())
            writeSettingsFile(file);
        // The model is rebuilt after the file is in place, so it loads that file; before is read
        // after this, so the comparison covers the showing and not the loading.
        rebuild();
        const QByteArray before = fileNow();
        LogCapture log;
        for (Section section : NotchSettingsView::allSections()) {
            open(section);
            EXPECT_EQ(view->openSection(), section);
        }
        // Going back to General also leaves the last section of the list, so that closing it is
        // covered too.
        open(Section::general);
        EXPECT_EQ(fileNow(), before);
        EXPECT_TRUE(log.texts(appSettingsCategory).isEmpty()) << log.texts(appSettingsCategory).join("\n").toStdString();
        EXPECT_TRUE(log.texts(QStringLiteral("Pellwick.Orvanta.UserData")).isEmpty());
    }
}

TEST_F(SettingsPage, OpensOnGeneralAndTabsSwitchTheSection) {
    NotchSettingsView& page = open(Section::general);
    EXPECT_EQ(page.openSection(), Section::general);
    QTest::mouseClick(page.tabButton(Section::search), Qt::LeftButton);
    EXPECT_EQ(page.openSection(), Section::search);
    EXPECT_TRUE(control<ShortcutInputView>("Find:"));
    // Destroys the page, so the reference page above is no longer valid from here on.
    view.reset();
    EXPECT_EQ(open().openSection(), Section::general); // a new page view starts on General again
}

// Covers a recorder that goes away while it is listening: the model's focus flag must not stay set
// for a field that no longer exists.
TEST_F(SettingsPage, SwitchingSectionWhileListeningClearsTheFocusFlag) {
    open(Section::general);
    ShortcutInputView* recorder = control<ShortcutInputView>("Quick Terminal Shortcut:");
    QTest::mouseClick(recorder, Qt::LeftButton);
    // Needed for the test to mean something: the flag has to be set before its clearing can be
    // seen.
    ASSERT_TRUE(model->isShortcutInputFocused());
    QTest::mouseClick(view->tabButton(Section::appearance), Qt::LeftButton);
    EXPECT_FALSE(model->isShortcutInputFocused());
    // No recorder is left listening: the key goes nowhere.
    press(view.get(), xkey::f5, Qt::Key_F5);
    // Still the default. A recorder left listening would have stored F5 here, which is usable
    // without modifiers.
    EXPECT_EQ(settings().toggleShortcut(), QStringLiteral("Control+Escape"));
}

TEST_F(SettingsPage, DoneWritesTheFileAndCollapses) {
    model->expand(notch::NotchPage::settings);
    // Animations run on the test's clock, so the expansion is moved forward by hand before its
    // result is checked.
    clock.advance(1);
    ASSERT_TRUE(model->isExpanded());
    open();
    // With the file gone, its existence after the click can come only from Done writing it, even
    // though no setting has changed.
    QFile::remove(settingsFilePath());
    QTest::mouseClick(view->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(QFileInfo::exists(settingsFilePath()));
    // The collapse needs the clock to move, whereas the file is checked before that, so the save
    // may not wait for the animation.
    clock.advance(1);
    EXPECT_FALSE(model->isExpanded());
}

TEST_F(SettingsPage, AboutButtonsShowThePanelAndCollapse) {
    // true presses the icon in the header, false the About button in the footer. Both must show
    // the panel once and end collapsed; they differ in the order of the two.
    for (bool header : {true, false}) {
        SCOPED_TRACE(header);
        int shown = 0;
        bool expandedWhenShown = false;
        // The callback notes whether the notch was still expanded at the moment it was called,
        // which is how the order is seen after the fact. It refers to locals of this pass, so it
        // must be taken out again before they go.
        notch::NotchViewRegistry::shared().setShowAboutPanel([&] {
            ++shown;
            expandedWhenShown = model->isExpanded();
        });
        model->expand(notch::NotchPage::settings);
        clock.advance(1);
        open();
        QTest::mouseClick(header ? view->iconButton() : view->aboutButton(), Qt::LeftButton);
        clock.advance(1);
        EXPECT_EQ(shown, 1);
        EXPECT_FALSE(model->isExpanded());
        // The header shows the panel first, the footer collapses first.
        EXPECT_EQ(expandedWhenShown, header);
        // Removes the callback while shown and expandedWhenShown still exist; the registry is
        // shared and would otherwise keep references to dead locals.
        notch::NotchViewRegistry::shared().clear();
    }
}

// An accepted press is not handed on by Qt to the parent widget, so a click on an empty part of
// the frame cannot act on what lies behind the page.
TEST_F(SettingsPage, AClickOnTheFrameStaysOnThePage) {
    open();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &press);
    EXPECT_TRUE(press.isAccepted());
}

TEST(SettingsPageLabels, UpdateButtonFollowsTheUpdater) {
    using Label = NotchSettingsView::UpdateLabel;
    // updatable and latest are optional because the answer may not be known yet; an empty optional
    // is a case of its own, distinct from false.
    struct Case {
        bool checking, downloading;
        std::optional<bool> updatable;
        std::optional<QString> latest;
        QString symbol, text;
        bool enabled;
    };
    const QString circle = QStringLiteral("arrow.clockwise.circle");
    // The rows go by precedence. With all inputs set, checking wins; without it, downloading wins
    // and has no symbol. An offer such as "Update to 2.0" needs updatable to be true and a version
    // to name; if either is lacking, the button falls back to checking for updates.
    const std::vector<Case> cases = {
        {true, true, true, QStringLiteral("2.0"), circle, QStringLiteral("Checking..."), false},
        {false, true, true, QStringLiteral("2.0"), QString(), QStringLiteral("Downloading..."), false},
        {false, false, true, QStringLiteral("2.0"), QStringLiteral("arrow.down.circle.fill"),
         QStringLiteral("Update to 2.0"), true},
        {false, false, true, std::nullopt, circle, QStringLiteral("Check for Updates"), true},
        {false, false, std::nullopt, QStringLiteral("2.0"), circle, QStringLiteral("Check for Updates"), true},
        {false, false, false, QStringLiteral("2.0"), circle, QStringLiteral("Check for Updates"), true},
    };
    for (const Case& c : cases) {
        const Label label = NotchSettingsView::updateLabel(c.checking, c.downloading, c.updatable, c.latest);
        EXPECT_EQ(label.symbol, c.symbol) << c.text.toStdString();
        EXPECT_EQ(label.text, c.text);
        EXPECT_EQ(label.enabled, c.enabled) << c.text.toStdString();
    }
}

TEST(SettingsPageLabels, VersionFallsBackToOnePointZero) {
    // The version belongs to the whole application, so it is kept and put back at the end for
    // tests that run later.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("3.4.5"));
    EXPECT_EQ(NotchSettingsView::versionText(), QStringLiteral("v3.4.5"));
    // An empty version is what an application that sets none would report; the text must then
    // still show a number.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(NotchSettingsView::versionText(), QStringLiteral("v1.0"));
    QCoreApplication::setApplicationVersion(saved);
}

} // namespace
} // namespace orvanta::test

namespace orvanta::test {
namespace {

// Every section draws its rows on the page (pictures written to ORVANTA_SCREENSHOT_DIR when set).
TEST_F(SettingsPage, EverySectionDrawsOnThePage) {
    // Renders each section off screen and counts samples that differ from the background, which
    // shows that something was drawn but not whether it looks right.
    for (Section section : NotchSettingsView::allSections()) {
        SCOPED_TRACE(NotchSettingsView::title(section).toStdString());
        open(section);
        QTest::qWait(250); // past the cross-fade
        QImage picture(view->size(), QImage::Format_ARGB32);
        // The same colour is compared in the loop below; the two must be changed together or the
        // whole area counts as drawn.
        picture.fill(QColor(20, 20, 20));
        view->render(&picture);
        const QByteArray dir = qgetenv("ORVANTA_SCREENSHOT_DIR");
        // The section's number is in the name, so the pictures of one run do not overwrite each
        // other.
        if (!dir.isEmpty())
            picture.save(QString::fromLocal8Bit(dir) + QStringLiteral("/settings-%1.png").arg(int(section)));
        // The page area holds drawn content: many pixels differ from the fill.
        QWidget* viewport = view->sectionPage()->parentWidget();
        // The viewport's rectangle is moved into the view's coordinates, which are those of the
        // picture, and cut to the picture so that pixelColor is not asked for a point outside it.
        // The frame and the tabs stay out of the count.
        const QRect area = QRect(viewport->mapTo(view.get(), QPoint()), viewport->size()) & picture.rect();
        int drawn = 0;
        // Every second pixel in both directions is enough: an area of 100 by 100 gives 50 by 50,
        // that is 2500 samples. The limit of 200 samples thus stands for roughly 800 differing
        // pixels.
        for (int y = area.top(); y < area.bottom(); y += 2)
            for (int x = area.left(); x < area.right(); x += 2)
                drawn += picture.pixelColor(x, y) != QColor(20, 20, 20);
        EXPECT_GT(drawn, 200);
    }
}

} // namespace
} // namespace orvanta::test
