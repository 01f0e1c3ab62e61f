// The analysis panel: its body by state and its bound, the status symbol, the summary's code blocks and
// their buttons, the model button against a real model file service served over loopback, and the hand-off
// to a real assistant.
#include "agent/AgentTestSupport.h"
#include "analysis/AnalysisOverlayTexts.h"
#include "analysis/TerminalAIAnalyzer.h"
#include "analysis/ui/AnalysisOverlayView.h"
#include "analysis/ui/OverlayControls.h"
#include "analysis/ui/QuickActionButton.h"
#include "model/LLMService.h"
#include "platform/markdown/MarkdownView.h"
#include "settings/AppSettings.h"
#include "support/HttpServer.h"
#include "support/ShownToolTip.h"
#include "terminal/ui/PageFixture.h"
#include "terminal/ui/ShellPane.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScrollArea>
#include <QSignalSpy>

using namespace orvanta;
using namespace orvanta::analysis;
using namespace orvanta::analysis::ui;
using State = model::LLMService::State;
using ActionType = AnalysisResult::QuickAction::ActionType;

namespace {

// These tests put a result or the analysing flag into a notch model and read what an
// AnalysisOverlayView makes of it: body state, symbol, height, buttons and code blocks. resultOf()
// builds the results, and makeOverlay() builds the view over the fixture's model, with an
// assistant callback that only records prompts in `sent`. Tests that need a model service pass one
// in, and placeModelFile() makes it usable. Delays kept on the model's clock pass through
// clock.advance(), while the shell, the download and the assistant are waited for in real time.
AnalysisResult resultOf(const QString& summary, bool errors, bool warnings, int actions = 0) {
    AnalysisResult result{summary, errors, warnings, {}};
    // The actions are numbered so that each is distinct: with actions = 2 the titles are "Copy
    // error: 0" and "Copy error: 1", and the copied texts "0" and "1".
    for (int i = 0; i < actions; ++i)
        result.quickActions.append({QStringLiteral("Copy error: %1").arg(i), ActionType::copyText,
                                    QString::number(i), QStringLiteral("doc.on.doc")});
    return result;
}

// A model file where the service looks for it, and the service told.
void placeModelFile(model::LLMService& llm) {
    // QFile creates a file but not its folders, so the path is made first.
    QDir().mkpath(QFileInfo(llm.agentModelFilePath()).path());
    QFile file(llm.agentModelFilePath());
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray("GGUF") + QByteArray(64, '\0'));
    // Closing flushes the buffered bytes, so the check that follows sees the complete file.
    file.close();
    llm.checkAgentModelExistence();
}

// Gives every test an enabled assistant, the terminal page on show and a shell that has reached
// its prompt, so that a late prompt cannot clear a result the test has stored.
class AnalysisOverlayTest : public test::PageFixture {
  protected:
    AnalysisOverlayTest() {
        model->appSettings()->setEnableAI(true);
        showOnTerminalPage();
        // The shell's first prompt ends a command with exit 0, which clears any finding: it comes first.
        EXPECT_TRUE(test::waitForShell(widgetOf(tab(0)->focusedPane())));
    }
    // The model file some tests place would tell later tests of the program that the model is there.
    ~AnalysisOverlayTest() override { QFile::remove(model::LLMService(nullptr).agentModelFilePath()); }
    // The service is passed as a bare pointer and stays the caller's, so a test declares it before
    // the overlay and it is destroyed after it. The callback writes to this fixture's `sent`.
    // Without a service the pointer is null, which is enough for tests that leave the model button
    // alone.
    std::unique_ptr<AnalysisOverlayView> makeOverlay(model::LLMService* llm = nullptr) {
        AnalysisOverlayServices services;
        services.llmService = llm;
        services.sendToAssistant = [this](const QString& prompt) { sent << prompt; };
        auto overlay = std::make_unique<AnalysisOverlayView>(model.get(), services);
        // The overlay has no parent layout here to give it a size, and the clicks aim at the
        // centres of laid-out, shown buttons.
        overlay->resize(overlay->sizeHint());
        overlay->show();
        return overlay;
    }
    // The click is delivered before this returns, so what a button does directly can be checked on
    // the next line.
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

    // Prompts in the order the overlay handed them over; a test that loops over cases clears it
    // itself.
    QStringList sent;
};

// A title too wide for its button: a command to try keeps its end in sight, other titles lose their end; the tooltip
// holds the whole title as written. The bubble's buttons draw their titles the same way.
TEST(QuickActionTitles, ACommandKeepsItsEndInSightAndTheTooltipHoldsAllOfIt) {
    const QString command = QStringLiteral("sudo apt install a-package-whose-name-goes-on-and-ends-here");
    const AnalysisResult::QuickAction tryIt{QStringLiteral("Try: ") + command, ActionType::tryCommand, command,
                                            QStringLiteral("terminal.fill")};
    const AnalysisResult::QuickAction copy{QStringLiteral("Copy error: ") + command, ActionType::copyText, command,
                                           QStringLiteral("doc.on.doc")};
    // The same font measures the title and shortens it, and a fixed pixel size keeps the widths
    // independent of the screen's resolution.
    QFont font;
    font.setPixelSize(11);
    // One pixel more than the measured width keeps rounding from shortening a title that fits.
    // Half of this width then forces both titles to be shortened.
    const double fits = QFontMetricsF(font).horizontalAdvance(tryIt.title) + 1;
    EXPECT_EQ(shownActionTitle(tryIt, font, fits), tryIt.title);
    const QString shownCommand = shownActionTitle(tryIt, font, fits / 2);
    EXPECT_NE(shownCommand, tryIt.title);
    EXPECT_TRUE(shownCommand.startsWith(QStringLiteral("Try: "))) << shownCommand.toStdString();
    EXPECT_TRUE(shownCommand.endsWith(QStringLiteral("ends-here"))) << shownCommand.toStdString();
    // The same command under another action type and at the same width loses its end, so it is the
    // type that decides where the title is cut.
    EXPECT_FALSE(shownActionTitle(copy, font, fits / 2).endsWith(QStringLiteral("ends-here")));

    QuickActionButton button(tryIt, nullptr, {});
    EXPECT_EQ(test::shownToolTip(&button), tryIt.title);
}

TEST_F(AnalysisOverlayTest, TheBodyFollowsTheAnalysisState) {
    auto overlay = makeOverlay();
    EXPECT_EQ(overlay->bodyState(), AnalysisOverlayView::BodyState::empty);
    // isVisibleTo() tells whether the child would show with the overlay, so it tests the child's
    // own hiding and not the state of the window.
    EXPECT_FALSE(overlay->body()->isVisibleTo(overlay.get()));
    EXPECT_FALSE(overlay->copyButton()->isVisibleTo(overlay.get())) << "no copy or clear without a result";
    EXPECT_FALSE(overlay->clearButton()->isVisibleTo(overlay.get()));
    // Taken before any result is stored, as the height to compare with once there is a body.
    const int headerOnly = overlay->sizeHint().height();

    // The first row has both errors and warnings set and expects the error symbol, so errors win
    // over warnings. Only that row has actions, four of them; the other two must leave no button
    // behind.
    const struct {
        AnalysisResult result;
        const char* symbol;
    } statuses[]{
        {resultOf(QStringLiteral("**Errors Found**"), true, true, 4), "exclamationmark.circle.fill"},
        {resultOf(QStringLiteral("**Warnings**"), false, true), "exclamationmark.triangle.fill"},
        {resultOf(QStringLiteral("**All Good!**"), false, false), "checkmark.circle.fill"},
    };
    // One overlay goes through all rows, so each stored result has to replace the buttons and
    // symbol of the one before.
    for (const auto& s : statuses) {
        model->setAnalysisResult(s.result);
        EXPECT_EQ(overlay->bodyState(), AnalysisOverlayView::BodyState::result);
        EXPECT_EQ(overlay->statusSymbol(), QString::fromLatin1(s.symbol));
        EXPECT_EQ(overlay->quickActionButtons().size(), s.result.quickActions.size());
        EXPECT_TRUE(overlay->copyButton()->isVisibleTo(overlay.get()));
    }
    // The last row is the short one without actions, and even that needs more room than the header
    // alone.
    EXPECT_GT(overlay->sizeHint().height(), headerOnly);

    // A new analysis over the old result shows only its progress.
    model->setAnalysisResult(resultOf(QStringLiteral("**Errors Found**"), true, false, 2));
    // Only the flag changes; the result with its two actions stays in the model underneath.
    model->setIsAnalyzing(true);
    EXPECT_EQ(overlay->bodyState(), AnalysisOverlayView::BodyState::analysing);
    EXPECT_TRUE(overlay->quickActionButtons().isEmpty());
    EXPECT_TRUE(overlay->statusSymbol().isEmpty());
    // No result is stored again, so the two buttons that return come from the one the model kept.
    model->setIsAnalyzing(false);
    EXPECT_EQ(overlay->quickActionButtons().size(), 2);
}

TEST_F(AnalysisOverlayTest, TheBodyIsBoundByTheNotchHeight) {
    EXPECT_EQ(overlayBodyMaxHeight(175), 40);
    // 400.4 has no exact binary form, so it is compared within a tolerance. The widget's height
    // further down is in whole pixels, hence 400 there.
    EXPECT_NEAR(overlayBodyMaxHeight(690), 400.4, 1e-9);
    model->appSettings()->setNotchTerminalHeight(690);
    // The bound follows from this height: had the model not taken 690 as given, the numbers below
    // would not apply.
    ASSERT_EQ(model->height(), 690);
    auto overlay = makeOverlay();
    EXPECT_NEAR(overlay->bodyMaxHeight(), 400.4, 1e-9);
    model->setAnalysisResult(resultOf(QStringLiteral("**Errors Found**"), true, false, 30));
    EXPECT_EQ(overlay->body()->height(), 400) << "thirty actions scroll";
    // The same overlay shrinks again, so the height reached with thirty actions must not stick.
    model->setAnalysisResult(resultOf(QStringLiteral("**All Good!**"), false, false));
    EXPECT_LT(overlay->body()->height(), 100) << "a short result takes its own height";
}

TEST_F(AnalysisOverlayTest, HeaderButtons) {
    auto overlay = makeOverlay();
    // Panel and bubble are both switched on first, so that a button which turns one off has
    // something to change.
    model->setIsShowAnalysis(true);
    model->setShowAnalysisBubbles(true);
    model->setAnalysisResult(resultOf(QStringLiteral("**Errors Found**\n\nerror: x"), true, false));
    click(overlay->copyButton());
    // The clipboard gets the summary's Markdown source, with its asterisks and blank line, not the
    // rendered text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("**Errors Found**\n\nerror: x"));
    EXPECT_TRUE(model->isShowAnalysis());
    click(overlay->closeButton());
    EXPECT_FALSE(model->isShowAnalysis());
    // Closing hides the panel but keeps the finding, whereas clearing below drops the result and
    // the bubble as well.
    EXPECT_TRUE(model->analysisResult());
    // Closing turned the flag off, so it is set again to show that clearing turns it off too. The
    // result must still be stored, because without one the clear button is hidden.
    model->setIsShowAnalysis(true);
    click(overlay->clearButton());
    EXPECT_FALSE(model->isShowAnalysis());
    EXPECT_FALSE(model->analysisResult());
    EXPECT_FALSE(model->showAnalysisBubbles());
}

TEST_F(AnalysisOverlayTest, CodeBlocksSendTheirCodeWithoutTheLeadingPrompt) {
    // The first block names a language and has a "$ 1" inside its command; the second names none
    // and has a prompt on its second line only. The result is stored before the overlay exists, so
    // the view has to read it when built.
    model->setAnalysisResult(resultOf(
        QStringLiteral("Run:\n\n```bash\n$ awk '{print $ 1}' /dev/null\n```\n\n```\nfirst\n$ second\n```"), true,
        false));
    auto overlay = makeOverlay();
    const QList<CodeBlockView*> blocks = overlay->codeBlocks();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0]->terminalCode(), QStringLiteral("awk '{print $ 1}' /dev/null"));
    // The prompt is removed from the start of any line: "$ second" becomes "second" and "first"
    // stays. In the block before, "$ awk '{print $ 1}'" loses only its leading "$ ".
    EXPECT_EQ(blocks[1]->terminalCode(), QStringLiteral("first\nsecond"));
    EXPECT_EQ(blocks[0]->code(), QStringLiteral("$ awk '{print $ 1}' /dev/null")) << "shown as written";
    EXPECT_EQ(blocks[0]->languageTitle(), QStringLiteral("bash"));
    EXPECT_EQ(blocks[1]->languageTitle(), QStringLiteral("plain text"));
    EXPECT_EQ(blocks[0]->typeButton()->toolTip(), QStringLiteral("Type on terminal"));
    EXPECT_EQ(blocks[0]->runButton()->toolTip(), QStringLiteral("Run in Terminal"));
    EXPECT_EQ(blocks[0]->copyButton()->toolTip(), QStringLiteral("Copy"));

    model->setIsShowAnalysis(true);
    // Copying gives the code without prompts, as for the terminal, although code() and the view
    // keep them.
    click(blocks[1]->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first\nsecond"));

    // The spy is there before the click, so the command's end cannot be missed.
    QSignalSpy finished(model.get(), &notch::NotchModel::terminalCommandFinished);
    click(blocks[0]->runButton());
    // The clock moves only by hand, so anything the button put on it for the next 50 ms comes due
    // here, before the real wait for the shell.
    clock.advance(0.05);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The signal carries pane, output, command and exit code, so index 2 is the command.
            // Every recorded end is searched, as the wanted one need not be the first.
            for (const QList<QVariant>& end : std::as_const(finished))
                if (end.at(2).value<std::optional<QString>>() == QStringLiteral("awk '{print $ 1}' /dev/null"))
                    return true;
            return false;
        },
        test::uiDeadlineMs))
        << "the command runs as shown, its own \"$ 1\" kept";
    EXPECT_TRUE(model->isShowAnalysis()) << "the code-block buttons leave the panel open";
}

TEST_F(AnalysisOverlayTest, TheSummaryShowsTerminalTextAndCommandsAsWritten) {
    // The real analyzer writes this summary from output full of Markdown: underscores, an opening
    // fence, an image and an HTML tag, with backticks in the command. None of it may act as
    // markup.
    TerminalAIAnalyzer analyzer;
    model->setAnalysisResult(analyzer.analyzeBuffer(
        QStringLiteral("ImportError: cannot import __init__.py\n```sh run this now\n![logo](x.png) <b>x</b>"),
        QStringLiteral("echo `date`"), 100));
    auto overlay = makeOverlay();
    EXPECT_TRUE(overlay->codeBlocks().isEmpty()) << "a fence printed by the command opens no code block";
    QString shown;
    // The summary may be spread over several views. Selecting all gives the text as rendered, and
    // the line feed keeps the text of neighbouring views apart.
    for (platform::markdown::MarkdownView* view : overlay->findChildren<platform::markdown::MarkdownView*>()) {
        view->selectAll();
        shown += view->selectedText() + QLatin1Char('\n');
    }
    for (const char* text : {"Errors Found", "ImportError: cannot import __init__.py", "```sh run this now",
                             "![logo](x.png) <b>x</b>", "echo `date`"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text << " in " << shown.toStdString();
    // Neither asterisk pairs nor backslashes occur in the output or the command, so one seen here
    // would be the summary's own markup or escaping showing through.
    EXPECT_FALSE(shown.contains(QStringLiteral("**"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("\\"))) << shown.toStdString();
}

TEST_F(AnalysisOverlayTest, TheModelButtonFollowsTheModelFileService) {
    test::HttpServer server;
    const QByteArray path = model::downloadPath(model::currentAIModelType()).toUtf8();
    // Atomic, because the handler may read it on another thread than the one that sets it.
    std::atomic<bool> missing{false};
    server.route(path, [&](const test::HttpRequest&) {
        if (missing)
            return test::HttpResponse::notFound();
        test::HttpResponse response;
        response.body = QByteArray(1000, 'g');
        // Replaces four bytes by four, so the body stays 1000 bytes long and the stall at 379
        // means a progress of exactly 0.379.
        response.body.replace(0, 4, "GGUF");
        response.stallAfter = 379;
        // Qt reports a download's progress at most every 100 ms: the bytes that end at the stall come later.
        response.writeSize = 200;
        // At 200 bytes a write, the 379 bytes go out as 200 and then 179. The 300 ms between them
        // exceed Qt's 100 ms, so the second part gets a report of its own.
        response.writeInterval = std::chrono::milliseconds(300);
        return response;
    });
    settings::AppSettings llmSettings;
    model::LLMServiceConfiguration configuration;
    configuration.modelHost = server.url();
    // Well below Qt's 100 ms, so the service's own interval does not hold back the last report.
    configuration.progressInterval = std::chrono::milliseconds(10);
    auto llm = std::make_unique<model::LLMService>(&llmSettings, configuration);
    // Needs a machine without the model file, which is why the fixture's destructor removes the
    // one a test has placed.
    ASSERT_EQ(llm->agentModelState(), State::notDownloaded());
    auto overlay = makeOverlay(llm.get());
    EXPECT_EQ(overlay->modelButton()->text(), QStringLiteral("Download AI Model"));
    EXPECT_EQ(overlay->modelButton()->toolTip(), QStringLiteral("LLM model not initialized. Go to Settings to download."));

    click(overlay->modelButton());
    // The progress is optional and is tested before it is read. Exact comparison works because
    // 379.0 / 1000 rounds to the same double as the literal 0.379.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return llm->agentModelState().progress && *llm->agentModelState().progress == 0.379; }, 10000))
        << llm->agentModelState().toString().toStdString();
    // 0.379 is shown as 37, so the percentage is cut off and not rounded, which would give 38.
    EXPECT_EQ(overlay->modelButton()->text(), QStringLiteral("Downloading 37%"));
    EXPECT_EQ(overlay->modelButton()->toolTip(), QStringLiteral("Downloading LLM model (37%)..."));
    // The stalled response would not finish by itself. The wait after this makes sure the download
    // is over before the button is asked to start another.
    llm->cancelAgentDownload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !llm->agentModelState().isDownloading(); }, 10000));

    // Set only after the first download has ended, so that it is the second request that gets the
    // 404.
    missing = true;
    click(overlay->modelButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return llm->agentModelState().kind == State::Kind::error; }, 10000));
    EXPECT_EQ(overlay->modelButton()->text(), QStringLiteral("LLM Error"));
    EXPECT_EQ(overlay->modelButton()->toolTip(), QStringLiteral("LLM Error: ") + llm->agentModelState().errorText);
    // The tooltip was compared with the service's own text, which would match even if that were
    // empty.
    EXPECT_FALSE(llm->agentModelState().errorText.isEmpty());

    // A model file in place: the button asks the assistant.
    placeModelFile(*llm);
    // The check in placeModelFile() takes the service out of its error state, and the same overlay
    // has to follow without being rebuilt.
    ASSERT_TRUE(llm->agentModelState().isUsable());
    EXPECT_EQ(overlay->modelButton()->text(), QStringLiteral("Ask Tavrin"));
    EXPECT_EQ(overlay->modelButton()->toolTip(), QStringLiteral("Open Assistive Terminal and analyze with Tavrin"));
}

TEST_F(AnalysisOverlayTest, AskingTheAssistantOpensTheAssistiveTerminalAndSendsOnePromptLater) {
    // A real assistant on a scripted model, attached through the notch model as the application does.
    agent::test::MemoryOverride memory{16.0};
    auto script = std::make_shared<agent::test::Script>();
    agent::AgentService::Dependencies deps;
    deps.sessionFactory = agent::test::scriptedFactory(script);
    deps.modelFiles = std::make_shared<agent::test::FakeModelFiles>();
    deps.terminals = std::make_shared<agent::test::FakeTerminals>();
    // No tools are offered, so the scripted model can only answer in text.
    deps.toolFactory = [](agent::AgentService&) { return std::vector<std::shared_ptr<agent::AgentTool>>{}; };
    deps.machineInfo = &agent::test::testMachine;
    agent::AgentService assistant(std::move(deps));
    // Only the third callback is given. It receives the id of the pane the assistant is to work
    // on.
    model->setAssistantAttachment({{}, {}, [&](const QUuid& id) { assistant.attachTerminal(id); }});

    settings::AppSettings llmSettings;
    model::LLMServiceConfiguration configuration;
    // The default configuration will do, as the file is put in place and nothing is downloaded.
    auto llm = std::make_unique<model::LLMService>(&llmSettings, configuration);
    placeModelFile(*llm);
    ASSERT_TRUE(llm->agentModelState().isUsable());

    // With errors the summary is quoted in a fence ahead of the fixed request; without errors the
    // request goes alone.
    const struct {
        std::optional<AnalysisResult> result;
        QString prompt;
    } cases[]{
        {resultOf(QStringLiteral("**Errors Found**\n\nerror: x"), true, false),
         QStringLiteral("Error detected:\n```\n**Errors Found**\n\nerror: x\n```\nAnalyze the current terminal "
                        "output. Look for errors, warnings, and suggest fixes.")},
        {resultOf(QStringLiteral("**All Good!**"), false, false),
         QStringLiteral("Analyze the current terminal output. Look for errors, warnings, and suggest fixes.")},
    };
    for (const auto& c : cases) {
        sent.clear();
        model->setAnalysisResult(c.result);
        model->setIsShowAnalysis(true);
        // The pass before left the assistive terminal open; hiding it makes sure that this click
        // is what opens it.
        model->hideAssistiveTerminal();
        AnalysisOverlayServices services;
        services.llmService = llm.get();
        // makeOverlay() would only record the prompt. Here it has to reach the assistant too, so
        // the services are built by hand.
        services.sendToAssistant = [&](const QString& prompt) {
            sent << prompt;
            assistant.sendMessage(prompt);
        };
        auto overlay = std::make_unique<AnalysisOverlayView>(model.get(), services);
        overlay->resize(overlay->sizeHint());
        overlay->show();
        click(overlay->modelButton());
        EXPECT_FALSE(model->isShowAnalysis());
        EXPECT_TRUE(model->isShowAssistiveTerminal());
        EXPECT_EQ(assistant.attachedTerminalPaneId(), tab(0)->focusedPaneId());
        overlay.reset(); // the panel leaves; the send still comes
        // Brackets the delay: nothing after 290 ms, the prompt at 300 ms. As the overlay is
        // already gone, the pending send must not depend on it.
        clock.advance(0.29);
        EXPECT_TRUE(sent.isEmpty());
        clock.advance(0.01);
        EXPECT_EQ(sent, QStringList{c.prompt});
    }
    // The assistant answers in real time, so its messages are read only once no request is
    // running.
    ASSERT_TRUE(agent::test::waitUntil([&] { return !assistant.isRequestRunning(); }));
    QStringList userMessages;
    // The conversation holds the model's answers too; the filter leaves the prompts, which must be
    // there once each and in order.
    for (const agent::AgentMessagePtr& message : assistant.messages())
        if (message->role().isUser())
            userMessages << message->content();
    EXPECT_EQ(userMessages, (QStringList{cases[0].prompt, cases[1].prompt}));
}

} // namespace
