#include "notch/Animation.h"
#include "notch/LiquidFormTracker.h"
#include "notch/NotchCapsule.h"
#include "notch/NotchLeftSide.h"
#include "notch/NotchPages.h"
#include "notch/NotchViewFixture.h"
#include "notch/ToastView.h"

#include <QScopeGuard>
#include <QSignalSpy>

using namespace orvanta;
using notch::NotchPage;

namespace {

class NotchViewTest : public test::NotchViewFixture {};

// A page view that counts how often it was made.
QWidget* countedPage(int& made, QWidget* parent, QSize size) {
    ++made;
    auto* page = new QWidget(parent);
    page->setFixedSize(size);
    return page;
}

TEST_F(NotchViewTest, TheBodyTakesTheSizeOfItsContent) {
    build();
    // Collapsed: two sides of 40 around the 220 pt notch, the band's height, centred at the top.
    const double centre = view->width() / 2.0;
    EXPECT_EQ(view->bodyRect(), QRectF(centre - 150, 0, 300, 38));
    EXPECT_EQ(view->rowRect(), QRectF(centre - 162, 0, 324, 38));
    EXPECT_EQ(view->blackFillOpacity(), 1);

    // Highlighted: sides of 140 and the zones grown by half the highlight padding.
    model->setIsHighlighted(true);
    settle();
    EXPECT_EQ(view->bodyRect().size(), QSizeF(2 * 140 + 2 * 116, 41));

    struct Case {
        NotchPage page;
        QSizeF body;
        bool bar;
    };
    const Case cases[] = {
        {NotchPage::main, {600, 438}, false}, // the main page's 600 × 400 under the band
        {NotchPage::terminal, {1000, 690}, true},
        {NotchPage::music, {600, 400}, true},
        {NotchPage::nowPlayingNotification, {600, 400}, false},
        {NotchPage::settings, {600, 400}, true},
        {NotchPage::agent, {970, 728}, true},
    };
    for (const Case& c : cases) {
        model->expand(c.page);
        settle();
        EXPECT_EQ(view->bodyRect().size(), c.body) << notch::toString(c.page).toStdString();
        EXPECT_EQ(view->pageBar()->isVisible(), c.bar) << notch::toString(c.page).toStdString();
        // The page's content starts under the physical notch, with or without the bar.
        EXPECT_EQ(view->pageSwitch()->geometry().top(), 38);
        EXPECT_FALSE(view->leftSide()->isVisible());
        EXPECT_FALSE(view->zone(0)->isVisible());
        EXPECT_EQ(view->blackFillOpacity(), 0);
    }
    model->collapse(false, true);
    model->setIsHighlighted(false);
    settle();
    EXPECT_EQ(view->bodyRect(), QRectF(centre - 150, 0, 300, 38));
    EXPECT_TRUE(view->pageSwitch()->isVisible()) << "the assistant page fades out";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->pageSwitch()->isVisible(); }, 5000));
}

TEST_F(NotchViewTest, ClicksOnTheCollapsedNotchOpenThePageOfTheirZone) {
    // A larger icon makes the top row taller than the zones, leaving body above and below them.
    settings().setNotchIconSize(40);
    build();
    struct Case {
        const char* where;
        bool music;
        bool ai;
        std::optional<NotchPage> opened; // nothing: stays collapsed
        QPointF drag = {};
    };
    const QPointF tremble(1, 2), shortDrag(0, 8), longDrag(0, 12);
    const Case cases[] = {
        {"left side", true, true, NotchPage::terminal},   {"left side", false, false, NotchPage::terminal},
        {"left half", true, false, NotchPage::agent},     {"left half", false, true, NotchPage::terminal},
        {"right half", false, true, NotchPage::agent},    {"right half", true, false, NotchPage::terminal},
        {"right end", true, false, NotchPage::music},     {"right end", false, true, NotchPage::agent},
        {"right end", false, false, NotchPage::agent},    {"body", true, true, NotchPage::settings},
        {"body", false, false, NotchPage::settings, longDrag},
        {"body", false, false, NotchPage::settings, tremble},
        {"left side", false, false, NotchPage::terminal, longDrag},
        // A drag shorter than 10 pt opens nothing, wherever it is.
        {"body", false, false, std::nullopt, shortDrag},  {"left side", false, false, std::nullopt, shortDrag},
        {"left half", true, true, std::nullopt, shortDrag}, {"right half", true, true, std::nullopt, shortDrag},
        {"right end", true, true, std::nullopt, shortDrag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + (c.music ? " music" : "") + (c.ai ? " ai" : "") + " dragged " +
                     std::to_string(c.drag.y()));
        model->collapse(false, true);
        model->setPage(NotchPage::settings); // the page last shown
        settings().setEnableAppleMusicIntegration(c.music);
        settings().setEnableAI(c.ai);
        settle();
        const QString where = QString::fromUtf8(c.where);
        QPointF point;
        if (where == QLatin1String("left side"))
            point = centreOf(view->leftSide(), view);
        else if (where == QLatin1String("left half"))
            point = centreOf(view->zone(0), view);
        else if (where == QLatin1String("right half"))
            point = centreOf(view->zone(1), view);
        else if (where == QLatin1String("right end"))
            point = centreOf(view->rightSide(), view);
        else
            point = QPointF(view->bodyRect().center().x(), 2);
        ASSERT_TRUE(view->bodyRect().contains(point));
        click(point, Qt::LeftButton, c.drag);
        EXPECT_EQ(model->isExpanded(), c.opened.has_value());
        if (c.opened) {
            EXPECT_EQ(model->page(), *c.opened);
        }
    }

    // A drag of at least 10 pt on the expanded notch does nothing.
    model->expand(NotchPage::settings, false, 3.0, false);
    settle();
    click(QPointF(view->bodyRect().center().x(), view->bodyRect().bottom() - 40), Qt::LeftButton, QPointF(0, 15));
    EXPECT_TRUE(model->isExpanded());
    EXPECT_EQ(model->page(), NotchPage::settings);
}

TEST_F(NotchViewTest, HoverFollowsThePointerOverTheBody) {
    build();
    QSignalSpy over(model.get(), &notch::NotchModel::isHighlightedChanged);
    const QRectF body = view->bodyRect();
    move(QPointF(body.left() - 6, 5)); // beside the body, in the row's hit margin
    EXPECT_FALSE(view->isHovered());
    move(body.center());
    EXPECT_TRUE(view->isHovered());
    EXPECT_TRUE(model->isHighlighted());
    EXPECT_FALSE(window->ignoresMouseEvents());
    settle();
    // The highlighted body is larger; moving inside it keeps the hover.
    move(view->bodyRect().topLeft() + QPointF(30, 30));
    EXPECT_TRUE(view->isHovered());
    move(QPointF(10, view->height() - 10));
    EXPECT_FALSE(view->isHovered());
    EXPECT_TRUE(window->ignoresMouseEvents()) << "at once";
    EXPECT_TRUE(model->isHighlighted());
    clock.advance(0.25);
    EXPECT_FALSE(model->isHighlighted()) << "0.25 s later";

    // Leaving the window ends the hover.
    move(view->bodyRect().center());
    ASSERT_TRUE(view->isHovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->window(), &leave);
    EXPECT_FALSE(view->isHovered());
}

TEST_F(NotchViewTest, RegionsFollowTheOutline) {
    build();
    const QRectF body = view->bodyRect();
    const QRegion hit = view->hitRegion();
    EXPECT_TRUE(hit.contains(QPoint(int(body.left()) - 10, 1))) << "the row's margin and ear take the pointer";
    EXPECT_TRUE(hit.contains(body.center().toPoint()));
    EXPECT_FALSE(hit.contains(QPoint(int(body.center().x()), int(body.bottom()) + 3)));
    EXPECT_FALSE(hit.contains(QPoint(100, 500)));
    const QRegion painted = view->paintedRegion();
    EXPECT_TRUE(painted.contains(QPoint(int(body.left()) - 8, 0))) << "the painted ear";
    EXPECT_FALSE(painted.contains(QPoint(int(body.left()) - 10, 20)));
    EXPECT_EQ(view->interactiveRegion(), hit);

    // The window takes the pointer on the notch only, everywhere it takes clicks otherwise.
    auto* surface = static_cast<platform::RecordingOverlaySurface*>(window->surface());
    EXPECT_EQ(surface->inputRegion, hit);
    EXPECT_EQ(surface->paintedRegion, painted);
}

TEST_F(NotchViewTest, TheToastComesInAndAClickOnItsFrameHidesIt) {
    build();
    model->showToastNotification(QStringLiteral("Screenshot saved to Desktop."), 3.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->toastView()->presence() == 1; }, 5000));
    const QRectF capsule = view->toastRect();
    EXPECT_EQ(capsule.bottom(), view->height() - 20);
    EXPECT_NEAR(capsule.center().x(), view->width() / 2.0, 1);
    EXPECT_TRUE(view->interactiveRegion().contains(capsule.center().toPoint()));
    EXPECT_FALSE(view->hitRegion().contains(capsule.center().toPoint()));
    EXPECT_EQ(view->toastView()->message(), QStringLiteral("Screenshot saved to Desktop."));

    // The transparent corner of the capsule's frame still counts.
    click(capsule.topLeft() + QPointF(1, 1));
    EXPECT_FALSE(model->showToast());
    EXPECT_FALSE(model->isToastHidePending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->toastView()->isVisible(); }, 5000));

    // An empty message still shows the capsule.
    model->showToastNotification(QString(), 3.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->toastView()->presence() == 1; }, 5000));
    EXPECT_GT(view->toastRect().width(), 40);
}

TEST_F(NotchViewTest, PagesAreMadeAnewEachTimeTheyShowAndSomeCloseOnAClick) {
    int made = 0;
    for (NotchPage page : {NotchPage::main, NotchPage::terminal, NotchPage::music, NotchPage::nowPlayingNotification,
                           NotchPage::settings, NotchPage::agent})
        notch::NotchViewRegistry::shared().setPageView(page, [&made](notch::NotchModel*, QWidget* parent) {
            return countedPage(made, parent, {600, 300});
        });
    build();
    model->expand(NotchPage::music);
    settle();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(view->bodyRect().size(), QSizeF(600, 338));
    model->setPage(NotchPage::settings);
    model->setPage(NotchPage::music);
    EXPECT_EQ(made, 3) << "the music page comes back with a new view";
    model->collapse(false, true);
    model->expand();
    EXPECT_EQ(made, 4);

    struct Case {
        NotchPage page;
        bool closes;
    };
    const Case cases[] = {{NotchPage::main, false},    {NotchPage::terminal, true},
                          {NotchPage::music, true},    {NotchPage::nowPlayingNotification, false},
                          {NotchPage::settings, true}, {NotchPage::agent, false}};
    for (const Case& c : cases) {
        model->expand(c.page);
        settle();
        click(centreOf(view->pageSwitch(), view));
        EXPECT_EQ(model->isExpanded(), !c.closes) << notch::toString(c.page).toStdString();
        if (c.closes) {
            EXPECT_TRUE(window->ignoresMouseEvents());
        }
    }
}

TEST_F(NotchViewTest, ThePageBar) {
    // The bar's left group has room for labels of the usual widths only: in a wide system font (URW Bookman) the
    // terminal button covers the logo's centre. The labels take the family the bar was laid out for.
    const QFont appFont = QApplication::font();
    QFont labels = appFont;
    labels.setFamily(QStringLiteral("DejaVu Sans"));
    QApplication::setFont(labels);
    const auto restoreFont = qScopeGuard([&] { QApplication::setFont(appFont); });
    settings().setEnableAI(true);
    settings().setEnableAppleMusicIntegration(true);
    int about = 0;
    notch::NotchViewRegistry::shared().setShowAboutPanel([&] { ++about; });
    // The offscreen screen is 800 pt wide: a terminal page of 600 pt fits on it.
    int made = 0;
    notch::NotchViewRegistry::shared().setPageView(NotchPage::terminal, [&made](notch::NotchModel*, QWidget* parent) {
        return countedPage(made, parent, {600, 300});
    });
    build();
    model->expand(NotchPage::terminal);
    settle();
    auto buttons = view->pageBar()->buttons();
    ASSERT_EQ(buttons.size(), 5);
    auto button = [&](std::optional<NotchPage> page, notch::PageBarButton::Kind kind) {
        for (notch::PageBarButton* b : view->pageBar()->buttons())
            if (b->kind() == kind && b->page() == page)
                return b;
        return static_cast<notch::PageBarButton*>(nullptr);
    };
    using Kind = notch::PageBarButton::Kind;
    EXPECT_TRUE(button(NotchPage::terminal, Kind::page)->isSelected());

    // The music button switches the page in the expand spring; the selected one does nothing.
    std::optional<platform::Spring> spring;
    QObject::connect(model.get(), &notch::NotchModel::pageChanged, [&] { spring = notch::currentAnimation(); });
    click(centreOf(button(NotchPage::music, Kind::page), view));
    EXPECT_EQ(model->page(), NotchPage::music);
    EXPECT_EQ(spring, notch::expandSpring);
    click(centreOf(button(NotchPage::music, Kind::page), view));
    EXPECT_EQ(model->page(), NotchPage::music);
    EXPECT_TRUE(model->isExpanded());
    click(centreOf(button(std::nullopt, Kind::settings), view));
    EXPECT_EQ(model->page(), NotchPage::settings);

    // An empty part of the bar closes the notch and leaves the window taking the pointer.
    const QRect bar(view->pageBar()->mapTo(view, QPoint()), view->pageBar()->size());
    click(QPointF(bar.center().x(), bar.center().y()));
    EXPECT_FALSE(model->isExpanded());
    EXPECT_FALSE(window->ignoresMouseEvents());

    // The logo closes the notch and shows the About panel.
    model->expand(NotchPage::music);
    settle();
    click(centreOf(button(std::nullopt, Kind::logo), view));
    EXPECT_FALSE(model->isExpanded());
    EXPECT_TRUE(window->ignoresMouseEvents());
    EXPECT_EQ(about, 1);

    // Without the assistant and Music the bar has no buttons for them.
    settings().setEnableAI(false);
    settings().setEnableAppleMusicIntegration(false);
    model->expand(NotchPage::terminal);
    settle();
    EXPECT_EQ(view->pageBar()->buttons().size(), 3);
    EXPECT_EQ(button(NotchPage::agent, Kind::page), nullptr);
    EXPECT_EQ(button(NotchPage::music, Kind::page), nullptr);
}

TEST_F(NotchViewTest, TheMainPageTitleSitsUnderTheBand) {
    build();
    notch::NotchMainView page(model.get());
    page.resize(600, 400);
    const QRectF title = page.titleRect();
    const double group = 38 + 20 + title.height();
    EXPECT_NEAR(title.top(), (400 - group) / 2 + 38 + 20, 1e-9);
    EXPECT_EQ(page.sizeHint(), QSize(600, 400));
}

TEST_F(NotchViewTest, TheOutlineIsLiquidOnlyInLiquidMode) {
    build();
    EXPECT_FALSE(view->liquidNotchShape().liquid);
    settings().setEnableLiquidFormMode(true);
    ASSERT_TRUE(view->liquidNotchShape().liquid);
    EXPECT_EQ(*view->liquidNotchShape().liquid, model->liquidFormTracker()->shapeValues());
}

} // namespace
