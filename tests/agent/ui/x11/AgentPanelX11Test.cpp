// The assistant's chat on a real X server, with the tiny GGUF as the model file: the notch opens on the agent page,
// a prompt typed through the X server goes out with Return, the answer streams into the list, Stop ends it and
// Clear empties the chat; the same in the terminal page's assistant popover. With ORVANTA_SCREENSHOT_DIR set, the
// screens are written there.
#include "agent/AgentService.h"
#include "agent/AgentTestSupport.h"
#include "agent/LLMServiceModelFiles.h"
#include "agent/ui/AgentHeader.h"
#include "agent/ui/AgentInputBar.h"
#include "agent/ui/AgentMessageView.h"
#include "agent/ui/AgentPromptEditor.h"
#include "agent/ui/AgentView.h"
#include "agent/ui/AgentWelcomeView.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/MessageListView.h"
#include "agent/ui/NotchAgentView.h"
#include "model/LLMService.h"
#include "model/LlamaChatSession.h"
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/NotchViewRegistry.h"
#include "overlay/NotchWindow.h"
#include "support/ForeignWindow.h"
#include "support/TinyGguf.h"
#include "terminal/ui/AssistiveTerminalPanel.h"
#include "terminal/ui/NotchTerminalView.h"
#include "terminal/ui/TerminalPageRegistry.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;

namespace {

// Upper limit in milliseconds for a wait. The waits return as soon as their condition holds, so a
// generous value costs time only when a test fails.
constexpr int deadlineMs = 60000;

// The tiny model writes thousands of tokens a second, and its end token is as likely as any other, so an answer
// may end after a few: paced like a real one and kept going until it is stopped, an answer lasts long enough to be
// stopped by hand.
class PacedStream : public model::TextStream {
  public:
    // Both arguments are kept as references, so the inner stream and the flag must outlive this
    // object. PacedSession ensures that by making it on the stack inside the consumer callback.
    PacedStream(model::TextStream& inner, const std::atomic<bool>& stopped) : m_inner(inner), m_stopped(stopped) {}
    // Each call sleeps 25 ms, which limits the stream to about 40 tokens a second. The model's own
    // tokens come first; after its end the stream yields " more" until the flag is set, and only
    // then ends.
    std::optional<std::string> next() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!m_innerEnded) {
            if (std::optional<std::string> token = m_inner.next())
                return token;
            // Remembered so that an inner stream that has ended is not asked for another token.
            m_innerEnded = true;
        }
        // Looked at only after the inner stream has ended. Until then a stop takes effect through
        // the inner session, which PacedSession::stop also stops.
        if (m_stopped)
            return std::nullopt;
        return std::string(" more");
    }

  private:
    model::TextStream& m_inner;
    const std::atomic<bool>& m_stopped;
    bool m_innerEnded = false;
};

// Wraps a real session and changes just two things: respond hands the consumer a paced stream, and
// stop also ends the padding. The other calls go straight to the inner session.
class PacedSession : public model::ChatSession {
  public:
    explicit PacedSession(std::unique_ptr<model::ChatSession> inner) : m_inner(std::move(inner)) {}
    bool respond(const std::string& input, model::ThinkingMode mode, const Consumer& consumer) override {
        // Clears the stop left from an earlier answer; otherwise the next one would lose its
        // padding and could end after a few tokens.
        m_stopped = false;
        return m_inner->respond(input, mode, [&](model::TextStream& stream) {
            PacedStream paced(stream, m_stopped);
            return consumer(paced);
        });
    }
    std::string complete(const std::vector<model::PromptSegment>& prompt) override { return m_inner->complete(prompt); }
    void reset() override { m_inner->reset(); }
    void replaceHistory(std::vector<model::ChatTurn> turns) override { m_inner->replaceHistory(std::move(turns)); }
    std::vector<model::ChatTurn> history() const override { return m_inner->history(); }
    void stop() override {
        // The flag is set before the inner session is stopped. In the other order the inner stream
        // could end while the flag was still false, and next() would go on to add padding.
        m_stopped = true;
        m_inner->stop();
    }
    int countTokens(const std::string& text) const override { return m_inner->countTokens(text); }
    model::TemplateTokens templateTokens(model::ThinkingMode mode) const override {
        return m_inner->templateTokens(mode);
    }
    int contextSize() const override { return m_inner->contextSize(); }

  private:
    std::unique_ptr<model::ChatSession> m_inner;
    // Atomic because stop() may set it while another thread is inside next().
    std::atomic<bool> m_stopped = false;
};

class AgentPanelX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests send input through xdotool and grab the root window, so they need the xcb
        // platform. A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        qputenv("SHELL", "/bin/bash");
        model = std::make_unique<notch::NotchModel>();
        llm = std::make_unique<model::LLMService>(model->appSettings());
        // The tiny model stands where the downloaded file would.
        const QString path = llm->agentModelFilePath();
        // The folder has to exist before the tiny model can be written to the path that the
        // service expects.
        QDir().mkpath(QFileInfo(path).path());
        orvanta::test::TinyGgufOptions options;
        options.userDefinedTokens = orvanta::test::qwenMarkerTokens();
        ASSERT_TRUE(orvanta::test::writeTinyGguf(path, options));
        // The service looks for the file again now that it has been written; the usable state
        // asserted next depends on this check.
        llm->checkAgentModelExistence();
        ASSERT_TRUE(llm->agentModelState().isUsable());

        AgentService::Dependencies deps;
        model::LlamaSessionOptions sessionOptions;
        sessionOptions.threads = 1;
        const model::ChatSessionFactory llama = model::makeLlamaChatSessionFactory(sessionOptions);
        // The llama factory is captured by value because this function outlives SetUp. A null
        // session is passed on as null, so a failed load stays a failure and is not hidden in a
        // PacedSession around nothing.
        deps.sessionFactory = [llama](const model::SessionParameters& p) -> std::unique_ptr<model::ChatSession> {
            auto inner = llama(p);
            return inner ? std::make_unique<PacedSession>(std::move(inner)) : nullptr;
        };
        model::LLMService* files = llm.get();
        deps.modelFiles = std::make_shared<LLMServiceModelFiles>([files]() -> model::LLMService& { return *files; });
        deps.machineInfo = &agent::test::testMachine;
        service = std::make_unique<AgentService>(std::move(deps));

        // Captures the fixture and reads its members when a view is built, not here. Both
        // registries keep a copy, so their entries must not outlast the fixture; TearDown clears
        // them.
        const auto contextFor = [this](bool popover) {
            AgentViewContext c;
            c.service = service.get();
            c.llm = llm.get();
            c.notchModel = model.get();
            c.isInPopover = popover;
            return c;
        };
        // Registered before the window builds its NotchView, so the page is known by the time a
        // test expands the notch.
        notch::NotchViewRegistry::shared().setPageView(
            notch::NotchPage::agent, [contextFor](notch::NotchModel*, QWidget* parent) -> QWidget* {
                return new NotchAgentView(contextFor(false), parent);
            });
        terminal::ui::registerTerminalPage();
        terminal::ui::TerminalPageRegistry::shared().setAssistantChatView(
            [contextFor](notch::NotchModel*, QWidget* parent) -> QWidget* {
                return new AgentView(contextFor(true), parent);
            });

        window = std::make_unique<overlay::NotchWindow>(model.get());
        window->setupWindow([&] { return new notch::NotchView(model.get()); });
        // Clicks and keys sent through the X server can only reach a window that is already on
        // screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window(), 10000));
        // The static cast is valid because the function given to setupWindow creates exactly this
        // type as the root view.
        view = static_cast<notch::NotchView*>(window->contentView()->rootView());
    }
    void TearDown() override {
        // SetUp may have stopped at a failed assertion before the service was made.
        if (service) {
            // A paced answer does not end by itself, so it is stopped here, and the request gets
            // up to 30 s to finish before the objects it works with are destroyed.
            service->stopGeneration();
            agent::test::waitUntil([&] { return !service->isRequestRunning(); }, std::chrono::seconds(30));
        }
        // The window goes first, because its views hold plain pointers to the notch model and the
        // service. The registries are emptied before the service goes, since their functions would
        // hand it to new views.
        window = nullptr;
        model = nullptr;
        notch::NotchViewRegistry::shared().clear();
        terminal::ui::TerminalPageRegistry::shared().clear();
        service = nullptr;
    }

    // Handles pending events first so that recent repaints reach the screen, then grabs the whole
    // root window, not just the notch. The image is returned in either case and written only when
    // the directory variable is set.
    QImage shot(const QString& name) const {
        QCoreApplication::processEvents();
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QByteArray dir = qgetenv("ORVANTA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
        return image;
    }
    static bool xdotool(const QStringList& arguments) { return orvanta::test::ForeignWindow::run(arguments); }
    // Moves the real pointer to the widget's centre and clicks only if the move succeeded. A
    // widget of 40 by 20 with its corner at (100, 50) on screen is clicked at (120, 60).
    static bool clickOn(QWidget* widget) {
        const QPoint centre = widget->mapToGlobal(QPoint(widget->width() / 2, widget->height() / 2));
        return xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}) &&
               xdotool({"click", "1"});
    }

    // Searches from the newest message backwards and returns null when there is no assistant
    // message yet, as happens just after a prompt is sent.
    AgentMessagePtr lastAssistant() const {
        for (auto it = service->messages().crbegin(); it != service->messages().crend(); ++it)
            if ((*it)->role().isAssistant())
                return *it;
        return nullptr;
    }

    // Types a prompt into `panel`'s editor through the X server and sends it; the answer starts streaming.
    void askAndWatchTheStream(AgentView* panel, const QString& name) {
        PromptTextView* editor = panel->inputBar()->editor();
        ASSERT_TRUE(clickOn(editor));
        // Keys go to whichever widget has the focus, so typing must wait until the click has taken
        // effect.
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, deadlineMs));
        ASSERT_TRUE(xdotool({"type", "--delay", "15", "tell me a long story"}));
        // Return is pressed only after the full text has arrived; keys travel asynchronously, and
        // an earlier Return could send part of the prompt.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->inputText() == QStringLiteral("tell me a long story"); },
                                    deadlineMs));
        ASSERT_TRUE(xdotool({"key", "Return"}));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The tiny model's words are noise: some of them may land in a think block or a tool call.
                const AgentMessagePtr reply = lastAssistant();
                // The lengths are added up, so it does not matter where the text lands: 3
                // characters of content and 6 of thinking make 9, which is enough.
                return reply && reply->isStreaming() &&
                       reply->content().size() + reply->thinkingContent().size() + reply->toolCallContent().size() > 8;
            },
            deadlineMs))
            << "the answer streams";
        EXPECT_TRUE(panel->inputText().isEmpty());
        EXPECT_TRUE(service->messages().first()->role().isUser());
        EXPECT_EQ(service->messages().first()->content(), QStringLiteral("tell me a long story"));
        EXPECT_EQ(service->promptHistory().entries().last(), QStringLiteral("tell me a long story"));
        // The streaming row is on screen with its text.
        QTest::qWait(300);
        // The row is looked up by the message's id. The wait above has already seen an assistant
        // message, so lastAssistant() is not null here.
        AgentMessageView* row = panel->list()->rowFor(lastAssistant()->id());
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isVisible());
        shot(name + QStringLiteral("-streaming"));
    }

    void stopAndClear(AgentView* panel, const QString& name) {
        // Holds because PacedStream keeps adding text until it is stopped; the bare model might
        // have finished by now.
        ASSERT_TRUE(service->isProcessing()) << "the answer is still coming";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->header()->stopButton()->isHidden(); }, deadlineMs));
        ASSERT_TRUE(clickOn(panel->header()->stopButton()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service->isProcessing(); }, deadlineMs));
        // Checked separately from isProcessing, so that Clear is clicked only after the request
        // itself has ended as well.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service->isRequestRunning(); }, deadlineMs));
        EXPECT_FALSE(lastAssistant()->isStreaming());
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->header()->stopButton()->isHidden(); }, deadlineMs));
        shot(name + QStringLiteral("-stopped"));
        ASSERT_TRUE(clickOn(panel->header()->clearButton()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->messages().isEmpty(); }, deadlineMs));
        // An empty message list is not enough: the list view must also have brought the welcome
        // view back before the picture is taken.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->list()->welcomeView() != nullptr; }, deadlineMs));
        QTest::qWait(300);
        shot(name + QStringLiteral("-cleared"));
    }

    std::unique_ptr<notch::NotchModel> model;
    std::unique_ptr<model::LLMService> llm;
    std::unique_ptr<AgentService> service;
    std::unique_ptr<overlay::NotchWindow> window;
    // Belongs to the window's view tree, so it must not be used after TearDown has reset the
    // window.
    notch::NotchView* view = nullptr;
};

TEST_F(AgentPanelX11Test, TheNotchPageStreamsStopsAndClears) {
    model->expand(notch::NotchPage::agent);
    NotchAgentView* page = nullptr;
    // The page is created some time after the expansion, so the search is repeated and its result
    // kept by the assignment inside the condition.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = view->findChild<NotchAgentView*>()) != nullptr; }, deadlineMs));
    // The exact size below, and the click positions later on, are only right once the opening
    // animation has come to rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, deadlineMs));
    window->makeKeyAndOrderFront();
    EXPECT_EQ(page->size(), QSize(970, 728));
    AgentView* panel = page->agentView();
    auto* welcome = qobject_cast<AgentWelcomeView*>(panel->list()->welcomeView());
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->chips().size(), 4) << "the model file is in place";
    QTest::qWait(300);
    shot(QStringLiteral("x11-agent-welcome"));

    askAndWatchTheStream(panel, QStringLiteral("x11-agent"));
    stopAndClear(panel, QStringLiteral("x11-agent"));
}

TEST_F(AgentPanelX11Test, TheTerminalPopoverStreamsStopsAndClears) {
    model->expand(notch::NotchPage::terminal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->findChild<terminal::ui::NotchTerminalView*>() != nullptr; },
                                deadlineMs));
    window->makeKeyAndOrderFront();
    model->setIsShowAssistiveTerminal(true);
    AgentView* panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Both lookups are repeated on each turn. A missing popover or a chat view of another
            // type leaves the panel null, and one that is still hidden does not count either.
            auto* popover = view->findChild<terminal::ui::AssistiveTerminalPanel*>();
            panel = popover ? qobject_cast<AgentView*>(popover->chatView()) : nullptr;
            return panel && panel->isVisible();
        },
        deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, deadlineMs));
    EXPECT_EQ(panel->header()->titleText(), QStringLiteral("Tavrin"));
    QTest::qWait(500);
    shot(QStringLiteral("x11-popover-welcome"));

    askAndWatchTheStream(panel, QStringLiteral("x11-popover"));
    const QUuid pane = model->terminalSessions().front()->allPanes().front()->id();
    // Attached only after the prompt has gone out, so the pane is in place while the answer is
    // stopped and the chat cleared.
    service->attachTerminal(pane);
    stopAndClear(panel, QStringLiteral("x11-popover"));
    EXPECT_EQ(service->attachedTerminalPaneId(), pane) << "the popover's Clear keeps the pane attached";
}

} // namespace
