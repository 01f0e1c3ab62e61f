// The notch model's tabs and panes: every operation on a model whose panes run real shells.
#include "notch/NotchModel.h"
#include "overlay/PerformanceManager.h"
#include "platform/ProcessTable.h"
#include "platform/Scheduler.h"
#include "settings/AppSettings.h"
#include "settings/TerminalColorScheme.h"
#include "support/AppFakes.h"
#include "terminal/NotchTerminal.h"
#include "terminal/ShellLaunch.h"
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace orvanta;
using notch::NotchModel;
using terminal::NotchTerminal;
using terminal::SplitAxis;
using terminal::TerminalPanePtr;
using terminal::TerminalSessionPtr;

namespace {
constexpr int operationDeadlineMs = 30000;

class TabPaneTest : public ::testing::Test {
  protected:
    TabPaneTest() : performance(&lowPower, &clock) {
        qputenv("SHELL", "/bin/bash");
        createModel();
    }

    void createModel() {
        model = nullptr;
        NotchModel::Environment environment;
        environment.scheduler = &clock;
        environment.workspace = &workspace;
        environment.performanceManager = &performance;
        model = std::make_unique<NotchModel>(nullptr, environment);
    }

    QStringList tabNames() const { return model->terminalSessionNames(); }
    TerminalSessionPtr tab(int index) const { return model->terminalSessions().at(index); }
    QStringList paneNames(const TerminalSessionPtr& session) const {
        QStringList names;
        for (const auto& p : session->allPanes())
            names << p->name();
        return names;
    }
    NotchTerminal* widgetOf(const TerminalPanePtr& pane) const { return model->terminals().value(pane->id()); }
    // Every pane of every tab has exactly one widget, and there are no others.
    void expectWidgetsMatchPanes() const {
        int panes = 0;
        for (const auto& session : model->terminalSessions()) {
            for (const auto& pane : session->allPanes()) {
                ++panes;
                EXPECT_NE(widgetOf(pane), nullptr) << pane->name().toStdString();
            }
        }
        EXPECT_EQ(model->terminals().size(), panes);
    }
    bool waitForShell(NotchTerminal* widget) const {
        return widget && QTest::qWaitFor([&] { return widget->hasReceivedOSC133(); }, operationDeadlineMs);
    }

    platform::ManualScheduler clock;
    test::FakeWorkspace workspace;
    test::FakeLowPowerMode lowPower;
    overlay::PerformanceManager performance;
    std::unique_ptr<NotchModel> model;
};

bool processIsGone(qint64 pid) {
    return ::kill(pid_t(pid), 0) != 0;
}

QByteArray commandOf(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// Ended: no such process, or one that ended and waits to be reaped by whoever took it over.
bool jobHasEnded(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

TEST_F(TabPaneTest, FirstTabNumberingAndRenaming) {
    EXPECT_EQ(tabNames(), QStringList({"Terminal 1"}));
    EXPECT_EQ(paneNames(tab(0)), QStringList({"Terminal 1"}));
    EXPECT_EQ(model->selectedSessionIndex(), 0);
    EXPECT_EQ(model->labelNumberI(), 1);
    EXPECT_FALSE(model->lastTerminalInitFailed());
    EXPECT_FALSE(model->isRenamingCurrentTab());
    expectWidgetsMatchPanes();
    EXPECT_EQ(model->currentTerminal(), widgetOf(tab(0)->focusedPane()));

    model->addNewSession();
    model->addNewSession();
    EXPECT_EQ(tabNames(), QStringList({"Terminal 1", "Terminal 2", "Terminal 3"}));
    EXPECT_EQ(model->selectedSessionIndex(), 2);
    model->closeSession(1);
    model->closeSession(1);
    model->addNewSession(); // numbers are never given twice
    EXPECT_EQ(tabNames(), QStringList({"Terminal 1", "Terminal 4"}));
    expectWidgetsMatchPanes();

    model->renameSession(1, "build");
    model->renameSession(0, ""); // the default title, though another tab may carry it
    model->renameSession(5, "ignored");
    EXPECT_EQ(tabNames(), QStringList({"Terminal 1", "build"}));
    EXPECT_TRUE(tab(0)->hasBeenRenamed());
    EXPECT_EQ(paneNames(tab(1)), QStringList({"Terminal 4"})); // panes keep their names
    model->renameSession(1, "  ");
    EXPECT_EQ(tab(1)->name(), "  ");
    model->splitPane(SplitAxis::vertical); // a split pane takes the tab's current name
    EXPECT_EQ(paneNames(tab(1)), QStringList({"Terminal 4", "  "}));
}

TEST_F(TabPaneTest, ClosingATabFixesTheSelection) {
    struct Case {
        int selected;
        int closed;
        int expectedSelection;
        QStringList expectedTabs;
    };
    const Case cases[] = {
        {2, 1, 1, {"Terminal 1", "Terminal 3"}},               // the selected third tab stays selected
        {0, 0, 0, {"Terminal 2", "Terminal 3"}},               // the tab after the closed one
        {2, 2, 1, {"Terminal 1", "Terminal 2"}},               // the new last tab
        {1, 3, 1, {"Terminal 1", "Terminal 2", "Terminal 3"}}, // out of range: nothing
        {1, -1, 1, {"Terminal 1", "Terminal 2", "Terminal 3"}},
    };
    for (const Case& c : cases) {
        createModel();
        model->addNewSession();
        model->addNewSession();
        model->setSelectedSessionIndex(c.selected);
        model->closeSession(c.closed);
        EXPECT_EQ(model->selectedSessionIndex(), c.expectedSelection) << c.selected << " " << c.closed;
        EXPECT_EQ(tabNames(), c.expectedTabs) << c.selected << " " << c.closed;
        expectWidgetsMatchPanes();
    }
    // The only tab is never closed.
    model->closeSession(0);
    model->closeSession(0);
    model->closeSession(0);
    EXPECT_EQ(tabNames(), QStringList({"Terminal 3"}));
}

TEST_F(TabPaneTest, SplitsAndClosesInANestedTree) {
    const TerminalSessionPtr session = tab(0);
    const auto root = session->rootPane();
    const QUuid rootId = root->id();
    const TerminalPanePtr a = session->focusedPane();

    model->splitPane(SplitAxis::horizontal);
    ASSERT_FALSE(root->isLeaf());
    EXPECT_EQ(root->id(), rootId);
    EXPECT_EQ(root->splitAxis(), SplitAxis::horizontal);
    EXPECT_EQ(root->splitRatio(), 0.5);
    EXPECT_EQ(root->firstChild()->pane(), a);
    const TerminalPanePtr b = root->secondChild()->pane();
    EXPECT_EQ(session->focusedPaneId(), b->id());

    // Split B downwards, then focus B again: root splits (A, (B, C)).
    model->splitPane(SplitAxis::vertical);
    const TerminalPanePtr c = session->focusedPane();
    EXPECT_EQ(root->secondChild()->splitAxis(), SplitAxis::vertical);
    EXPECT_EQ(session->allPanes(), (std::vector<TerminalPanePtr>{a, b, c}));
    expectWidgetsMatchPanes();

    // Next and previous wrap around in leaf order.
    model->focusNextPane();
    EXPECT_EQ(session->focusedPaneId(), a->id());
    model->focusPreviousPane();
    EXPECT_EQ(session->focusedPaneId(), c->id());
    model->focusPreviousPane();
    EXPECT_EQ(session->focusedPaneId(), b->id());

    // Closing the focused B: C takes its parent's place, the focus goes to the first pane, A.
    const qint64 pid = widgetOf(b)->shellProcessId();
    const QString folder = widgetOf(b)->startupFiles()->folder();
    ASSERT_TRUE(QFileInfo::exists(folder));
    model->closeFocusedPane();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(session->allPanes(), (std::vector<TerminalPanePtr>{a, c}));
    EXPECT_EQ(root->secondChild()->pane(), c);
    EXPECT_EQ(session->focusedPaneId(), a->id());
    expectWidgetsMatchPanes();
    EXPECT_TRUE(QTest::qWaitFor([&] { return processIsGone(pid); }, operationDeadlineMs));

    // Closing the second of two panes: the root is a leaf again and keeps its id.
    model->closePane(c->id(), session);
    EXPECT_TRUE(root->isLeaf());
    EXPECT_EQ(root->pane(), a);
    EXPECT_EQ(root->id(), rootId);
    expectWidgetsMatchPanes();

    // A single pane is not closed, and there is nothing to move the focus to.
    model->closeFocusedPane();
    model->focusNextPane();
    EXPECT_EQ(session->allPanes(), (std::vector<TerminalPanePtr>{a}));
    EXPECT_EQ(session->focusedPaneId(), a->id());
}

TEST_F(TabPaneTest, NextAndPreviousTabWrap) {
    model->nextTab();
    EXPECT_EQ(model->selectedSessionIndex(), 0);
    model->addNewSession();
    model->addNewSession();
    model->nextTab();
    EXPECT_EQ(model->selectedSessionIndex(), 0);
    model->previousTab();
    EXPECT_EQ(model->selectedSessionIndex(), 2);
    model->previousTab();
    EXPECT_EQ(model->selectedSessionIndex(), 1);
}

TEST_F(TabPaneTest, TheLastTabIsReplacedOnceWhenItsShellEnds) {
    NotchTerminal* first = model->currentTerminal();
    ASSERT_TRUE(waitForShell(first));
    first->sendText("exit\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabNames() == QStringList({"Terminal 2"}); }, operationDeadlineMs));
    EXPECT_EQ(model->selectedSessionIndex(), 0);
    EXPECT_TRUE(model->lastTerminalInitFailed());
    expectWidgetsMatchPanes();

    // The replacement's shell ends too: the tab stays.
    NotchTerminal* second = model->currentTerminal();
    ASSERT_TRUE(waitForShell(second));
    second->sendText("exit 7\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->isShellRunning(); }, operationDeadlineMs));
    QTest::qWait(100);
    EXPECT_EQ(tabNames(), QStringList({"Terminal 2"}));

    // A new tab re-arms the replacement; a tab whose only shell ends beside others simply closes.
    model->addNewSession();
    EXPECT_FALSE(model->lastTerminalInitFailed());
    NotchTerminal* third = model->currentTerminal();
    ASSERT_TRUE(waitForShell(third));
    third->sendText("exit\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabNames() == QStringList({"Terminal 2"}); }, operationDeadlineMs));
}

TEST_F(TabPaneTest, APaneWhoseShellEndsIsClosedAndItsFilesGo) {
    model->splitPane(SplitAxis::horizontal);
    const TerminalSessionPtr session = tab(0);
    const TerminalPanePtr second = session->focusedPane();
    NotchTerminal* widget = widgetOf(second);
    ASSERT_TRUE(waitForShell(widget));
    const QString folder = widget->startupFiles()->folder();
    const QString script = widget->startupFiles()->startScriptPath();
    const QString otherFolder = widgetOf(session->allPanes().front())->startupFiles()->folder();
    EXPECT_TRUE(QFileInfo::exists(folder + "/.bashrc"));
    EXPECT_TRUE(QFileInfo::exists(script));
    widget->sendText("exit\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->allPanes().size() == 1; }, operationDeadlineMs));
    EXPECT_FALSE(model->terminals().contains(second->id()));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(script));
    EXPECT_TRUE(QFileInfo::exists(otherFolder));
}

TEST_F(TabPaneTest, ClosingTheAssistantsPaneOrTabDetachesIt) {
    std::optional<QUuid> attached;
    int detaches = 0;
    model->setAssistantAttachment({[&] { return attached; },
                                   [&] {
                                       ++detaches;
                                       attached.reset();
                                   },
                                   [&](const QUuid& id) { attached = id; }});
    model->addNewSession();
    model->splitPane(SplitAxis::horizontal);
    const TerminalSessionPtr second = tab(1);
    const auto panes = second->allPanes();
    attached = panes[0]->id();

    model->closePane(panes[1]->id(), second); // another pane
    model->closeSession(5);
    EXPECT_EQ(detaches, 0);
    model->splitPane(SplitAxis::vertical);
    model->closePane(panes[0]->id(), second); // the attached pane
    EXPECT_EQ(detaches, 1);

    model->addNewSession();
    attached = tab(2)->focusedPaneId();
    model->closeSession(1); // another tab
    EXPECT_EQ(detaches, 1);
    model->closeSession(1); // the attached tab
    EXPECT_EQ(detaches, 2);
}

TEST_F(TabPaneTest, CommandsFlowIntoTheModel) {
    NotchTerminal* widget = model->currentTerminal();
    QSignalSpy finished(model.get(), &NotchModel::terminalCommandFinished);
    // The first prompt ends a command of its own, without text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, operationDeadlineMs));
    EXPECT_FALSE(finished.first().at(2).value<std::optional<QString>>());
    finished.clear();

    QSignalSpy state(model.get(), &NotchModel::currentSessionStateChanged);
    widget->sendText("read line\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasCurrentCommand(); }, operationDeadlineMs));
    EXPECT_EQ(model->currentSessionCommand(), "read line");
    EXPECT_GT(state.count(), 0);
    widget->sendText("x\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, operationDeadlineMs));
    const QList<QVariant> args = finished.first();
    EXPECT_EQ(args.at(0).toUuid(), tab(0)->focusedPaneId());
    EXPECT_EQ(args.at(2).value<std::optional<QString>>(), QString("read line"));
    EXPECT_EQ(args.at(3).toInt(), 0);
    EXPECT_FALSE(model->hasCurrentCommand());
    EXPECT_EQ(tab(0)->lastCommand(), "read line");
}

// The jobs of a closed pane's shell end with it, whether the shell passes the hang-up on itself or has not yet when
// it is killed (a shell deaf to hang-ups stands in for one too slow: on a loaded machine, or in a slow hook). What
// the user told to outlive the terminal lives on: nohup jobs, and what left the session (nothing outside it is ever
// signalled).
TEST_F(TabPaneTest, ClosingAPaneEndsTheJobsOfItsShell) {
    struct Job {
        const char* command; // prints "j<index>=<pid>" for the job's sleep ("%!" is the pane's shell's last job)
        bool ends;
    };
    const Job jobs[] = {
        {"sleep 4242 & echo j0=%!", true},
        {"nohup sleep 4242 >/dev/null 2>&1 & echo j1=%!", false},
        {"setsid -w sh -c 'sleep 4242 & echo j2=$!'", false},
    };
    struct Case {
        const char* shell;
        const char* hangUp; // how the shell meets its hang-up, typed once the jobs run
    };
    const Case cases[] = {
        {"/bin/bash", ""},
        {"/bin/zsh", ""},
        {"/usr/bin/fish", ""},
        {"/bin/bash", "trap '' HUP"},
        {"/bin/zsh", "trap '' HUP"},
        {"/usr/bin/fish", "trap '' HUP"},
    };
    struct Pane {
        TerminalSessionPtr session;
        TerminalPanePtr pane;
        qint64 shell = 0;
        qulonglong shellStart = 0;
        std::vector<qint64> jobs;
    };
    std::vector<Pane> panes;
    // What the panes leave running goes when the test does, however it ends.
    const auto endJobs = qScopeGuard([&] {
        for (const Pane& p : panes) {
            for (const qint64 job : p.jobs) {
                if (!jobHasEnded(job) && commandOf(job) == "sleep")
                    ::kill(pid_t(job), SIGKILL);
            }
        }
        qputenv("SHELL", "/bin/bash");
    });
    auto trace = [](const Case& c) { return std::string(c.shell) + " [" + c.hangUp + "]"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(trace(c));
        qputenv("SHELL", c.shell);
        // Each in a pane of its own tab, beside another pane: some close alone, some with their tab.
        model->addNewSession();
        model->splitPane(SplitAxis::horizontal);
        Pane& p = panes.emplace_back();
        p.session = tab(int(model->terminalSessions().size()) - 1);
        p.pane = p.session->focusedPane();
        NotchTerminal* widget = widgetOf(p.pane);
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget->isShellRunning(); }, operationDeadlineMs));
        p.shell = widget->shellProcessId();
        const std::optional<platform::ProcStat> shellStat = platform::procStat(pid_t(p.shell));
        ASSERT_TRUE(shellStat);
        p.shellStart = shellStat->startTime;
        const bool fish = QByteArray(c.shell).endsWith("fish");
        auto screenShows = [&](const QString& pattern) {
            return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(widget->screen()->bufferText());
        };
        for (std::size_t i = 0; i < std::size(jobs); ++i) {
            widget->sendText(QString::fromUtf8(jobs[i].command).replace("%!", fish ? "$last_pid" : "$!") + "\r");
            qint64 job = 0;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const QRegularExpressionMatch m = screenShows(QStringLiteral("^j%1=(\\d+)").arg(i));
                    job = m.hasMatch() ? m.captured(1).toLongLong() : 0;
                    return job > 0;
                },
                operationDeadlineMs))
                << i;
            p.jobs.push_back(job);
            // Once the job runs sleep itself (a hang-up that reaches the shell's child before its exec is lost by
            // the shells themselves).
            ASSERT_TRUE(QTest::qWaitFor([&] { return commandOf(job) == "sleep"; }, operationDeadlineMs)) << i;
        }
        if (*c.hangUp) {
            widget->sendText(QString::fromUtf8(c.hangUp) + "; echo ar''med\r");
            ASSERT_TRUE(QTest::qWaitFor([&] { return screenShows("^armed").hasMatch(); }, operationDeadlineMs));
        }
    }

    for (std::size_t i = 0; i < panes.size(); ++i) {
        if (i % 2 == 0)
            model->closePane(panes[i].pane->id(), panes[i].session);
        else
            model->closeSession(int(model->terminalSessions().indexOf(panes[i].session)));
    }
    for (std::size_t i = 0; i < panes.size(); ++i) {
        SCOPED_TRACE(trace(cases[i]));
        for (std::size_t j = 0; j < panes[i].jobs.size(); ++j) {
            if (jobs[j].ends) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return jobHasEnded(panes[i].jobs[j]); }, operationDeadlineMs)) << j;
            }
        }
        // Collected only after its session was hung up, when it had to be: from then on nothing more is sent.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<platform::ProcStat> stat = platform::procStat(pid_t(panes[i].shell));
                return !stat || stat->startTime != panes[i].shellStart;
            },
            operationDeadlineMs));
    }
    for (std::size_t i = 0; i < panes.size(); ++i) {
        SCOPED_TRACE(trace(cases[i]));
        for (std::size_t j = 0; j < panes[i].jobs.size(); ++j) {
            if (!jobs[j].ends) {
                EXPECT_FALSE(QTest::qWaitFor([&] { return jobHasEnded(panes[i].jobs[j]); }, 200)) << j;
            }
        }
    }
}

// Quitting ends the panes as closing them does, before the application is gone: a shell deaf to hang-ups is
// killed and the jobs of its session hung up, which no one would do once the application had gone.
TEST_F(TabPaneTest, QuittingEndsTheShellsAndTheirJobsFirst) {
    NotchTerminal* widget = model->currentTerminal();
    ASSERT_TRUE(waitForShell(widget));
    const qint64 shell = widget->shellProcessId();
    widget->sendText("sleep 4242 & echo job=$!; trap '' HUP; echo ar''med\r");
    const QRegularExpression started(QStringLiteral("^job=(\\d+)\n^armed$"), QRegularExpression::MultilineOption);
    qint64 job = 0;
    const auto endJob = qScopeGuard([&] {
        if (job > 0 && !jobHasEnded(job) && commandOf(job) == "sleep")
            ::kill(pid_t(job), SIGKILL);
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRegularExpressionMatch m = started.match(widget->screen()->bufferText());
            job = m.hasMatch() ? m.captured(1).toLongLong() : 0;
            return job > 0 && commandOf(job) == "sleep";
        },
        operationDeadlineMs));

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(jobHasEnded(shell)); // killed while the application waited
    EXPECT_TRUE(QTest::qWaitFor([&] { return jobHasEnded(job); }, operationDeadlineMs));
}

TEST_F(TabPaneTest, TheExitReportIsHandledOnTheMainThread) {
    NotchTerminal* widget = model->currentTerminal();
    QThread* seen = nullptr;
    widget->setOnProcessTerminated([&] { seen = QThread::currentThread(); });
    std::thread reporter([widget] { emit widget->processTerminated(0, 0); });
    reporter.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen != nullptr; }, operationDeadlineMs));
    EXPECT_EQ(seen, QThread::currentThread());
}

TEST_F(TabPaneTest, WidgetsAreDressedFromTheSettings) {
    {
        settings::AppSettings saved;
        saved.setTerminalScrollbackLines(12345);
        saved.setAllowMouseReporting(false);
        saved.setUseOptionAsMetaKey(false);
        saved.setTerminalColorScheme("dracula");
        saved.setTerminalFont(" No Such Font ,, DejaVu Sans Mono");
        saved.setTerminalFontSize(15);
        saved.save();
    }
    createModel();
    NotchTerminal* widget = model->currentTerminal();
    const auto dracula = settings::TerminalColorScheme::getScheme("dracula");
    EXPECT_EQ(widget->screen()->scrollbackCapacity(), 12345);
    EXPECT_FALSE(widget->allowMouseReporting());
    EXPECT_FALSE(widget->optionAsMetaKey());
    EXPECT_EQ(widget->terminalPalette().foreground, dracula.foreground.toRgb());
    EXPECT_EQ(widget->terminalPalette().cursor, dracula.cursor.toRgb());
    EXPECT_EQ(widget->terminalPalette().background.alpha(), 0);
    EXPECT_EQ(widget->terminalPalette().ansi[1], dracula.ansiColors[1].toRgb());
    EXPECT_EQ(widget->terminalFont().family(), "DejaVu Sans Mono");
    EXPECT_EQ(widget->terminalFont().pixelSize(), 15);

    // A font list naming nothing installed changes nothing at all, colours included.
    model->appSettings()->setTerminalFont("No Such Font");
    model->appSettings()->setTerminalColorScheme("nord");
    model->refreshTerminalFonts();
    EXPECT_EQ(widget->terminalPalette().foreground, dracula.foreground.toRgb());
    // An installed one brings the new colours and switches along.
    model->appSettings()->setTerminalFont("DejaVu Sans Mono");
    model->appSettings()->setTerminalFontSize(18);
    model->appSettings()->setAllowMouseReporting(true);
    model->refreshTerminalFonts();
    EXPECT_EQ(widget->terminalPalette().foreground,
              settings::TerminalColorScheme::getScheme("nord").foreground.toRgb());
    EXPECT_EQ(widget->terminalFont().pixelSize(), 18);
    EXPECT_TRUE(widget->allowMouseReporting());
}

TEST_F(TabPaneTest, TheHostingViewFocusesTheFocusedPaneOnTheTerminalPage) {
    model->splitPane(SplitAxis::horizontal);
    const TerminalSessionPtr session = tab(0);
    const auto panes = session->allPanes();
    QWidget page;
    auto* layout = new QHBoxLayout(&page);
    for (const auto& pane : panes)
        layout->addWidget(terminal::makeTerminalView(widgetOf(pane), true));
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    NotchTerminal* first = widgetOf(panes[0]);
    NotchTerminal* second = widgetOf(panes[1]);
    first->setFocus();
    session->setFocusedPaneId(panes[1]->id());

    // Not while resizing, and not off the terminal page.
    model->setIsTerminalResizing(true);
    terminal::updateTerminalView(*model, second, panes[1], false);
    EXPECT_TRUE(second->enableTypingConfettiEffect());
    model->setIsTerminalResizing(false);
    terminal::updateTerminalView(*model, second, panes[1], false);
    EXPECT_FALSE(second->enableTypingConfettiEffect());
    QCoreApplication::processEvents();
    EXPECT_TRUE(first->hasFocus());

    model->setIsExpanded(true);
    model->setPage(notch::NotchPage::terminal);
    terminal::updateTerminalView(*model, first, panes[0], true); // not the focused pane
    terminal::updateTerminalView(*model, second, panes[1], true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->hasFocus(); }, operationDeadlineMs));

    for (const auto& pane : panes)
        widgetOf(pane)->setParent(nullptr); // the model owns them
}

TEST_F(TabPaneTest, TheKeyboardFollowsSplitsClosesAndFocusRequests) {
    QWidget page;
    auto* layout = new QHBoxLayout(&page);
    NotchTerminal* first = model->currentTerminal();
    layout->addWidget(first);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());

    model->splitPane(SplitAxis::horizontal);
    EXPECT_FALSE(first->hasFocus()); // gives the keyboard up at once
    NotchTerminal* second = model->currentTerminal();
    layout->addWidget(second); // the split view shows the new pane
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->isVisible(); }, operationDeadlineMs));
    EXPECT_FALSE(second->hasFocus());
    clock.advance(0.1);
    EXPECT_TRUE(second->hasFocus());

    model->focusPreviousPane(); // at once
    EXPECT_TRUE(first->hasFocus());
    model->focusNextPane();
    EXPECT_TRUE(second->hasFocus());

    model->closeFocusedPane();
    clock.advance(0.1);
    EXPECT_TRUE(first->hasFocus());

    page.setFocus();
    model->focusTerminal();
    EXPECT_FALSE(first->hasFocus());
    clock.advance(0.1);
    EXPECT_TRUE(first->hasFocus());
    first->setParent(nullptr);
}

TEST_F(TabPaneTest, AWidgetDeletedWithAViewLeavesTheMap) {
    model->addNewSession();
    const TerminalPanePtr pane = tab(1)->focusedPane();
    {
        QWidget view;
        widgetOf(pane)->setParent(&view);
    }
    EXPECT_FALSE(model->terminals().contains(pane->id()));
    model = nullptr; // deletes the remaining widgets, and nothing twice
}

} // namespace
