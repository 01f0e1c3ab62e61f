// The effects in the notch that hosts them: which views exist for which settings, and when they are made anew.
#include "effects/BackgroundView.h"
#include "effects/EdgeParticleEffects.h"
#include "effects/EffectsTestSupport.h"
#include "effects/InterstellarBackgroundView.h"
#include "effects/NyanCatIcon.h"
#include "effects/ParticleEffectView.h"
#include "effects/PlasmaBackgroundView.h"
#include "effects/UFOIcon.h"
#include "effects/VisualEffects.h"
#include "notch/NotchLeftSide.h"
#include "notch/NotchViewFixture.h"

using namespace orvanta;
using notch::NotchPage;

namespace {

// Drives a whole notch view through its settings and its expanded state and checks which effect
// views exist as its children afterwards. The constructor registers the effects with this
// fixture's environment, so the views the notch makes run on the test's clock and seeds. A test
// then sets up settings, calls build, and expands or collapses the model, with settle after an
// expansion before it looks at the layers. QPointers held across a change turn null when the old
// view is deleted, which tells a view made anew from one that was kept.
class EffectHostsTest : public test::NotchViewFixture {
  protected:
    EffectHostsTest() { effects::registerVisualEffects(time.environment); }
    // Searches the whole tree under the view and matches derived classes too, so asking for a base
    // class counts every running effect of that kind.
    template <typename T> QList<T*> live() const { return view->findChildren<T*>(); }
    test::EffectsClock time;
};

// Copies the coordinates, so that they can still be compared once the view they came from is
// deleted.
std::vector<QPointF> positions(const effects::EdgeParticlesView& view) {
    std::vector<QPointF> points;
    for (const auto& p : view.particles())
        points.emplace_back(p.x, p.y);
    return points;
}

TEST_F(EffectHostsTest, EveryIdOfTheSettingsHasItsView) {
    auto& registry = notch::NotchViewRegistry::shared();
    for (const char* id :
         {"plasma", "nebula", "cyberGrid", "pulseWave", "rainbow", "lavaLamp", "digitalRain", "interstellar"}) {
        // The factories get no parent here, so the unique_ptr is the sole owner of each layer.
        std::unique_ptr<notch::NotchBackgroundLayer> layer(
            registry.backgroundView(QString::fromLatin1(id))(0.2, nullptr));
        // Has to stop the test on null, because the next line casts without a check and calls into
        // the layer.
        ASSERT_TRUE(layer) << id;
        EXPECT_EQ(static_cast<effects::BackgroundView*>(layer.get())->physicalNotchRatio(), 0.2);
    }
    for (settings::SpecialEffect effect : settings::allSpecialEffects) {
        if (effect == settings::SpecialEffect::none)
            continue;
        std::unique_ptr<notch::NotchLayer> layer(registry.effectView(effect)({300, 38, 2, 220, 39}, nullptr));
        // The cast gives null both for a missing layer and for one of another class, so one check
        // covers the two.
        EXPECT_TRUE(dynamic_cast<effects::ParticleEffectView*>(layer.get()))
            << settings::toString(effect).toStdString();
    }
    for (const char* id :
         {"nyancat", "transflag", "lgbtflag", "femboyflag", "lesbianflag", "blinkingeye", "fireflame", "ufo"}) {
        std::unique_ptr<notch::NotchLayer> layer(registry.animatedIcon(QString::fromLatin1(id))(nullptr));
        ASSERT_TRUE(layer) << id;
        // An icon may paint beyond its box, but the bounds it reports must cover at least the box
        // itself.
        EXPECT_EQ(layer->paintBounds(QRectF(0, 0, 28, 28)).contains(QRectF(0, 0, 28, 28)), true);
    }
}

TEST_F(EffectHostsTest, NoEffectMakesNoLayerAndAnyChangeOfItsAreaMakesFreshParticles) {
    build();
    EXPECT_EQ(view->effectLayer(), nullptr);
    EXPECT_TRUE(live<effects::ParticleEffectView>().isEmpty()) << "none runs nothing";

    settings().setSpecialEffect(settings::SpecialEffect::snow);
    // A QPointer, since the next setting deletes this view. The test runs no event loop before
    // checking it, so the deletion has to happen within the setter.
    QPointer<effects::EdgeParticlesView> first = qobject_cast<effects::EdgeParticlesView*>(view->effectLayer());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->viewWidth(), view->bodyRect().width());
    const auto before = positions(*first);

    settings().setSpecialEffectDistance(1.5);
    EXPECT_FALSE(first) << "a new distance releases the old view";
    auto* second = qobject_cast<effects::EdgeParticlesView*>(view->effectLayer());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->distanceMultiplier(), 1.5);
    EXPECT_NE(positions(*second), before) << "fresh particles";

    QPointer<effects::EdgeParticlesView> collapsed = second;
    model->expand(NotchPage::settings);
    settle();
    EXPECT_FALSE(collapsed) << "the expanded notch's size builds it anew";
    ASSERT_TRUE(view->effectLayer());
    // Exactly one: the old particles are gone, not running on beside the new ones.
    EXPECT_EQ(live<effects::ParticleEffectView>().size(), 1);

    settings().setSpecialEffect(settings::SpecialEffect::none);
    EXPECT_TRUE(live<effects::ParticleEffectView>().isEmpty());
}

TEST_F(EffectHostsTest, AnimatedBackgroundsLiveOnlyWhileExpandedAndAreNotRebuiltByLayoutsThatChangeNothing) {
    settings().setNotchBackground(QStringLiteral("interstellar"));
    build();
    EXPECT_TRUE(live<effects::BackgroundView>().isEmpty());
    model->expand(NotchPage::settings);
    settle();
    QPointer<effects::InterstellarBackgroundView> background =
        qobject_cast<effects::InterstellarBackgroundView*>(view->backgroundLayer());
    ASSERT_TRUE(background);
    view->grab();
    EXPECT_EQ(background->size().height(), view->bodyRect().height());
    EXPECT_DOUBLE_EQ(background->physicalNotchRatio(), 57.0 / model->height());
    // The star paths are optional and get dereferenced just below, so a tick has to fill them
    // first.
    background->updateAnimation();
    std::vector<QLineF> scene;
    for (const auto& star : background->warpStars())
        scene.push_back(*star.path);
    // Layouts that change neither the ratio nor the size keep the scene.
    settings().setNotchIconColor(QStringLiteral("red"));
    settings().setNotchShadow(QStringLiteral("none"));
    view->grab();
    // No tick is called between the two snapshots, so the lines must match exactly; a rebuilt
    // scene would draw on another seed. A star without a path yields an empty line here and shows
    // up as a mismatch.
    std::vector<QLineF> after;
    for (const auto& star : background->warpStars())
        after.push_back(star.path.value_or(QLineF()));
    EXPECT_EQ(after, scene);

    model->collapse(false, true);
    EXPECT_FALSE(background) << "collapsing releases it, and its timer with it";
    EXPECT_TRUE(live<effects::BackgroundView>().isEmpty());
}

TEST_F(EffectHostsTest, TheExpandedPanelShowsThePlasmaOverItsBandsAndTheIconChangeReplacesItsLayer) {
    settings().setNotchBackground(QStringLiteral("plasma"));
    settings().setNotchIcon(QStringLiteral("ufo"));
    build();
    // The icon is looked up below the left side, which hosts it, and not among the layers of the
    // panel.
    QPointer<effects::UFOIconView> ufo = view->leftSide()->findChild<effects::UFOIconView*>();
    ASSERT_TRUE(ufo);
    settings().setNotchIcon(QStringLiteral("nyancat"));
    EXPECT_FALSE(ufo);
    EXPECT_TRUE(view->leftSide()->findChild<effects::NyanCatIconView*>());
    settings().setNotchIcon(QStringLiteral("star"));
    EXPECT_FALSE(view->leftSide()->findChild<effects::NyanCatIconView*>()) << "a symbol runs no icon";

    model->expand(NotchPage::settings);
    settle();
    time.at(3);
    auto* plasma = qobject_cast<effects::PlasmaBackgroundView*>(view->backgroundLayer());
    ASSERT_TRUE(plasma);
    view->grab();
    // The tick colours the cells for media time 3, and only the grab after it is examined.
    plasma->updateAnimation();
    const QImage image = view->grab().toImage();
    const QRectF body = view->bodyRect();
    auto colourful = [](const QColor& c) { return c.red() + c.green() + c.blue() > 40; };
    EXPECT_FALSE(colourful(image.pixelColor(QPointF(body.center().x(), 3).toPoint()))) << "under the notch";
    // Twenty above the bottom edge lies within the black band, which is 57 high; 100 to the left
    // of the centre keeps the probe off the middle.
    EXPECT_FALSE(colourful(image.pixelColor(QPointF(body.center().x() - 100, body.bottom() - 20).toPoint())));
    EXPECT_GT(test::countPixels(image, QRectF(body.left() + 20, 120, body.width() - 40, 200).toRect(), colourful),
              1000);
}

} // namespace
