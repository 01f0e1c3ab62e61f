// The places where other parts of the application plug their views into the notch.
#include "notch/Animation.h"
#include "notch/NotchLeftSide.h"
#include "notch/NotchPages.h"
#include "notch/NotchViewFixture.h"

#include <QPainter>

using namespace orvanta;
using notch::NotchPage;

namespace {

// Views have to be registered before build() creates the notch view. The fixture's destructor
// empties the shared registry, so registrations do not leak into the next test.
class NotchSeamsTest : public test::NotchViewFixture {};

// A layer that remembers where it was painted.
class RecordingLayer : public notch::NotchBackgroundLayer {
  public:
    explicit RecordingLayer(QObject* parent, int& alive) : NotchBackgroundLayer(parent), m_alive(alive) { ++m_alive; }
    ~RecordingLayer() override { --m_alive; }
    // Records the rectangle for the geometry checks and fills it with red, which the image checks
    // can tell from the black notch.
    void paint(QPainter& painter, const QRectF& rect) override {
        painted = rect;
        painter.fillRect(rect, Qt::red);
    }
    void setPhysicalNotchRatio(double r) override { ratio = r; }
    QRectF painted;
    // Starts at -1, which no real ratio can be, so a ratio that was never passed on would show.
    double ratio = -1;

  private:
    // Refers to a local variable of the test, which ends before the fixture destroys the window.
    // The layers therefore have to be gone by the end of the test body, and each test finishes
    // with a count of zero.
    int& m_alive;
};

TEST_F(NotchSeamsTest, AnimatedIconsAreScaledIntoTheirFrames) {
    int alive = 0;
    RecordingLayer* layer = nullptr;
    for (const char* id : {"ufo", "nyancat", "transflag"})
        notch::NotchViewRegistry::shared().setAnimatedIcon(QString::fromUtf8(id), [&](QObject* parent) {
            // Keeps the pointer to the newest layer. Older ones are deleted when the icon changes,
            // so only the latest may be read.
            layer = new RecordingLayer(parent, alive);
            return layer;
        });
    build();
    struct Case {
        const char* id;
        QSizeF drawn;
    };
    // The sizes differ by icon: ufo is a 32 pt square, nyancat is twice as wide as high, and
    // transflag is 18 pt wide with a 28:20 shape, so about 12.86 pt high.
    const Case cases[] = {{"ufo", {32, 32}}, {"nyancat", {64, 32}}, {"transflag", {18, 18 * 20.0 / 28}}};
    for (const Case& c : cases) {
        settings().setNotchIcon(QString::fromUtf8(c.id));
        ASSERT_EQ(alive, 1) << c.id << ": one icon runs at a time";
        // Grabbing forces a paint, without which the new layer would have no recorded rectangle.
        view->leftSide()->grab();
        EXPECT_NEAR(layer->painted.width(), c.drawn.width(), 1e-9) << c.id;
        EXPECT_NEAR(layer->painted.height(), c.drawn.height(), 1e-9) << c.id;
        // Only nyancat starts with n. Its frame is 2 pt narrower on the right, which puts its
        // centre 1 pt left of the icon rectangle's centre.
        EXPECT_EQ(layer->painted.center(),
                  view->leftSide()->iconRect().adjusted(0, 0, c.id[0] == 'n' ? -2 : 0, 0).center())
            << c.id;
    }
    // A symbol, or the expanded notch, runs no icon.
    settings().setNotchIcon(QStringLiteral("star"));
    EXPECT_EQ(alive, 0);
    settings().setNotchIcon(QStringLiteral("ufo"));
    EXPECT_EQ(alive, 1);
    model->expand(NotchPage::settings);
    EXPECT_EQ(alive, 0);
}

TEST_F(NotchSeamsTest, AnimatedBackgroundsRunOnlyWhileExpanded) {
    int alive = 0;
    RecordingLayer* layer = nullptr;
    notch::NotchViewRegistry::shared().setBackgroundView(QStringLiteral("plasma"), [&](double ratio, QObject* parent) {
        layer = new RecordingLayer(parent, alive);
        layer->ratio = ratio;
        return layer;
    });
    settings().setNotchBackground(QStringLiteral("plasma"));
    build();
    EXPECT_EQ(alive, 0) << "collapsed, an animated style looks like black";
    EXPECT_EQ(view->grab().toImage().pixelColor(view->bodyRect().center().toPoint()), QColor(Qt::black));

    model->expand(NotchPage::settings);
    // The pixel checks below need the final size, so the expansion has to finish first.
    settle();
    ASSERT_EQ(alive, 1);
    // 57 / 400 is 0.1425, so the upper limit of 0.95 does not come into play here.
    EXPECT_DOUBLE_EQ(layer->ratio, std::min(57.0 / 400, 0.95));
    // It fills the notch, clipped to the outline.
    const QImage image = view->grab().toImage();
    EXPECT_EQ(image.pixelColor(view->bodyRect().center().toPoint()), QColor(Qt::red));
    // One point in from the bottom left corner is inside the rectangle but outside the rounded
    // outline, so it stays transparent although the layer fills the whole rectangle.
    EXPECT_EQ(image.pixelColor((view->bodyRect().bottomLeft() + QPointF(1, -1)).toPoint()).alpha(), 0);

    settings().setNotchBackground(QStringLiteral("charcoal"));
    EXPECT_EQ(alive, 0) << "another style removes it at once";
    settings().setNotchBackground(QStringLiteral("plasma"));
    EXPECT_EQ(alive, 1);
    model->collapse(false, true);
    EXPECT_EQ(alive, 0);
}

TEST_F(NotchSeamsTest, EffectsAreBuiltForTheirAreaAndRebuiltWhenItChanges) {
    int alive = 0, made = 0;
    std::optional<notch::SpecialEffectGeometry> geometry;
    // A local class cannot use the variables of the enclosing function, so the counter is passed
    // in by reference.
    class Effect : public notch::NotchLayer {
      public:
        Effect(QObject* parent, int& alive) : NotchLayer(parent), m_alive(alive) { ++m_alive; }
        ~Effect() override { --m_alive; }
        void paint(QPainter&, const QRectF&) override {}
        int& m_alive;
    };
    notch::NotchViewRegistry::shared().setEffectView(settings::SpecialEffect::snow,
                                                     [&](const notch::SpecialEffectGeometry& g, QObject* parent) {
                                                         ++made;
                                                         geometry = g;
                                                         return new Effect(parent, alive);
                                                     });
    build();
    EXPECT_EQ(alive, 0);
    settings().setSpecialEffect(settings::SpecialEffect::snow);
    ASSERT_EQ(alive, 1);
    EXPECT_EQ(*geometry, (notch::SpecialEffectGeometry{300, 38, 2, 220, 39}));
    // The identity joins the five numbers with hyphens, so a change in one of them gives another
    // identity.
    EXPECT_EQ(geometry->identity(), QStringLiteral("300-38-2-220-39"));
    settings().setSpecialEffectDistance(3);
    // A new distance builds a second effect, and the count of one living effect shows that the
    // first was removed.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(alive, 1);
    settings().setSpecialEffectDistance(3);
    EXPECT_EQ(made, 2) << "unchanged numbers keep the running effect";
    model->expand(NotchPage::music);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(geometry->width, 600);
    // An effect nobody registered, or none, shows nothing.
    settings().setSpecialEffect(settings::SpecialEffect::stars);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(view->effectLayer(), nullptr);
}

TEST_F(NotchSeamsTest, NowPlayingIndicatorAndAnalysisBubble) {
    // A QPointer turns null when its widget is deleted, which is how the checks below see that the
    // view removed it.
    QPointer<QWidget> indicator;
    notch::NotchViewRegistry::shared().setNowPlayingView([&](notch::NotchModel*, QWidget* parent) {
        indicator = new QWidget(parent);
        return indicator.data();
    });
    QPointer<QWidget> bubble;
    notch::NotchViewRegistry::shared().setAnalysisBubbles([&](notch::NotchModel*, QWidget* parent) {
        bubble = new QWidget(parent);
        bubble->setFixedSize(300, 80);
        return bubble.data();
    });
    settings().setEnableAppleMusicIntegration(true);
    build();
    // With music on, the notch first opens as a notification. It has to close again before the
    // indicator is checked on the collapsed notch.
    settleNowPlayingNotification();
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the slot takes its clicks";
    settings().setEnableAppleMusicIntegration(false);
    EXPECT_FALSE(indicator);

    // The setting alone shows nothing; the model's own flag has to be on as well.
    settings().setShowAnalysisBubbles(true);
    EXPECT_FALSE(bubble);
    model->setShowAnalysisBubbles(true);
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->geometry().top(), int(view->bodyRect().bottom()) + 10);
    EXPECT_TRUE(view->hitRegion().contains(bubble->geometry().center())) << "its hover reaches the window";
    const QPointF inside = bubble->rect().center();
    // The events are sent to the bubble by hand, as no real pointer takes part. Entering it makes
    // the window take the mouse, and leaving lets clicks through again.
    QEnterEvent enter(inside, inside, bubble->mapToGlobal(inside));
    QApplication::sendEvent(bubble, &enter);
    EXPECT_FALSE(window->ignoresMouseEvents());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bubble, &leave);
    EXPECT_TRUE(window->ignoresMouseEvents());
    model->setShowAnalysisBubbles(false);
    EXPECT_FALSE(bubble);

    // In an animation it moves in from the top edge and out again.
    notch::withAnimation(notch::toastSpring, [&] { model->setShowAnalysisBubbles(true); });
    ASSERT_TRUE(bubble);
    // It starts above the top edge, hence the negative position. The animation runs on the event
    // loop and not on the manual clock, so the test waits for it with qWaitFor.
    EXPECT_LT(bubble->geometry().top(), 0);
    const int top = int(view->bodyRect().bottom()) + 10;
    EXPECT_TRUE(QTest::qWaitFor([&] { return bubble->geometry().top() == top; }, 5000));
    notch::withAnimation(notch::toastSpring, [&] { model->setShowAnalysisBubbles(false); });
    // Without an animation the bubble was deleted at once; here it has to live until it has moved
    // out.
    EXPECT_TRUE(bubble) << "it leaves with the animation";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bubble; }, 5000));
}

} // namespace
