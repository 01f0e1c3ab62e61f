// The quick actions, for each kind and both surfaces: the search address sent to the browser, the command
// typed into a real shell without running, the clipboard, and applications found and started through real
// desktop entries in a private XDG data folder.
#include "analysis/QuickActions.h"
#include "platform/DesktopApps.h"
#include "platform/UrlOpener.h"
#include "settings/AppSettings.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "terminal/ui/PageFixture.h"
#include "terminal/emulator/ScreenInput.h"
#include "terminal/ui/ShellPane.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <mutex>

using namespace orvanta;
using namespace orvanta::analysis;
using ActionType = AnalysisResult::QuickAction::ActionType;

namespace {

class FakeOpener : public platform::UrlOpener {
  public:
    bool open(const QUrl& url) override {
        std::lock_guard lock(m_mutex);
        m_opened.append(url);
        return true;
    }
    QList<QUrl> opened() const {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

  private:
    mutable std::mutex m_mutex;
    QList<QUrl> m_opened;
};

// The desktop's launcher, noting the threads its launches ran on.
class WatchedLauncher : public platform::AppLauncher {
  public:
    Outcome launch(const QString& name) override {
        const Outcome outcome = m_desktop.launch(name);
        std::lock_guard lock(m_mutex);
        m_threads.append(QThread::currentThread());
        return outcome;
    }
    QList<QThread*> threads() const {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

  private:
    platform::DesktopAppLauncher m_desktop;
    mutable std::mutex m_mutex;
    QList<QThread*> m_threads;
};

QString applicationsFolder() {
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
}

void writeTestFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

// A desktop entry whose program leaves a marker file when it starts.
void writeEntry(const QString& id, const QString& name, const QString& exec, const QString& more = QString()) {
    writeTestFile(
        applicationsFolder() + QLatin1Char('/') + id + QStringLiteral(".desktop"),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n%3").arg(name, exec, more).toUtf8());
}

class QuickActionsTest : public test::PageFixture {
  protected:
    QuickActionsTest() {
        services.urlOpener = opener;
        services.appLauncher = launcher;
        model->appSettings()->setEnableAI(true);
        showOnTerminalPage();
    }
    void perform(ActionType type, const QString& argument, QuickActionSurface surface) {
        performQuickAction({QStringLiteral("title"), type, argument, QStringLiteral("doc.on.doc")}, surface, *model,
                           services);
    }
    // Both surfaces shown, as before an action.
    void showSurfaces() {
        model->setIsShowAnalysis(true);
        model->setShowAnalysisBubbles(true);
    }
    bool surfaceShown(QuickActionSurface surface) const {
        return surface == QuickActionSurface::overlay ? model->isShowAnalysis() : model->showAnalysisBubbles();
    }

    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<WatchedLauncher> launcher = std::make_shared<WatchedLauncher>();
    QuickActionServices services;
};

const QuickActionSurface surfaces[]{QuickActionSurface::overlay, QuickActionSurface::bubble};

TEST_F(QuickActionsTest, SearchesReachTheBrowserWholeAndTheSurfaceStays) {
    EXPECT_EQ(webSearchUrl(QStringLiteral("c++ & x")).toEncoded(),
              QByteArray("https://www.google.com/search?q=c%2B%2B%20%26%20x"));
    EXPECT_EQ(webSearchUrl(QStringLiteral("a=b?/é")).toEncoded(),
              QByteArray("https://www.google.com/search?q=a%3Db%3F%2F%C3%A9"));
    for (QuickActionSurface surface : surfaces) {
        showSurfaces();
        perform(ActionType::searchGoogle, QStringLiteral("c++ & x"), surface);
        perform(ActionType::openURL, QStringLiteral("https://example.com/a?b=c&d"), surface);
        perform(ActionType::openURL, QStringLiteral("not a URL at all"), surface);
        EXPECT_TRUE(surfaceShown(surface));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener->opened().size() == 4; }, 5000));
    QTest::qWait(50);
    QList<QByteArray> urls;
    for (const QUrl& url : opener->opened())
        urls << url.toEncoded();
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (QList<QByteArray>{"https://example.com/a?b=c&d", "https://example.com/a?b=c&d",
                                      "https://www.google.com/search?q=c%2B%2B%20%26%20x",
                                      "https://www.google.com/search?q=c%2B%2B%20%26%20x"}));
}

TEST_F(QuickActionsTest, CopiesReplaceTheClipboardAndTheSurfaceStays) {
    for (QuickActionSurface surface : surfaces) {
        showSurfaces();
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user had"));
        perform(ActionType::copyText, QStringLiteral("error: copied text"), surface);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("error: copied text"));
        perform(ActionType::copyText, QString(), surface);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
        EXPECT_TRUE(surfaceShown(surface));
    }
}

TEST_F(QuickActionsTest, TryingACommandTypesItWithoutRunningIt) {
    terminal::NotchTerminal* widget = widgetOf(tab(0)->focusedPane());
    ASSERT_TRUE(test::waitForShell(widget));
    QSignalSpy finished(model.get(), &notch::NotchModel::terminalCommandFinished);
    for (QuickActionSurface surface : surfaces) {
        showSurfaces();
        perform(ActionType::tryCommand, QStringLiteral("colima start"), surface);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("colima start"));
        EXPECT_FALSE(surfaceShown(surface)) << "the surface closes";
        EXPECT_TRUE(surfaceShown(surface == QuickActionSurface::overlay ? QuickActionSurface::bubble
                                                                        : QuickActionSurface::overlay))
            << "only its own";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto* screen = widget->screen();
                return screen->lineText(screen->cursorBufferRow()).endsWith(QStringLiteral("colima start"));
            },
            test::uiDeadlineMs));
        // Clear the input line for the next round.
        widget->sendText(QStringLiteral("\x15"));
    }
    QTest::qWait(300);
    EXPECT_EQ(finished.count(), 0) << "nothing ran";
}

// The finding came from a pane that is no longer in front: another tab is selected, and the notch is collapsed under
// the bubble. Trying its command brings that pane back on the terminal page and types there, not into the pane in
// front at the click; once that pane is closed, into none.
TEST_F(QuickActionsTest, TryingACommandTypesIntoThePaneTheFindingCameFrom) {
    model->appSettings()->setEnableAIAutoAnalysis(true);
    terminal::NotchTerminal* analysed = widgetOf(tab(0)->focusedPane());
    model->addNewSession();
    terminal::NotchTerminal* other = model->currentTerminal();
    ASSERT_NE(other, analysed);
    ASSERT_TRUE(test::waitForShell(other)); // its first prompt ends a command too, which clears a finding
    model->setSelectedSessionIndex(0);
    ASSERT_TRUE(test::runInPane(*model, analysed, QStringLiteral("gti status")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->analysisResult().has_value(); }, test::uiDeadlineMs));
    const auto inputLine = [](terminal::NotchTerminal* widget) {
        const auto* screen = widget->screen();
        return screen->lineText(screen->cursorBufferRow());
    };
    for (QuickActionSurface surface : surfaces) {
        SCOPED_TRACE(surface == QuickActionSurface::overlay ? "overlay" : "bubble");
        model->setSelectedSessionIndex(1);
        if (surface == QuickActionSurface::bubble)
            model->setIsExpanded(false);
        showSurfaces();
        perform(ActionType::tryCommand, QStringLiteral("git status"), surface);
        EXPECT_EQ(model->selectedSessionIndex(), 0);
        EXPECT_EQ(model->currentTerminal(), analysed);
        EXPECT_TRUE(model->isExpanded());
        EXPECT_EQ(model->page(), notch::NotchPage::terminal);
        ASSERT_TRUE(QTest::qWaitFor([&] { return inputLine(analysed).endsWith(QStringLiteral("git status")); },
                                    test::uiDeadlineMs));
        EXPECT_FALSE(inputLine(other).contains(QStringLiteral("git"))) << inputLine(other).toStdString();
        analysed->sendText(QStringLiteral("\x15"));
    }
    // That pane closed, the command is only copied: it never goes to another pane.
    model->closeSession(0);
    ASSERT_EQ(model->currentTerminal(), other);
    perform(ActionType::tryCommand, QStringLiteral("git log"), QuickActionSurface::bubble);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("git log"));
    QTest::qWait(300);
    EXPECT_FALSE(inputLine(other).contains(QStringLiteral("git"))) << inputLine(other).toStdString();
}

// What a click types, whatever paste mode the terminal is in: the command alone, with no line break to run it; a
// command that is not one plain line is not typed (nor copied) at all.
TEST_F(QuickActionsTest, ACommandIsTypedWithoutALineBreakWhateverThePasteMode) {
    terminal::NotchTerminal* widget = widgetOf(tab(0)->focusedPane());
    QByteArray sent;
    test::collectInput(*widget->screen(), sent);
    const struct {
        const char* name;
        QString command;
        bool typed;
    } cases[]{
        {"one plain line", QStringLiteral("sudo apt install nodejs"), true},
        {"a line feed", QStringLiteral("sudo apt install nodejs\ntouch /tmp/PWNED"), false},
        {"a carriage return", QStringLiteral("nodejs\r"), false},
        {"a line separator", QStringLiteral("nodejs\u2028touch /tmp/PWNED"), false},
        {"a closing bracket and Return", QStringLiteral("x\x1b[201~\rtouch /tmp/PWNED"), false},
    };
    for (const bool bracketed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            showSurfaces();
            widget->screen()->feed(bracketed ? "\x1b[?2004h" : "\x1b[?2004l");
            QGuiApplication::clipboard()->setText(QStringLiteral("what the user had"));
            sent.clear();
            perform(ActionType::tryCommand, c.command, QuickActionSurface::overlay);
            const QByteArray command = c.command.toUtf8();
            EXPECT_EQ(sent, !c.typed ? QByteArray() : bracketed ? "\x1b[200~" + command + "\x1b[201~" : command)
                << (bracketed ? "bracketed" : "not bracketed");
            EXPECT_FALSE(sent.contains('\r') || sent.contains('\n'));
            EXPECT_EQ(QGuiApplication::clipboard()->text(), c.typed ? c.command : QStringLiteral("what the user had"));
            EXPECT_FALSE(surfaceShown(QuickActionSurface::overlay));
        }
    }
}

TEST_F(QuickActionsTest, ApplicationsStartByIdOrNameOffTheMainThreadAndAFailedStartIsLoggedByTheBubble) {
    const QString home = test::testHome();
    writeEntry(QStringLiteral("org.example.Marker"), QStringLiteral("Marker Tool"),
               QStringLiteral("/bin/sh -c \"echo started > %1/by-id\"").arg(home));
    writeEntry(QStringLiteral("named"), QStringLiteral("Docker"),
               QStringLiteral("/bin/sh -c \"echo started > %1/by-name\"").arg(home));
    // A program that cannot start where its entry says it runs: that folder is missing. (A failure after the
    // start, such as a missing interpreter, happens behind GIO's launch helper and is not reported.)
    writeTestFile(home + QStringLiteral("/broken"), "#!/bin/sh\n", true);
    writeEntry(QStringLiteral("org.example.Broken"), QStringLiteral("Broken"), home + QStringLiteral("/broken"),
               QStringLiteral("Path=/nonexistent/folder\n"));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return platform::findDesktopApp(QStringLiteral("org.example.Broken")).has_value(); }, 5000));

    const struct {
        const char* name;
        QString argument;
        QuickActionSurface surface;
        QString marker; // the file the started program writes; empty when nothing starts
        bool logged;
    } cases[]{
        {"by desktop-file id, from the overlay", QStringLiteral("org.example.Marker"), QuickActionSurface::overlay,
         QStringLiteral("by-id"), false},
        {"by Name=, from the bubble", QStringLiteral("docker"), QuickActionSurface::bubble, QStringLiteral("by-name"),
         false},
        {"none found", QStringLiteral("No Such Application"), QuickActionSurface::bubble, QString(), false},
        {"a start that fails, from the overlay", QStringLiteral("org.example.Broken"), QuickActionSurface::overlay,
         QString(), false},
        {"a start that fails, from the bubble", QStringLiteral("org.example.Broken.desktop"),
         QuickActionSurface::bubble, QString(), true},
    };
    for (const auto& c : cases) {
        QFile::remove(home + QStringLiteral("/by-id"));
        QFile::remove(home + QStringLiteral("/by-name"));
        test::LogCapture log;
        showSurfaces();
        const qsizetype launches = launcher->threads().size();
        perform(ActionType::openApp, c.argument, c.surface);
        EXPECT_FALSE(surfaceShown(c.surface)) << c.name << ": hidden whatever happened";
        // The look-up, the launch and the log line are done once the worker is.
        QThreadPool::globalInstance()->waitForDone();
        ASSERT_EQ(launcher->threads().size(), launches + 1) << c.name;
        if (!c.marker.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home + QLatin1Char('/') + c.marker); }, 10000))
                << c.name;
        }
        const QStringList errors = log.texts(QStringLiteral("Pellwick.Orvanta.Notch"));
        EXPECT_EQ(!errors.isEmpty(), c.logged) << c.name;
        if (c.logged) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Failed to open app: "))) << errors.first().toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/by-id")));
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/by-name")));
    // Reading the entries and starting the program kept off the main thread.
    for (QThread* thread : launcher->threads())
        EXPECT_NE(thread, QThread::currentThread());
}

} // namespace
