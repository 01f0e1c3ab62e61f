// Frames written straight to a window on a real X server: what reaches the screen must be what the toolkit's own
// repaint of the same state puts there, while what lies under the widget stays, after it changed, and where
// something lies above the widget.
#include "platform/DirectRepaint.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

class Fill final : public QWidget {
  public:
    Fill(QWidget* parent, QColor colour) : QWidget(parent), colour(colour) {}
    QColor colour;
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), colour);
    }
};

class Mover final : public QWidget {
  public:
    using QWidget::QWidget;
    int x = 0;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 220, 0, 200));
        p.drawEllipse(QRectF(x, 4, 14, 14));
    }
};

class DirectRepaintX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        window.setAttribute(Qt::WA_TranslucentBackground);
        window.setGeometry(100, 100, 200, 100);
        under = new Fill(&window, QColor(0, 0, 120));
        under->setGeometry(window.rect());
        mover = new Mover(&window);
        mover->setGeometry(20, 20, 60, 24);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
        QTest::qWait(100);
    }

    QImage grab() const {
        QCoreApplication::processEvents();
        QTest::qWait(30);
        const QRect area(window.mapToGlobal(QPoint()), window.size());
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The mover steps on and goes straight to the window; then the toolkit repaints the same state.
    void expectFrameAsRepainted(const char* state) {
        mover->x += 3;
        ASSERT_TRUE(platform::repaintDirectly(mover, mover->rect())) << state;
        const QImage written = grab();
        mover->repaint();
        EXPECT_EQ(written, grab()) << state;
    }

    // Placed where asked: the window manager would move it.
    QWidget window{nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::X11BypassWindowManagerHint};
    Fill* under = nullptr;
    Mover* mover = nullptr;
};

TEST_F(DirectRepaintX11Test, FramesMatchTheRepaintWhileUnderAndAboveChange) {
    // What lies under is painted for the first frame and kept for the next ones.
    const int paints = under->paints;
    for (int frame = 0; frame < 3; ++frame) {
        mover->x += 3;
        ASSERT_TRUE(platform::repaintDirectly(mover, mover->rect()));
    }
    EXPECT_EQ(under->paints, paints + 1);
    const QImage written = grab();
    mover->repaint();
    EXPECT_EQ(written, grab()) << "three frames on the kept backdrop";

    // What lies under changes and the toolkit repaints it: the next frame shows it.
    under->colour = QColor(0, 140, 0);
    const int before = under->paints;
    under->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return under->paints > before; }, 5000));
    expectFrameAsRepainted("after the fill under the widget changed");

    // Something above part of the widget: its frame keeps it on top.
    auto* cover = new Fill(&window, QColor(200, 0, 0));
    cover->setGeometry(30, 20, 12, 24);
    cover->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cover->paints > 0; }, 5000));
    expectFrameAsRepainted("under a sibling above it");
    delete cover;
    QTest::qWait(50);
    expectFrameAsRepainted("once the sibling went");

    // Hidden, the window takes no frame.
    window.hide();
    QTest::qWait(50);
    EXPECT_FALSE(platform::repaintDirectly(mover, mover->rect()));
}

// An opaque widget repaints without what lies under it: a change of one under the widget must still show.
TEST_F(DirectRepaintX11Test, AChangeOfAnOpaqueWidgetUnderneathShows) {
    auto* opaque = new Fill(&window, QColor(90, 0, 90));
    opaque->setAttribute(Qt::WA_OpaquePaintEvent);
    opaque->setGeometry(10, 10, 80, 40);
    opaque->stackUnder(mover);
    opaque->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opaque->paints > 0; }, 5000));
    expectFrameAsRepainted("over the opaque widget");
    mover->x += 3;
    ASSERT_TRUE(platform::repaintDirectly(mover, mover->rect()));

    opaque->colour = QColor(0, 160, 160);
    const int before = opaque->paints;
    opaque->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opaque->paints > before; }, 5000));
    expectFrameAsRepainted("after the opaque widget changed");
}

} // namespace
