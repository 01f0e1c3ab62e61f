// The terminal page: every tab kept alive with only the selected one shown, the keyboard handed to its
// focused pane, the overlays, the key-monitor token and the working-directory chip with its folder opening.
#include "terminal/ui/PageFixture.h"

#include "platform/FileManager.h"
#include "support/PrivateDBus.h"
#include "terminal/ui/AssistiveTerminalPanel.h"
#include "terminal/ui/CWDButton.h"
#include "terminal/ui/OverlaySlot.h"
#include "terminal/ui/SessionTerminalView.h"
#include "terminal/ui/SplitViews.h"
#include "terminal/ui/TerminalTabBarView.h"
#include "terminal/ui/TerminalKeyMonitor.h"
#include "terminal/ui/TerminalPageRegistry.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

using namespace orvanta;
using namespace orvanta::terminal;
using namespace orvanta::terminal::ui;
using notch::NotchPage;

namespace {

// Places the terminal page in a plain window, changes the model or sends mouse events, and reads
// back which tab views, overlays and chip the page shows. Delayed work such as handing over the
// keyboard runs on the fixture's clock and moves on only with clock.advance(), while springs,
// pulses and D-Bus replies need real time and are awaited with QTest::qWaitFor(). Tab views count
// as visible only once the window is shown and the notch is expanded on the terminal page, so
// tests that need them set that up first. The two tests without the fixture check path shortening
// and folder opening on their own.
class SessionTerminalViewTest : public test::PageFixture {
  protected:
    SessionTerminalViewTest() {
        page = new SessionTerminalView(model.get(), nullptr, &window);
        window.resize(1000, 690);
        // No layout manages the page, so it takes the window's rectangle, and the window has to be
        // resized before this.
        page->setGeometry(window.rect());
    }
    // The registry is shared by the whole process. One registered factory captures a local
    // variable of its test by reference, so it must not be left for a later page to call.
    ~SessionTerminalViewTest() override { TerminalPageRegistry::shared().clear(); }

    // Looks the view up by the tab's id rather than its position, since positions shift when a tab
    // is closed.
    SplitPaneView* viewOf(int index) const { return page->terminalArea()->splitViewFor(tab(index)->id()); }
    QList<bool> shownTabs() const {
        QList<bool> shown;
        for (int i = 0; i < model->terminalSessions().size(); ++i)
            shown << viewOf(i)->isVisible();
        return shown;
    }
    NotchTerminal* focusedWidget(int index) const { return widgetOf(tab(index)->focusedPane()); }

    QWidget window;
    // Owned by the window as its child.
    SessionTerminalView* page;
};

// Receives what the page asks the file manager to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QStringList shown;
  public slots:
    // QtDBus matches an incoming call by the slot's name and argument types, so both have to stay
    // as the file manager interface has them. The second argument is not needed here.
    void ShowFolders(const QStringList& uris, const QString&) { shown << uris; }
};

// Receives the file URLs handed to the desktop.
class UrlSink : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // Called by name through QDesktopServices::setUrlHandler(), so it has to remain a slot taking
    // one QUrl.
    void open(const QUrl& url) { opened << url; }
};

TEST_F(SessionTerminalViewTest, OnlyTheSelectedTabShowsAndEveryTabKeepsItsWidgets) {
    model->addNewSession();
    model->addNewSession();
    model->setSelectedSessionIndex(1);
    showOnTerminalPage();
    activate(window);
    // Kept to compare by pointer later: switching tabs must show the same widgets, not new ones.
    QList<NotchTerminal*> widgets;
    for (int i = 0; i < 3; ++i)
        widgets << focusedWidget(i);
    EXPECT_EQ(shownTabs(), QList<bool>({false, true, false}));
    EXPECT_EQ(page->terminalArea()->terminalOpacity(0), 0.001);
    EXPECT_EQ(page->terminalArea()->terminalOpacity(1), 1.0);
    // Every tab's view fills the area, inside its padding.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(viewOf(i)->geometry(), page->terminalArea()->rect().adjusted(16, 5, -16, 0));

    // A click on the area reaches only the shown tab.
    const QPoint centre = page->terminalArea()->rect().center();
    // childAt() skips hidden widgets, so although all three views cover this point, the selected
    // tab's terminal is the one found.
    EXPECT_EQ(page->terminalArea()->childAt(centre), widgets[1]);

    model->setSelectedSessionIndex(2);
    EXPECT_EQ(shownTabs(), QList<bool>({false, false, true}));
    EXPECT_FALSE(widgets[2]->hasFocus());
    // The view changes at once, but the keyboard follows 0.1 s later on the clock.
    clock.advance(0.1);
    EXPECT_TRUE(widgets[2]->hasFocus());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(focusedWidget(i), widgets[i]) << "no tab's widget is made anew";

    // Closed tabs leave; new ones come in front.
    model->closeSession(0);
    EXPECT_EQ(page->terminalArea()->splitViews().size(), 2u);
    // After tab 0 closes, the former tabs 1 and 2 become 0 and 1, and the first entry must belong
    // to the new tab 0.
    EXPECT_EQ(page->terminalArea()->splitViews().front().second, viewOf(0));
    model->addNewSession();
    EXPECT_EQ(page->terminalArea()->splitViews().size(), 3u);
    EXPECT_EQ(shownTabs(), QList<bool>({false, false, true}));
}

TEST_F(SessionTerminalViewTest, TheKeyboardGoesToTheFocusedPaneWhenThePageShows) {
    model->addNewSession();
    activate(window);
    NotchTerminal* selected = focusedWidget(1);
    EXPECT_EQ(shownTabs(), QList<bool>({false, false})) << "collapsed";

    // Opening on another page shows and focuses nothing; switching to the terminal page does.
    model->setPage(NotchPage::settings);
    model->setIsExpanded(true);
    // Twice the focus delay, so a wrongly scheduled hand-over would have happened by now.
    clock.advance(0.2);
    EXPECT_EQ(shownTabs(), QList<bool>({false, false}));
    EXPECT_FALSE(selected->hasFocus());
    model->setPage(NotchPage::terminal);
    EXPECT_EQ(shownTabs(), QList<bool>({false, true}));
    // 0.09 and then 0.01 probe both sides of the 0.1 s delay.
    clock.advance(0.09);
    EXPECT_FALSE(selected->hasFocus());
    clock.advance(0.01);
    EXPECT_TRUE(selected->hasFocus());

    // Collapsing hides every tab; opening again on the terminal page focuses the focused pane as it is then.
    model->setIsExpanded(false);
    EXPECT_EQ(shownTabs(), QList<bool>({false, false}));
    model->splitPane(SplitAxis::horizontal);
    model->setIsExpanded(true);
    // The focused pane changes after the page opens but before the delay is over. The front pane
    // still gets the keyboard, so the target is looked up when the delay ends, not when it starts.
    tab(1)->setFocusedPaneId(tab(1)->allPanes().front()->id());
    clock.advance(0.1);
    EXPECT_TRUE(focusedWidget(1)->hasFocus());
}

TEST_F(SessionTerminalViewTest, WithoutTabsTheAreaSaysSo) {
    model->setTerminalSessions({});
    EXPECT_TRUE(page->terminalArea()->splitViews().empty());
    EXPECT_EQ(page->bottomToolbar()->cwdButton(), nullptr);
    EXPECT_EQ(page->tabBar()->height(), TerminalTabBarView::barHeight);
    showOnTerminalPage();
    window.show();
    const QImage picture = page->terminalArea()->grab().toImage();
    bool ink = false;
    // Scans only the middle row, where the centred message is expected, and stops at the first lit
    // pixel.
    for (int x = 0; x < picture.width() && !ink; ++x)
        ink = qGray(picture.pixel(x, picture.height() / 2)) > 60;
    EXPECT_TRUE(ink) << TerminalAreaView::emptyStateText().toStdString();
}

TEST_F(SessionTerminalViewTest, OverlaysFollowTheirFlagsInOrder) {
    TerminalPageRegistry::shared().setAnalysisOverlay([](notch::NotchModel*, QWidget* parent) {
        auto* label = new QLabel(QStringLiteral("analysis"), parent);
        // A fixed size makes the expected position below computable.
        label->setFixedSize(400, 200);
        return label;
    });
    // A QPointer, because the overlay's widgets are destroyed when it closes, and this then
    // becomes null instead of dangling.
    QPointer<QLabel> chat;
    TerminalPageRegistry::shared().setAssistantChatView([&chat](notch::NotchModel*, QWidget* parent) {
        chat = new QLabel(QStringLiteral("chat"), parent);
        return chat.data();
    });
    showOnTerminalPage();
    activate(window);
    EXPECT_EQ(page->analysisOverlay()->view(), nullptr);

    model->setIsShowAssistiveTerminal(true); // without an animation: at once
    // Switched on after the assistive terminal, yet it must end up behind it: the stacking does
    // not depend on which was shown first.
    model->setIsShowAnalysis(true);
    QWidget* analysis = page->analysisOverlay()->view();
    auto* assistive = qobject_cast<AssistiveTerminalPanel*>(page->assistanceOverlay()->view());
    ASSERT_NE(analysis, nullptr);
    ASSERT_NE(assistive, nullptr);
    const QRect area = page->terminalArea()->rect();
    // Centred, 40 points above the bottom of the area.
    EXPECT_EQ(analysis->geometry(), QRect((area.width() - 400) / 2, area.height() - 40 - 200, 400, 200));
    // The frame is compared instead of the widget's own geometry, because it need not start at the
    // widget's corner.
    const QRect frame(assistive->mapTo(page->terminalArea(), assistive->frameRect().topLeft()),
                      assistive->frameRect().size());
    EXPECT_EQ(frame, QRect((area.width() - 540) / 2, area.height() - 40 - 500, 540, 500));
    // The assistive terminal lies in front of the analysis panel, both in front of the tabs.
    const QObjectList& stack = page->terminalArea()->children();
    // Qt paints siblings in the order of the children list, so a higher index lies further in
    // front.
    EXPECT_GT(stack.indexOf(assistive), stack.indexOf(analysis));
    EXPECT_GT(stack.indexOf(analysis), stack.indexOf(viewOf(0)));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->parentWidget(), assistive);
    EXPECT_EQ(chat->y(), assistive->frameRect().top() + 44);

    // The close button hides the panel (with its spring) and gives the keyboard back to the terminal.
    window.setFocus();
    // The window took the focus just before, so finding it on the terminal afterwards shows that
    // closing handed it over.
    QTest::mouseClick(assistive->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(model->isShowAssistiveTerminal());
    EXPECT_TRUE(page->assistanceOverlay()->isTransitioning());
    // The view stays until its spring has run out in real time; the keyboard hand-over after it
    // waits on the clock instead.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->assistanceOverlay()->view() == nullptr; }, test::uiDeadlineMs));
    clock.advance(0.15);
    EXPECT_TRUE(focusedWidget(0)->hasFocus());

    model->setIsShowAnalysis(false);
    EXPECT_EQ(page->analysisOverlay()->view(), nullptr);
}

TEST_F(SessionTerminalViewTest, LeavingTheScreenRemovesTheKeyMonitor) {
    showOnTerminalPage();
    window.show();
    QPointer<QObject> monitor = new QObject;
    // The page's pointer takes ownership of this plain object, which stands in for a monitor so
    // that its deletion can be observed.
    page->keyMonitor().reset(monitor.data());
    page->hide();
    EXPECT_EQ(page->keyMonitor(), nullptr);
    // The QPointer is already null without any event processing, so hiding has to delete the
    // monitor directly and not by deleteLater().
    EXPECT_EQ(monitor, nullptr);
    // Shown again, the page installs its own monitor; hidden again, that one goes too.
    page->show();
    QPointer<QObject> own = page->keyMonitor().get();
    EXPECT_NE(qobject_cast<TerminalKeyMonitor*>(own.data()), nullptr);
    page->hide();
    EXPECT_EQ(page->keyMonitor(), nullptr);
    EXPECT_EQ(own, nullptr);
}

TEST_F(SessionTerminalViewTest, UnhandledClicksStopAtThePage) {
    window.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(500, 640), QPointF(500, 640), QPointF(500, 640), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Qt offers a press that a widget ignores to its parents in turn. The plain window does not
    // accept presses, so an accepted event was taken by the page or something inside it.
    QApplication::sendEvent(page->tabBar(), &press);
    EXPECT_TRUE(press.isAccepted());
}

TEST(CWDButtonText, HomeBecomesATilde) {
    struct Case {
        const char* cwd;
        const char* home;
        const char* shown;
    };
    // Home is replaced only at the start of the path and only up to a component boundary:
    // /home/anna/src keeps its full text for home /home/ann. A trailing slash on home makes no
    // difference, while a home of / or an empty one shortens nothing.
    const Case cases[] = {
        {"/home/ann", "/home/ann", "~"},
        {"/home/ann/src/orvanta", "/home/ann", "~/src/orvanta"},
        {"/home/ann/src", "/home/ann/", "~/src"},
        {"/home/anna/src", "/home/ann", "/home/anna/src"},
        {"/srv/home/ann", "/home/ann", "/srv/home/ann"},
        {"/tmp/home/ann/x", "/home/ann", "/tmp/home/ann/x"},
        {"/", "/", "/"},
        {"/etc", "", "/etc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWDButton::displayPath(QString::fromUtf8(c.cwd), QString::fromUtf8(c.home)),
                  QString::fromUtf8(c.shown))
            << c.cwd << " with home " << c.home;
}

TEST_F(SessionTerminalViewTest, TheChipFollowsTheDirectoryAndIsCutInTheMiddle) {
    showOnTerminalPage();
    window.show();
    const TerminalPanePtr pane = tab(0)->focusedPane();
    pane->setCwd(std::nullopt);
    EXPECT_EQ(page->bottomToolbar()->cwdButton(), nullptr);
    pane->setCwd(CWDButton::homeFolder() + QStringLiteral("/work"));
    CWDButton* chip = page->bottomToolbar()->cwdButton();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->shownText(), QStringLiteral("~/work"));
    // chipRect() is in the widget's own coordinates, and the widget is larger than the chip to
    // leave room for the pulse, so the rectangle is moved by pos() before it is measured.
    EXPECT_EQ(chip->chipRect().translated(chip->pos()).left(), 13);
    double peak = chip->animationScale();
    QObject::connect(chip, &CWDButton::animationScaleChanged, chip,
                     [&peak](double scale) { peak = std::max(peak, scale); });
    // Both halves are needed: a scale near 1 alone would also hold before the pulse starts, and
    // the recorded peak shows that it took place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return peak > 1.1 && std::abs(chip->animationScale() - 1.0) < 1e-3; },
                                test::uiDeadlineMs))
        << "it pulses and springs back";
    // Without this reset the first pulse's peak would satisfy the next wait.
    peak = 1;
    pane->setCwd(QStringLiteral("/usr/share"));
    EXPECT_EQ(chip->shownText(), QStringLiteral("/usr/share"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return peak > 1.1 && std::abs(chip->animationScale() - 1.0) < 1e-3; },
                                test::uiDeadlineMs))
        << "again on every change";

    QString deep = QStringLiteral("/var");
    for (int i = 0; i < 40; ++i)
        deep += QStringLiteral("/folder%1").arg(i);
    pane->setCwd(deep);
    // The same chip is updated in place, so the pointer and the signal connection made above stay
    // valid.
    EXPECT_EQ(page->bottomToolbar()->cwdButton(), chip);
    const QString shown = chip->shownText();
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/var/folder0")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("folder39")));
    // With the page 1000 wide the chip may reach 971 at most: 1000 - 5 - 24.
    EXPECT_LE(chip->chipRect().translated(chip->pos()).right(), page->width() - 5 - 3 * 8);

    pane->setCwd(std::nullopt);
    EXPECT_EQ(page->bottomToolbar()->cwdButton(), nullptr);
}

TEST_F(SessionTerminalViewTest, TheChipClosesTheNotchAndOpensTheFolderASecondLater) {
    test::PrivateDBus bus;
    FakeFileManager fileManager;
    QDBusConnection session = QDBusConnection::sessionBus();
    // On a private bus this well-known name is free; on a desktop's own bus a running file manager
    // may already hold it and the registration would fail.
    ASSERT_TRUE(session.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(session.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
    QTemporaryDir dir;
    // The space checks the URL encoding, and the link further down checks that the canonical path
    // is sent.
    const QString real = QDir(dir.path()).filePath(QStringLiteral("real folder"));
    ASSERT_TRUE(QDir().mkpath(real));
    const QString link = QDir(dir.path()).filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));

    showOnTerminalPage();
    activate(window);
    tab(0)->focusedPane()->setCwd(link);
    CWDButton* chip = page->bottomToolbar()->cwdButton();
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->chipRect().center());
    EXPECT_FALSE(model->isExpanded()) << "the notch closes at once";
    clock.advance(0.99);
    // Real time for a call sent too early to arrive, since D-Bus delivery does not follow the
    // clock.
    QTest::qWait(50);
    EXPECT_TRUE(fileManager.shown.isEmpty());
    clock.advance(0.01);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, test::uiDeadlineMs));
    // The chip's directory is the link, but the request must name its target, with the space
    // written as %20.
    EXPECT_EQ(fileManager.shown,
              QStringList{QUrl::fromLocalFile(QFileInfo(real).canonicalFilePath()).toString(QUrl::FullyEncoded)});

    // A click beside the chip (in the room kept for its pulse) does nothing.
    model->setIsExpanded(true);
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(model->isExpanded());
}

TEST(OpenFolder, OnlyExistingFoldersAreOpened) {
    test::PrivateDBus bus; // no file manager on it: the desktop's URL handler opens the folder
    UrlSink sink;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("a b"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(dir.path()).filePath(QStringLiteral("file.txt"));
    // The file has to exist, so that it is refused for not being a folder rather than for being
    // missing.
    QFile(file).open(QIODevice::WriteOnly);

    EXPECT_FALSE(platform::openFolder(file));
    EXPECT_FALSE(platform::openFolder(QDir(dir.path()).filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(platform::openFolder(QString()));
    // A roundabout path to the same folder; the URL expected below is the canonical one, without
    // the .. and . parts.
    EXPECT_TRUE(platform::openFolder(folder + QStringLiteral("/../a b/.")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.opened.isEmpty(); }, test::uiDeadlineMs));
    EXPECT_EQ(sink.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(folder).canonicalFilePath())});
    // The handler is registered for the whole process, so it is removed while the sink still
    // exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace

#include "SessionTerminalViewTest.moc"
