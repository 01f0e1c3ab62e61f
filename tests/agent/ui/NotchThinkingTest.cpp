/*
 * Renders the left side of the collapsed notch and checks how an assistant's activity shows there.
 * An activity set on the shared source puts the phrase's animated icon in the view, highlighting
 * the notch adds the phrase text, and an empty activity takes the icon away again. The view reacts
 * through the event loop, so the test settles or polls after a change before it looks.
 */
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
    // The activity source is shared and outlives the fixture, so it is emptied here. This also
    // runs when an ASSERT leaves the test early.
    ~NotchThinking() override { notch::AssistantActivitySource::shared().setActivity({}); }

    // Light pixels past the notch icon and the working indicator, where the phrase is written.
    static int phrasePixels(notch::LeftSideView& left) {
        QImage image(left.size(), QImage::Format_ARGB32_Premultiplied);
        // On black, whatever the view leaves unpainted has grey 0 and cannot count as light.
        image.fill(Qt::black);
        QPainter painter(&image);
        left.render(&painter);
        painter.end();
        const int from = int(left.iconRect().right()) + 16 + 2 * 6;
        int light = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = std::max(0, from); x < image.width(); ++x)
                light += qGray(image.pixel(x, y)) > 110;
        return light;
    }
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

    // The phrase shows beside the icon only while the notch is highlighted.
    notch::LeftSideView* left = view->leftSide();
    ASSERT_TRUE(left);
    // The icon is already present here, so a zero also shows that the counted area starts beyond
    // it.
    EXPECT_EQ(phrasePixels(*left), 0) << "no phrase without the highlight";
    model->setIsHighlighted(true);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return phrasePixels(*left) > 40; }, 5000)) << phrasePixels(*left);

    const QString folder = qEnvironmentVariable("ORVANTA_UI_SNAPSHOTS");
    if (!folder.isEmpty()) {
        QTest::qWait(300);
        QDir().mkpath(folder);
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(90, 90, 100));
        QPainter painter(&image);
        view->render(&painter);
        painter.end();
        // Cuts a 520 by 60 strip around the top centre and doubles it to 1040 by 120.
        image.copy(QRect(image.width() / 2 - 260, 0, 520, 60)).scaled(1040, 120).save(folder + "/notch-thinking.png");
    }

    // The icon goes when the work ends.
    notch::AssistantActivitySource::shared().setActivity({});
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->findChild<ThinkingNotchLayer*>() == nullptr; }, 5000));
}

} // namespace
