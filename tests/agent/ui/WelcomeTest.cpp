// The empty chat's welcome view: the memory warning, banner and size label by this computer's memory; chips or the
// download prompt by the model file's state; and the download offered, followed, cancelled and retried against
// a local server with the real model-file service.
#include "agent/ui/AgentInputBar.h"
#include "agent/ui/AgentWelcomeView.h"
#include "agent/ui/ChatFixture.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/MessageListView.h"
#include "agent/ui/ModelDownloadPrompt.h"
#include "model/AIModelType.h"
#include "settings/page/TavrinRamBanner.h"

#include <QGraphicsEffect>
#include <QPointer>


using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;
using namespace orvanta::agent::ui::test;
using State = model::LLMService::State;
using Banner = settings::page::TavrinRamBanner;

namespace {

// Replaces the process-wide memory provider for as long as the object lives. The byte count is
// captured by value, so the provider stays valid after the constructor returns, and the destructor
// puts back the one that setMemoryProvider handed over. Taking exact bytes lets a case sit a
// single byte past a limit.
class MemoryBytes {
  public:
    explicit MemoryBytes(std::uint64_t bytes)
        : m_previous(platform::setMemoryProvider([bytes] { return bytes; })) {}
    ~MemoryBytes() { platform::setMemoryProvider(m_previous); }

  private:
    platform::MemoryProvider m_previous;
};

// The unsigned 64-bit type keeps the products below from overflowing: 24 * GiB is 25769803776,
// which does not fit in 32 bits.
constexpr std::uint64_t GiB = 1ULL << 30;

class WelcomeTest : public ChatFixture {
  protected:
    // Lets pending work finish and forces a layout before asking the list, so the view returned
    // reflects the current conversation. The result is null when the list has no welcome view.
    AgentWelcomeView* welcome(AgentView* view) {
        settle();
        view->list()->layoutAll();
        return qobject_cast<AgentWelcomeView*>(view->list()->welcomeView());
    }
};

TEST_F(WelcomeTest, MemoryDecidesTheWarningTheBannerAndTheSize) {
    struct Case {
        std::uint64_t bytes;
        bool warning;
        std::optional<Banner::Tier> banner;
        const char* size;
    };
    // The rows sit on the edges. Exactly 8 GiB still warns, while one more byte drops the warning
    // but keeps the notEnough tier, so the two do not switch together. Likewise 16.5 GiB already
    // gets the larger model size while its tier is still insufficient. An empty tier means that no
    // banner is expected.
    const Case cases[] = {
        {8 * GiB, true, Banner::Tier::notEnough, "~3.19GB"},
        {8 * GiB + 1, false, Banner::Tier::notEnough, "~3.19GB"},
        {16 * GiB, false, Banner::Tier::insufficient, "~3.19GB"},
        {16 * GiB + GiB / 2, false, Banner::Tier::insufficient, "~6.74GB"},
        {24 * GiB, false, std::nullopt, "~6.74GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(double(c.bytes) / double(GiB));
        // Must come before makeView, since the panel has to be built under this case's memory. The
        // override ends with the loop turn, so no case sees the memory of another.
        MemoryBytes memory(c.bytes);
        views.clear();
        AgentView* view = makeView();
        show(view);
        AgentWelcomeView* w = welcome(view);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->showsMemoryWarning(), c.warning);
        EXPECT_EQ(w->showsBanner(), c.banner.has_value());
        if (c.banner) {
            // currentLook is asked of the class, not of the widget, so the tier is checked
            // separately from whether the banner is on screen.
            EXPECT_EQ(Banner::currentLook().tier, *c.banner);
            EXPECT_LE(w->banner()->width(), 500);
        }
        // No model file is placed in this test, so the prompt is expected at each memory size,
        // also where the banner or the warning is missing.
        ASSERT_NE(w->downloadPrompt(), nullptr);
        EXPECT_TRUE(w->downloadPrompt()->texts().at(0).contains(QString::fromLatin1(c.size)));
        // The byte count in the name keeps the first two cases apart: 8589934592 and 8589934593
        // would both read as 8 if written in gigabytes.
        snapshot(view, QStringLiteral("welcome-%1-bytes").arg(c.bytes));
    }
}

TEST(TavrinRamBanner, Tiers) {
    struct Case {
        int gigabytes;
        Banner::Tier tier;
        const char* title;
        const char* symbol;
    };
    // The pairs 8 and 9, then 23 and 24, fix both sides of each tier change, and 0 shows that the
    // lowest tier has no lower limit of its own. The triangle symbol is shared by the two lower
    // tiers, so only title and tier tell those apart.
    const Case cases[] = {
        {0, Banner::Tier::notEnough, "Not enough for Tavrin", "exclamationmark.triangle.fill"},
        {8, Banner::Tier::notEnough, "Not enough for Tavrin", "exclamationmark.triangle.fill"},
        {9, Banner::Tier::insufficient, "Insufficient for Tavrin", "exclamationmark.triangle.fill"},
        {23, Banner::Tier::insufficient, "Insufficient for Tavrin", "exclamationmark.triangle.fill"},
        {24, Banner::Tier::sufficient, "Sufficient for Tavrin", "checkmark.circle.fill"},
    };
    for (const Case& c : cases) {
        const Banner::Look look = Banner::lookFor(c.gigabytes);
        EXPECT_EQ(look.tier, c.tier) << c.gigabytes;
        EXPECT_EQ(look.title, QString::fromLatin1(c.title));
        EXPECT_EQ(look.statusSymbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(look.amountText, QString::number(c.gigabytes) + QStringLiteral(" GB RAM available"));
    }
    EXPECT_EQ(Banner::lookFor(24).subtitle,
              QStringLiteral("On-device AI features are fully supported on your computer."));
    // 16 is not in the table above; it falls inside the 9 to 23 range and so carries the
    // insufficient tier's subtitle.
    EXPECT_EQ(Banner::lookFor(16).subtitle,
              QStringLiteral("Tavrin requires 24 GB or more. AI is disabled by default on this computer."));
}

TEST(ModelPromptTexts, FollowTheState) {
    // The texts name the model's size, which depends on memory, so it is fixed here. 16 GiB gives
    // the ~3.19GB that the expected strings contain.
    MemoryBytes memory(16 * GiB);
    // A ready state with a fraction below one reads as a download under way. The percentage is
    // cut, not rounded: 0.999 must give 99%, so that 100% does not appear before the download is
    // complete.
    const ModelPromptTexts downloading = modelPromptTexts(State::ready(0.999));
    EXPECT_EQ(downloading.percent, QStringLiteral("99%"));
    EXPECT_EQ(downloading.message, QStringLiteral("Downloading Agent AI Model (~3.19GB)..."));
    EXPECT_EQ(downloading.action, QStringLiteral("Cancel"));
    EXPECT_EQ(modelPromptTexts(State::ready(0.0)).percent, QStringLiteral("0%"));
    EXPECT_EQ(modelPromptTexts(State::ready(1.0)).percent, QStringLiteral("100%"));
    // The error text passes through with its tags unchanged; at this level nothing is escaped or
    // stripped.
    const ModelPromptTexts failed = modelPromptTexts(State::error(QStringLiteral("The download failed <b>here</b>")));
    EXPECT_EQ(failed.message, QStringLiteral("The download failed <b>here</b>"));
    EXPECT_EQ(failed.action, QStringLiteral("Retry Download"));
    const ModelPromptTexts offer = modelPromptTexts(State::notDownloaded());
    EXPECT_EQ(offer.message, QStringLiteral("The Agent AI model (~3.19GB) needs to be downloaded to use AI features."));
    EXPECT_EQ(offer.action, QStringLiteral("Download Agent Model"));
    EXPECT_EQ(offer.note, QStringLiteral("You can disable all AI features on Settings > Tavrin Assistant."));
}

TEST_F(WelcomeTest, ChipsOnceTheModelIsThereAndTheyGoOutAsPrompts) {
    MemoryOverride memory(16.0);
    // The file is in place before the panel is made, so the welcome view comes up with chips and
    // has no download prompt.
    placeModelFile();
    AgentView* view = makeView();
    show(view);
    AgentWelcomeView* w = welcome(view);
    // Fatal on a wrong count, because the last chip is later reached by its fixed index 3.
    ASSERT_EQ(w->chips().size(), 4);
    EXPECT_EQ(w->downloadPrompt(), nullptr);
    QStringList labels;
    for (ChipButton* chip : w->chips())
        labels << chip->labelText();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Find my CV in Documents"),
                                   QStringLiteral("I want to play Windows games on my computer"),
                                   QStringLiteral("What's the weather like today?"),
                                   QStringLiteral("Install ffmpeg on my computer")}));
    snapshot(view, QStringLiteral("welcome-chips"));
    const QString path = orvanta::test::testHome() + QStringLiteral("/cv.pdf");
    // Creates an empty file; the temporary QFile closes it at the end of the statement, so it
    // exists on disk before the input bar is given its path.
    QFile(path).open(QIODevice::WriteOnly);
    view->inputBar()->addFiles({path});
    w->chips()[3]->click();
    settle();
    ASSERT_FALSE(service->messages().isEmpty());
    EXPECT_EQ(service->messages().first()->content(), QStringLiteral("Install ffmpeg on my computer"));
    EXPECT_EQ(service->messages().first()->attachments().size(), 1) << "pending files go along";
    // A chip's prompt is recorded in the history just like a typed one.
    EXPECT_EQ(service->promptHistory().entries(), QStringList{QStringLiteral("Install ffmpeg on my computer")});
    settle();
    EXPECT_EQ(view->list()->welcomeView(), nullptr) << "the conversation takes the welcome view's place";
}

TEST_F(WelcomeTest, FadesOutForTheConversationAndBackInAfterClear) {
    placeModelFile();
    AgentView* view = makeView();
    show(view);
    // QPointer turns null when the widget is deleted, which lets the test follow a view that the
    // list gets rid of on its own.
    QPointer<QWidget> first = welcome(view);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->graphicsEffect(), nullptr) << "a new panel shows it at once";

    append(AgentMessage::create(AgentMessageRole::user(), QStringLiteral("hello")));
    settle();
    // The list stops reporting the old view at once, although the widget itself lives on until its
    // fade is over.
    EXPECT_EQ(view->list()->welcomeView(), nullptr);
    ASSERT_TRUE(first) << "it stays for its fade";
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->testAttribute(Qt::WA_TransparentForMouseEvents)) << "a fading view takes no clicks";
    auto* fadingOut = qobject_cast<QGraphicsOpacityEffect*>(first->graphicsEffect());
    ASSERT_NE(fadingOut, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000)) << "gone after the fade";

    service->clearConversation();
    QPointer<QWidget> second = welcome(view);
    ASSERT_TRUE(second);
    auto* fadingIn = qobject_cast<QGraphicsOpacityEffect*>(second->graphicsEffect());
    ASSERT_NE(fadingIn, nullptr) << "back after Clear, it fades in";
    // An opacity still below one shows that the fade is running and that the view was not simply
    // put there with an effect attached.
    EXPECT_LT(fadingIn->opacity(), 1.0);
    // The effect is taken off when the fade ends, and the view must then accept clicks again,
    // unlike the one that was fading out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->graphicsEffect() == nullptr; }, 5000));
    EXPECT_FALSE(second->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(WelcomeTest, DownloadCancelAndRetryAgainstALocalHost) {
    MemoryOverride memory(16.0);
    LoopbackModelHost host;
    // The service is pointed at the loopback host before the panel is made, so the panel's buttons
    // act on a download served from this machine.
    makeLLM(host.server.url());
    AgentView* view = makeView();
    show(view);
    AgentWelcomeView* w = welcome(view);
    ModelDownloadPrompt* prompt = w->downloadPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->kind(), ModelPromptKind::offer);

    prompt->actionButton()->click();
    // The waits fetch the prompt from the welcome view on each turn instead of keeping the first
    // pointer, so they hold even if a change of state puts another widget there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->downloadPrompt()->kind() == ModelPromptKind::downloading; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->downloadPrompt()->progress() > 0; }, 20000));
    // While downloading, the first text is the percentage and the message comes second; in the
    // offer and error forms the message is first.
    EXPECT_TRUE(w->downloadPrompt()->texts().at(0).endsWith(u'%'));
    EXPECT_EQ(w->downloadPrompt()->texts().at(1), QStringLiteral("Downloading Agent AI Model (~3.19GB)..."));
    snapshot(view, QStringLiteral("welcome-downloading"));
    w->downloadPrompt()->actionButton()->click(); // Cancel
    settle();
    // Cancelling leads back to the plain offer, not to an error, so the same button can start the
    // download again.
    EXPECT_EQ(llm->agentModelState(), State::notDownloaded());
    EXPECT_EQ(w->downloadPrompt()->kind(), ModelPromptKind::offer);
    EXPECT_TRUE(w->downloadPrompt()->texts().at(0).contains(QStringLiteral("~3.19GB")));

    // The host changes its behaviour before the click, so the new request is the one that fails.
    // The prompt must then show the service's own error text.
    host.mode = LoopbackModelHost::Mode::missing;
    w->downloadPrompt()->actionButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->downloadPrompt()->kind() == ModelPromptKind::error; }, 20000));
    EXPECT_EQ(w->downloadPrompt()->texts().at(0), llm->agentModelState().errorText);
    snapshot(view, QStringLiteral("welcome-error"));

    host.mode = LoopbackModelHost::Mode::whole;
    w->downloadPrompt()->actionButton()->click(); // Retry Download
    // Waits on the service's state, not on the prompt, because the prompt disappears once the
    // model is usable.
    ASSERT_TRUE(QTest::qWaitFor([&] { return llm->agentModelState().isUsable(); }, 30000));
    settle();
    EXPECT_EQ(w->chips().size(), 4) << "the chips replace the prompt";
    EXPECT_EQ(w->downloadPrompt(), nullptr);
}

} // namespace
