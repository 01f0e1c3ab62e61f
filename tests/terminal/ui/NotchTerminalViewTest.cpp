// The terminal panel: its size from the settings, the corner handle's drag with its limits, the resize flag
// and the settings file written once a second after the last change.
#include "terminal/ui/PageFixture.h"

#include "settings/AppSettings.h"
#include "terminal/ui/NotchTerminalView.h"
#include "terminal/ui/ResizerButton.h"

#include <QEnterEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace orvanta;
using namespace orvanta::terminal::ui;

namespace {

class NotchTerminalViewTest : public test::PageFixture {
  protected:
    settings::AppSettings& settings() const { return *model->appSettings(); }
    QSizeF stored() const { return {settings().notchTerminalWidth(), settings().notchTerminalHeight()}; }
    void store(QSizeF size) const {
        settings().setNotchTerminalWidth(size.width());
        settings().setNotchTerminalHeight(size.height());
    }
    // A fresh panel at the top-left corner of its window, so that its corner follows its size.
    NotchTerminalView* makePanel() {
        window = std::make_unique<QWidget>();
        window->resize(2200, 1400);
        auto* panel = new NotchTerminalView(model.get(), window.get());
        window->show();
        return panel;
    }
    bool settingsFileExists() const { return QFile::exists(settings().filePath()); }
    // The terminal panel's size in the settings file, when the file holds one other than the stored 1200 × 800.
    std::optional<QSizeF> savedTerminalSize() const {
        QFile file(settings().filePath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        const QSizeF size(saved.value("notchTerminalWidth").toDouble(1200), saved.value("notchTerminalHeight").toDouble(800));
        return size == QSizeF(1200, 800) ? std::nullopt : std::optional<QSizeF>(size);
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(NotchTerminalViewTest, ThePanelHasTheStoredSize) {
    NotchTerminalView* panel = makePanel();
    EXPECT_EQ(panel->size(), QSize(1000, 690));
    EXPECT_EQ(panel->page()->geometry(), QRect(0, 0, 1000, 690));
    EXPECT_EQ(panel->resizer()->geometry(), QRect(984, 674, 16, 16));
    store({812.4, 455.6});
    EXPECT_EQ(panel->size(), QSize(812, 456));
    EXPECT_EQ(panel->resizer()->geometry(), QRect(796, 440, 16, 16));
}

TEST_F(NotchTerminalViewTest, DraggingTheCornerResizesWithinTheLimits) {
    struct Case {
        const char* name;
        std::optional<QRectF> screen;
        QSizeF start;
        QList<QPointF> steps;
        QSizeF expected;
        bool centred = false;
    };
    const std::optional<QRectF> wide = QRectF(0, 0, 1600, 1000); // maxima 1440 × 900
    const Case cases[] = {
        {"grows with the pointer", wide, {1000, 690}, {{100, 50}}, {1100, 740}},
        {"the corner tracks the pointer", wide, {1000, 690}, {{12, 0}, {60, -30}, {130, 10}}, {1130, 700}},
        {"up and left stops at 700 × 400", wide, {1000, 690}, {{-200, -100}, {-900, -900}}, {700, 400}},
        {"stops at 90 % of the screen", wide, {1000, 690}, {{300, 100}, {1500, 900}}, {1440, 900}},
        {"the minimum wins on a small screen", QRectF(0, 0, 700, 400), {700, 400}, {{50, 50}}, {700, 400}},
        {"no screen: 1400 × 900", std::nullopt, {1000, 690}, {{2000, 2000}}, {1400, 900}},
        {"a size from a larger screen is brought in", wide, {2000, 1200}, {{0, 11}}, {1440, 900}},
        {"centred: twice the pointer's travel in width", wide, {1000, 690}, {{12, 0}, {60, 30}}, {1120, 720}, true},
        {"centred, up and left", wide, {1000, 690}, {{-40, -20}, {-100, -50}}, {800, 640}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen = c.screen;
        store(c.start);
        NotchTerminalView* panel = makePanel();
        panel->setCentred(c.centred);
        EXPECT_EQ(QSizeF(panel->size()), c.start) << "shown as stored before the drag";
        ResizerButton* handle = panel->resizer();
        const QPointF press = handle->mapToGlobal(QPointF(8, 8));
        test::drag(handle, QPointF(8, 8), c.steps, false);
        EXPECT_TRUE(model->isTerminalResizing());
        EXPECT_EQ(panel->resizeType(), NotchTerminalView::ResizeType::bottomRight);
        EXPECT_EQ(stored(), c.expected);
        // The pointer held still: another report at the same place changes nothing.
        test::sendMouse(handle, QEvent::MouseMove, press + c.steps.last(), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(QSizeF(panel->size()), c.expected);
        test::sendMouse(handle, QEvent::MouseButtonRelease, handle->mapToGlobal(QPointF(8, 8)), Qt::LeftButton,
                        Qt::NoButton);
        EXPECT_FALSE(model->isTerminalResizing());
        EXPECT_FALSE(panel->resizeType().has_value());
    }
}

// A screen change holds the panel within the screen only while the screen is small: the stored size stays the
// user's choice and is not saved as the held one, and the panel takes it back once the screen allows it.
TEST_F(NotchTerminalViewTest, AScreenThatShrinksAndGrowsBackGivesThePanelItsSizeBack) {
    store({1200, 800});
    NotchTerminalView* panel = makePanel();
    QFile::remove(settings().filePath());
    const struct {
        QRectF screen;
        QSize shown;
    } steps[] = {
        {QRectF(0, 0, 320, 240), QSize(288, 216)},
        {QRectF(0, 0, 1600, 900), QSize(1200, 800)},
        {QRectF(0, 0, 1000, 700), QSize(900, 630)},
        {QRectF(0, 0, 2560, 1440), QSize(1200, 800)},
    };
    for (const auto& step : steps) {
        screen = step.screen;
        model->updateDisplayResolutionFactors();
        EXPECT_EQ(panel->size(), step.shown) << step.screen.width();
        EXPECT_EQ(stored(), QSizeF(1200, 800));
        clock.advance(2); // the assistant's panel may save its own size meanwhile: the terminal's stays
        EXPECT_EQ(savedTerminalSize(), std::nullopt);
    }
    model->expand(notch::NotchPage::terminal);
    screen = QRectF(0, 0, 1000, 700);
    model->updateDisplayResolutionFactors();
    EXPECT_DOUBLE_EQ(model->width(), 900) << "the notch frames the panel as shown";
    // A drag on the small screen starts where the corner is seen, and what it stores is the new choice.
    test::drag(panel->resizer(), QPointF(8, 8), {{-50, 0}, {-100, -30}});
    EXPECT_EQ(stored(), QSizeF(800, 600));
    EXPECT_EQ(panel->size(), QSize(800, 600));
    screen = QRectF(0, 0, 1600, 900);
    model->updateDisplayResolutionFactors();
    EXPECT_EQ(panel->size(), QSize(800, 600));
}

TEST_F(NotchTerminalViewTest, APressThatMovesLessThanTenPointsDoesNothing) {
    NotchTerminalView* panel = makePanel();
    QSignalSpy resizing(model.get(), &notch::NotchModel::isTerminalResizingChanged);
    test::drag(panel->resizer(), QPointF(8, 8), {{3, 4}, {6, 7}, {-5, 8}});
    EXPECT_TRUE(resizing.isEmpty());
    EXPECT_EQ(stored(), QSizeF(1000, 690));
    EXPECT_FALSE(model->isTerminalSizeSavePending());
    EXPECT_FALSE(panel->resizeType().has_value());
}

TEST_F(NotchTerminalViewTest, TheSizeIsSavedOnceASecondAfterTheLastChange) {
    NotchTerminalView* panel = makePanel();
    ResizerButton* handle = panel->resizer();
    QFile::remove(settings().filePath());
    const QPointF press = handle->mapToGlobal(QPointF(8, 8));
    test::sendMouse(handle, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i) {
        test::sendMouse(handle, QEvent::MouseMove, press + QPointF(20 * i, 10 * i), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(panel->startSize(), QSizeF(1000, 690)) << "the size when the drag began, taken once";
        clock.advance(0.5);
        EXPECT_FALSE(settingsFileExists()) << "not while changes keep coming";
    }
    test::sendMouse(handle, QEvent::MouseButtonRelease, press + QPointF(160, 80), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(stored(), QSizeF(1160, 770));
    clock.advance(0.49);
    EXPECT_FALSE(settingsFileExists());
    clock.advance(0.01);
    ASSERT_TRUE(settingsFileExists());
    QFile file(settings().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("1160")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("770")) << saved.toStdString();
    QFile::remove(settings().filePath());
    clock.advance(5);
    EXPECT_FALSE(settingsFileExists()) << "written once";
}

TEST_F(NotchTerminalViewTest, TheGripBrightensUnderThePointer) {
    NotchTerminalView* panel = makePanel();
    ResizerButton* handle = panel->resizer();
    EXPECT_EQ(handle->gripOpacity(), 0.5);
    QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), handle->mapToGlobal(QPointF(8, 8)));
    QApplication::sendEvent(handle, &enter);
    EXPECT_TRUE(handle->isHovered());
    EXPECT_TRUE(QTest::qWaitFor([&] { return handle->gripOpacity() == 1.0; }, test::uiDeadlineMs));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(handle, &leave);
    EXPECT_TRUE(QTest::qWaitFor([&] { return handle->gripOpacity() == 0.5; }, test::uiDeadlineMs));

    // While its host says it is resizing, the pointer entering does not count as hovering.
    handle->setIsResizing(true);
    QApplication::sendEvent(handle, &enter);
    EXPECT_FALSE(handle->isHovered());
}

} // namespace
