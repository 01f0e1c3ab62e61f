// The model's state above the input bar while a conversation is under way: a download offered, followed,
// cancelled and failed against a local server, and a model file that does not load when the assistant opens it,
// downloaded again from the banner, with the real model-file service and llama.cpp.
#include "agent/LLMServiceModelFiles.h"
#include "agent/ui/AgentInputBar.h"
#include "agent/ui/AgentPromptEditor.h"
#include "agent/ui/ChatFixture.h"
#include "agent/ui/ChatScrollAnchor.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/MessageListView.h"
#include "agent/ui/ModelStateBanner.h"
#include "model/LlamaChatSession.h"
#include "support/ModelTrials.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;
using namespace orvanta::agent::ui::test;
using State = model::LLMService::State;

namespace {

class ModelBannerTest : public ChatFixture {
  protected:
    // A conversation under way, so the welcome view and its download prompt are gone.
    AgentView* conversation() {
        append(AgentMessage::create(AgentMessageRole::user(), QStringLiteral("Hello")));
        append(AgentMessage::create(AgentMessageRole::assistant(), QStringLiteral("Hi! How can I help?")));
        AgentView* view = makeView();
        show(view);
        return view;
    }
    // The banner stands between the list and the input bar.
    static void expectAboveTheInputBar(AgentView* view) {
        const QRect banner = view->modelBanner()->geometry();
        EXPECT_LT(banner.bottom(), view->inputBar()->geometry().top());
        EXPECT_LE(view->scrollArea()->geometry().bottom(), banner.top());
        EXPECT_EQ(banner.width(), view->inputBar()->width());
        EXPECT_GT(banner.height(), 20);
    }
    // The assistant opens the model service's file with llama.cpp, as the application's does.
    void useLlamaSessions() {
        AgentService::Dependencies deps;
        deps.sessionFactory = model::makeLlamaChatSessionFactory({1, 512});
        deps.modelFiles = std::make_shared<LLMServiceModelFiles>([this]() -> model::LLMService& { return *llm; });
        deps.terminals = std::make_shared<agent::test::FakeTerminals>();
        deps.toolFactory = [](AgentService&) { return std::vector<std::shared_ptr<AgentTool>>{}; };
        deps.machineInfo = &agent::test::testMachine;
        service = std::make_unique<AgentService>(std::move(deps));
    }
    static void press(ChipButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
};

TEST_F(ModelBannerTest, ADownloadIsFollowedCancelledAndRetriedMidConversation) {
    MemoryOverride memory(16.0);
    LoopbackModelHost host;
    makeLLM(host.server.url());
    {
        // With no conversation the welcome view's prompt shows the state: no banner.
        AgentView* empty = makeView();
        show(empty);
        EXPECT_TRUE(empty->modelBanner()->isHidden());
        views.clear();
    }
    AgentView* view = conversation();
    ModelStateBanner* banner = view->modelBanner();
    ASSERT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->kind(), ModelBannerKind::offer);
    EXPECT_EQ(banner->message(),
              QStringLiteral("The Agent AI model (~3.19GB) needs to be downloaded to use AI features."));
    EXPECT_EQ(banner->actionButton()->labelText(), QStringLiteral("Download Agent Model"));
    expectAboveTheInputBar(view);
    snapshot(view, QStringLiteral("banner-offer"));

    press(banner->actionButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->progress() > 0; }, 20000));
    EXPECT_EQ(banner->kind(), ModelBannerKind::downloading);
    EXPECT_EQ(banner->message(), QStringLiteral("Downloading Agent AI Model (~3.19GB)..."));
    EXPECT_EQ(banner->percent(), QString::number(int(banner->progress() * 100)) + u'%');
    EXPECT_EQ(banner->actionButton()->labelText(), QStringLiteral("Cancel"));
    expectAboveTheInputBar(view);
    snapshot(view, QStringLiteral("banner-downloading"));
    press(banner->actionButton());
    settle();
    EXPECT_EQ(llm->agentModelState(), State::notDownloaded());
    EXPECT_EQ(banner->kind(), ModelBannerKind::offer);

    // Return with the file missing starts the download, which fails: the reason and Retry show.
    host.mode = LoopbackModelHost::Mode::missing;
    view->setInputText(QStringLiteral("Are you there?"));
    QTest::keyClick(view->inputBar()->editor(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->kind() == ModelBannerKind::failed; }, 20000));
    EXPECT_EQ(banner->message(), QStringLiteral("Download failed: ") + llm->agentModelState().errorText);
    EXPECT_EQ(banner->actionButton()->labelText(), QStringLiteral("Retry Download"));
    EXPECT_EQ(view->inputText(), QStringLiteral("Are you there?")) << "the prompt waits in the editor";
    expectAboveTheInputBar(view);
    snapshot(view, QStringLiteral("banner-failed"));

    host.mode = LoopbackModelHost::Mode::whole;
    press(banner->actionButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return llm->agentModelState().isUsable(); }, 30000));
    settle();
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(view->scrollArea()->geometry().bottom() + 1, view->inputBar()->geometry().top());
}

TEST_F(ModelBannerTest, AFileThatDoesNotLoadIsDownloadedAgainFromTheBanner) {
    LoopbackModelHost host;
    host.mode = LoopbackModelHost::Mode::whole;
    makeLLM(host.server.url());
    placeModelFile(); // "GGUF" and zeros: no model llama.cpp can read
    useLlamaSessions();

    AgentView* view = makeView();
    show(view);
    ModelStateBanner* banner = view->modelBanner();
    EXPECT_TRUE(banner->isHidden()) << "present and not tried yet";
    service->sendMessage(QStringLiteral("Hello"));
    ASSERT_TRUE(agent::test::waitUntil([&] { return !service->isRequestRunning(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->kind() == ModelBannerKind::loadFailed; }, 20000));
    settle();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_TRUE(banner->message().startsWith(QStringLiteral("The model file could not be loaded: ")));
    EXPECT_EQ(banner->message().mid(36), llm->agentModelLoadError());
    EXPECT_EQ(banner->actionButton()->labelText(), QStringLiteral("Download again"));
    expectAboveTheInputBar(view);
    snapshot(view, QStringLiteral("banner-load-failed"));

    // Cleared, the conversation gives way to the welcome view, whose chips say nothing of the failure: the
    // banner stays.
    service->clearConversation();
    settle();
    EXPECT_NE(view->list()->welcomeView(), nullptr);
    EXPECT_EQ(banner->kind(), ModelBannerKind::loadFailed);
    EXPECT_FALSE(banner->isHidden());

    press(banner->actionButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return llm->agentModelState() == State::ready(); }, 30000));
    settle();
    EXPECT_TRUE(banner->isHidden());
    QFile file(llm->agentModelFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), host.body);
}

TEST_F(ModelBannerTest, AFileThatCannotBeCheckedStaysAndNothingOffersToReplaceIt) {
    // Run from a folder without the check program.
    QTemporaryDir installation;
    orvanta::test::ScopedModelCheck check(installation.filePath(QStringLiteral("orvanta-model-check")),
                                          std::chrono::seconds(60));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(llm->agentModelFilePath()).path()));
    ASSERT_TRUE(orvanta::test::writeTinyGguf(llm->agentModelFilePath()));
    const QByteArray model = orvanta::test::readFile(llm->agentModelFilePath());
    makeLLM({}); // finds it
    useLlamaSessions();

    AgentView* view = conversation();
    ModelStateBanner* banner = view->modelBanner();
    service->sendMessage(QStringLiteral("Hello"));
    ASSERT_TRUE(agent::test::waitUntil([&] { return !service->isRequestRunning(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->kind() == ModelBannerKind::checkFailed; }, 20000));
    settle();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->message(), QStringLiteral("The model file could not be checked: ") + llm->agentModelCheckError());
    EXPECT_TRUE(banner->message().contains(QStringLiteral("Reinstall Orvanta")));
    EXPECT_EQ(banner->actionButton(), nullptr);
    EXPECT_TRUE(llm->agentModelLoadError().isEmpty());
    expectAboveTheInputBar(view);
    snapshot(view, QStringLiteral("banner-check-failed"));
    EXPECT_TRUE(orvanta::test::readFile(llm->agentModelFilePath()) == model);
}

} // namespace
