/*
 * Runs the toast and screenshot code of NotchModel against a manual clock, a fake workspace and a
 * fake clipboard, so a hide due in seconds is reached by advancing the clock. A screenshot needs a
 * window on the model first; the call captures and stores the picture at once, and the toast with
 * its outcome appears on the scheduler's next turn. The tests therefore take the shot, run the
 * pending work, then compare the toast, the clipboard and the desktop folder. Cropping and file
 * naming are static functions and are tested without the fixture.
 */
#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "overlay/NotchWindow.h"
#include "platform/Scheduler.h"
#include "settings/AppSettings.h"
#include "support/AppFakes.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace orvanta;
using notch::NotchModel;

namespace {

class ToastTest : public ::testing::Test {
  protected:
    // The environment holds plain pointers to the fixture's clock and workspace. The clipboard is
    // shared through a static setter, so the destructor has to clear it again or later tests would
    // reach a destroyed fake.
    ToastTest() {
        NotchModel::Environment environment;
        environment.scheduler = &clock;
        environment.workspace = &workspace;
        model = std::make_unique<NotchModel>(nullptr, environment);
        platform::ClipboardWriter::setShared(&clipboard);
    }
    ~ToastTest() override { platform::ClipboardWriter::setShared(nullptr); }

    // Gives the model a window to capture; without this call takeScreenshot does nothing. The root
    // view is a NotchView, which is what makes the cast of rootView() in the outcomes test valid.
    overlay::NotchWindow& attachWindow() {
        window =
            std::make_unique<overlay::NotchWindow>(model.get(), std::make_unique<platform::RecordingOverlaySurface>());
        window->setupWindow([&] { return new notch::NotchView(model.get()); });
        return *window;
    }
    // Names the path only. The folder may be missing, and the tests create, block and delete it as
    // they need.
    QString desktop() const { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }
    QStringList desktopFiles() const { return QDir(desktop()).entryList(QDir::Files); }

    // Declaration order matters: members are destroyed in reverse, so the window goes before the
    // model it points to, and the model before the clock and workspace it was given.
    platform::ManualScheduler clock;
    test::FakeWorkspace workspace;
    test::FakeClipboard clipboard;
    std::unique_ptr<NotchModel> model;
    std::unique_ptr<overlay::NotchWindow> window;
};

TEST_F(ToastTest, ANewToastReplacesTheOldOneAndStaysItsFullDuration) {
    std::optional<platform::Spring> spring;
    // The animation is read inside the signal handler because it is the one current while the
    // change is announced that the test is after.
    QObject::connect(model.get(), &NotchModel::showToastChanged, [&] { spring = notch::currentAnimation(); });
    model->showToastNotification(QStringLiteral("first"), 3.0);
    EXPECT_TRUE(model->showToast());
    EXPECT_EQ(spring, notch::toastSpring);
    clock.advance(2.0);
    model->showToastNotification(QStringLiteral("second"), 3.0);
    EXPECT_EQ(model->toastMessage(), QStringLiteral("second"));
    // The first hide was due at 3.0 and the second at 2.0 + 3.0 = 5.0. This step reaches 4.9, well
    // past the first, and the next 0.1 reaches the second.
    clock.advance(2.9);
    EXPECT_TRUE(model->showToast()) << "the first hide never fires";
    clock.advance(0.1);
    EXPECT_FALSE(model->showToast());
    EXPECT_EQ(model->toastMessage(), QStringLiteral("second")) << "the text stays after hiding";

    model->showToastNotification(QStringLiteral("third"), 3.0);
    // Hiding by hand must also drop the timed hide, or it would still be waiting and could cut a
    // later toast short.
    model->hideToast();
    EXPECT_FALSE(model->showToast());
    EXPECT_FALSE(model->isToastHidePending());
}

TEST(CropTransparentAreas, CropsToTheOpaquePixels) {
    // All transparent: unchanged, at the size given.
    QImage empty(40, 20, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    // 40 × 20 pixels shown at 20 × 10 points give a pixel ratio of 40 / 20 = 2.
    const QImage whole = NotchModel::cropTransparentAreas(empty, QSizeF(20, 10));
    EXPECT_EQ(whole.size(), QSize(40, 20));
    EXPECT_DOUBLE_EQ(whole.devicePixelRatio(), 2.0);

    // One opaque pixel crops to 1 × 1.
    QImage one = empty;
    one.setPixelColor(13, 7, Qt::red);
    const QImage dot = NotchModel::cropTransparentAreas(one, QSizeF(40, 20));
    EXPECT_EQ(dot.size(), QSize(1, 1));
    EXPECT_EQ(dot.pixelColor(0, 0), QColor(Qt::red));

    // A box keeps its pixels and the capture's pixel density.
    QImage box(100, 50, QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::transparent);
    box.setDevicePixelRatio(2);
    // The box covers x 30 to 69 and y 10 to 19, so the crop is 40 × 10. Its first column has an
    // alpha of just 1: any pixel that is not fully transparent counts, and a higher threshold
    // would give a width of 39.
    for (int y = 10; y < 20; ++y)
        for (int x = 30; x < 70; ++x)
            box.setPixelColor(x, y, QColor(0, 0, 0, x == 30 ? 1 : 255));
    const QImage cropped = NotchModel::cropTransparentAreas(box, QSizeF(50, 25));
    EXPECT_EQ(cropped.size(), QSize(40, 10));
    EXPECT_DOUBLE_EQ(cropped.devicePixelRatio(), 2.0);
    // Pixel (0, 0) of the crop is (30, 10) of the source, the faint column, and (39, 9) is (69,
    // 19), the opposite corner.
    EXPECT_EQ(cropped.pixelColor(0, 0).alpha(), 1);
    EXPECT_EQ(cropped.pixelColor(39, 9), QColor(Qt::black));
}

TEST(CropTransparentAreas, ReadsPaddedRowsByTheirStride) {
    // Rows padded beyond 4 × width: indexing by y × width + x would read the padding and other rows.
    const int w = 3, h = 4, stride = 32;
    // Each row is 3 × 4 = 12 bytes of pixels and 20 bytes of padding. The buffer must outlive the
    // image, which uses this memory without copying it.
    std::vector<uchar> buffer(size_t(stride * h), 0);
    // Fill the padding with opaque garbage.
    for (int y = 0; y < h; ++y)
        std::memset(buffer.data() + y * stride + w * 4, 0xff, size_t(stride - w * 4));
    QImage padded(buffer.data(), w, h, stride, QImage::Format_ARGB32_Premultiplied);
    // The one opaque pixel lies in the last column of the last row, so the crop is 1 × 1 only if
    // no padding was taken for pixels.
    padded.setPixel(2, 3, qRgba(10, 20, 30, 255));
    const QImage cropped = NotchModel::cropTransparentAreas(padded, QSizeF(w, h));
    ASSERT_EQ(cropped.size(), QSize(1, 1));
    EXPECT_EQ(cropped.pixel(0, 0), qRgba(10, 20, 30, 255));
}

TEST_F(ToastTest, ScreenshotOutcomesByLocation) {
    attachWindow();
    window->window()->resize(800, 600);
    model->expand(notch::NotchPage::settings);
    // The clock runs what the model scheduled, but the view settles in real time, hence the wait
    // below. Shooting earlier could catch the panel between sizes and break the 624 × 400 checks.
    clock.advance(1);
    auto* view = static_cast<notch::NotchView*>(window->contentView()->rootView());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, 10000));
    struct Case {
        const char* location;
        bool clipboardWorks;
        bool desktopWritable;
        const char* toast;
        int clipboardWrites;
        int desktopFiles;
    };
    // The clipboard count is of attempts, so a failing clipboard still expects 1. With both
    // targets, one failing does not stop the other. An unknown location stores nothing yet still
    // reports a screenshot.
    const Case cases[] = {
        {"Clipboard", true, true, "Screenshot copied to clipboard.", 1, 0},
        {"Clipboard", false, true, "Failed to copy screenshot to clipboard.", 1, 0},
        {"Desktop", true, true, "Screenshot saved to Desktop.", 0, 1},
        {"Desktop", true, false, "Failed to save screenshot to Desktop.", 0, 0},
        {"Clipboard and Desktop", true, true, "Screenshot saved and copied.", 1, 1},
        {"Clipboard and Desktop", true, false, "Screenshot operation partially failed.", 1, 0},
        {"Clipboard and Desktop", false, true, "Screenshot operation partially failed.", 1, 1},
        {"Somewhere", true, true, "Screenshot taken.", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.location) + " -> " + c.toast);
        // The previous row left either a folder or a blocking file, and each of these calls
        // removes one of the two. The folder is not made again here, so a row that saves to it
        // also shows that saving creates it.
        QDir(desktop()).removeRecursively();
        QFile::remove(desktop());
        if (!c.desktopWritable) {
            // A file where the folder should be: neither the folder nor the screenshot can be made.
            QFile blocker(desktop());
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        // Assigning a new fake resets the counts and the last image while keeping the object's
        // address, so the shared pointer set in the constructor stays valid.
        clipboard = test::FakeClipboard();
        clipboard.succeeds = c.clipboardWorks;
        model->appSettings()->setScreenshotSaveLocation(QString::fromUtf8(c.location));
        test::LogCapture log;
        model->takeScreenshot();
        EXPECT_TRUE(model->isScreenshotInProgress());
        EXPECT_FALSE(model->showToast()) << "the toast follows on the next turn";
        clock.runPending();
        EXPECT_FALSE(model->isScreenshotInProgress());
        EXPECT_TRUE(model->showToast());
        EXPECT_EQ(model->toastMessage(), QString::fromUtf8(c.toast));
        EXPECT_EQ(clipboard.writes, c.clipboardWrites);
        EXPECT_EQ(c.desktopWritable ? desktopFiles().size() : 0, c.desktopFiles);
        if (!c.desktopWritable && QString::fromUtf8(c.location).contains(QLatin1String("Desktop"))) {
            EXPECT_TRUE(log.contains(QStringLiteral("Failed to save screenshot to Desktop: ")));
        }
        // This holds for failed writes too: the fake keeps the image it was offered. The width is
        // 600 + 2 × 12 = 624.
        if (c.clipboardWrites) {
            // Cropped to the expanded panel: the settings page's 600 × 400 with the 12-point ears at its top.
            EXPECT_EQ(clipboard.lastImage.size(), QSize(624, 400));
            EXPECT_TRUE(clipboard.lastPng.startsWith("\x89PNG"));
        }
        if (c.desktopFiles && c.desktopWritable) {
            const QString name = desktopFiles().value(0);
            EXPECT_TRUE(name.startsWith(QLatin1String("Orvanta Screenshot "))) << name.toStdString();
            QImage saved(QDir(desktop()).filePath(name));
            EXPECT_EQ(saved.size(), QSize(624, 400));
        }
        // Lets the toast run out, since the next row starts by expecting none.
        clock.advance(3);
    }
    QFile::remove(desktop());
}

TEST_F(ToastTest, ScreenshotsNeverReplaceOrWriteThroughAnEntry) {
    attachWindow();
    model->appSettings()->setScreenshotSaveLocation(QStringLiteral("Desktop"));
    QDir().mkpath(desktop());
    // One complete shot: capture, toast, and the toast's time run out, so the next call is neither
    // refused as already running nor checked against an old toast.
    auto shoot = [&] {
        model->takeScreenshot();
        clock.runPending();
        EXPECT_EQ(model->toastMessage(), QStringLiteral("Screenshot saved to Desktop."));
        clock.advance(3);
    };

    // Two in a row, within the same second as a rule: both files stay.
    shoot();
    shoot();
    const QStringList two = desktopFiles();
    ASSERT_EQ(two.size(), 2) << two.join(QLatin1Char('|')).toStdString();
    for (const QString& name : two)
        EXPECT_FALSE(QImage(QDir(desktop()).filePath(name)).isNull()) << name.toStdString();
    QDir(desktop()).removeRecursively();
    QDir().mkpath(desktop());

    // Every entry that could stand at the coming names, the next second's too: a file, a link to a file the user
    // owns, a dangling link and a folder. None is written through or replaced; the screenshot takes a free name.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    // Read before anything is planted. The shot comes a little later and may fall into the
    // following second, so the loop covers this second and the next.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList planted;
    for (int second = 0; second <= 1; ++second) {
        const QString name = NotchModel::screenshotFileName(now.addSecs(second));
        // Drops the four characters of ".png", so that numbered names can be built as "stem
        // (2).png".
        const QString stem = name.chopped(4);
        const QString base = QDir(desktop()).filePath(stem);
        ASSERT_TRUE(QFile::link(victim, base + QStringLiteral(".png")));
        {
            QFile file(base + QStringLiteral(" (2).png"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("an older shot");
        }
        // An existence check that follows links reports a dangling link as absent, and writing to
        // that name would create the link's target. The check on "missing" after the shot catches
        // this.
        ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("missing")), base + QStringLiteral(" (3).png")));
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral(" (4).png")));
        planted << name << stem + QStringLiteral(" (2).png") << stem + QStringLiteral(" (3).png")
                << stem + QStringLiteral(" (4).png");
    }
    shoot();
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("missing"))));
    for (const QString& name : planted) {
        const QFileInfo entry(QDir(desktop()).filePath(name));
        if (name.endsWith(QLatin1String(" (2).png"))) {
            QFile older(entry.filePath());
            ASSERT_TRUE(older.open(QIODevice::ReadOnly));
            EXPECT_EQ(older.readAll(), QByteArray("an older shot"));
        }
        // The plain name and " (3)" were planted as links, " (2)" as a file and " (4)" as a
        // folder. A link that is no longer one was replaced by the shot.
        EXPECT_EQ(entry.isSymLink(),
                  !name.endsWith(QLatin1String(" (2).png")) && !name.endsWith(QLatin1String(" (4).png")))
            << name.toStdString();
    }
    // The System filter is needed to list dangling links, which QDir otherwise leaves out.
    const QStringList all = QDir(desktop()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    QStringList made;
    for (const QString& name : all)
        if (!planted.contains(name))
            made << name;
    ASSERT_EQ(made.size(), 1) << all.join(QLatin1Char('|')).toStdString();
    // The plain name and numbers 2 to 4 are taken for both seconds, so 5 is the first free number
    // whichever second the shot fell in.
    EXPECT_TRUE(made[0].endsWith(QLatin1String(" (5).png"))) << made[0].toStdString();
    EXPECT_FALSE(QImage(QDir(desktop()).filePath(made[0])).isNull());
    QDir(desktop()).removeRecursively();
}

// The first request counts as running until the scheduler's next turn, so the second call, made
// before runPending, is refused. The single clipboard write is already there at that point: only
// the end of the request is put off.
TEST_F(ToastTest, ASecondRequestWhileOneIsRunningIsRefused) {
    attachWindow();
    test::LogCapture log;
    model->takeScreenshot();
    model->takeScreenshot();
    EXPECT_TRUE(log.contains(QStringLiteral("Screenshot already in progress, skipping new request")));
    EXPECT_EQ(clipboard.writes, 1);
    clock.runPending();
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Screenshot copied to clipboard."));
}

// Without a window the request ends before it is marked as running, so it leaves no toast behind
// and does not block a later one.
TEST_F(ToastTest, NoWindowNoScreenshot) {
    model->takeScreenshot();
    EXPECT_FALSE(model->isScreenshotInProgress());
    clock.runPending();
    EXPECT_FALSE(model->showToast());
    EXPECT_EQ(clipboard.writes, 0);
}

// Month, day, hour, minute and second are padded to two digits and the hour is on the 24-hour
// clock: 9 March, 14:05:07 becomes "03-09 at 14.05.07". The names planted above rely on the
// four-character ending.
TEST(ScreenshotFileName, DateAndTimePattern) {
    const QDateTime time(QDate(2024, 3, 9), QTime(14, 5, 7));
    EXPECT_EQ(NotchModel::screenshotFileName(time), QStringLiteral("Orvanta Screenshot 2024-03-09 at 14.05.07.png"));
}

} // namespace
