#include "agent/ui/ThinkingAnimationView.h"
#include "agent/ui/ThinkingPhrases.h"
#include "notch/NotchLeftSide.h"
#include "notch/NotchViewFixture.h"

#include <QDir>
#include <QImage>
#include <QPainter>

using namespace orvanta;
using namespace orvanta::agent::ui;

namespace {

class NotchThinking : public orvanta::test::NotchViewFixture {
  protected:
    ~NotchThinking() override { notch::AssistantActivitySource::shared().setActivity({}); }
};

TEST_F(NotchThinking, CollapsedNotchShowsThePhraseWithItsIcon) {
    registerThinkingIndicators();
    const notch::NotchViewRegistry::ThinkingPhrase phrase = notch::NotchViewRegistry::shared().thinkingPhrase(12);
    EXPECT_EQ(phrase.text, QStringLiteral("Bear with me..."));
    EXPECT_EQ(phrase.animationType, int(ThinkingAnimationType::bear));

    build();
    notch::AssistantActivity activity;
    activity.isProcessing = true;
    activity.phraseText = phrase.text;
    activity.phraseAnimationType = phrase.animationType;
    notch::AssistantActivitySource::shared().setActivity(activity);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->findChild<ThinkingNotchLayer*>() != nullptr; }, 5000));
    EXPECT_EQ(view->findChild<ThinkingNotchLayer*>()->animationType(), ThinkingAnimationType::bear);

    const QString folder = qEnvironmentVariable("ORVANTA_UI_SNAPSHOTS");
    if (!folder.isEmpty()) {
        QTest::qWait(300);
        QDir().mkpath(folder);
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(90, 90, 100));
        QPainter painter(&image);
        view->render(&painter);
        painter.end();
        image.copy(QRect(image.width() / 2 - 260, 0, 520, 60)).scaled(1040, 120).save(folder + "/notch-thinking.png");
    }

    // The icon goes when the work ends.
    notch::AssistantActivitySource::shared().setActivity({});
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->findChild<ThinkingNotchLayer*>() == nullptr; }, 5000));
}

} // namespace
