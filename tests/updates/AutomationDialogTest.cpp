/*
 * Checks the window that explains how to let the application control MPD: its text, its tutorial
 * images and its two buttons. Each test builds a Harness, which writes the wanted images to a
 * temporary folder, opens a dialog on that folder and records the restart and exit actions instead
 * of carrying them out. Clicks then go to the buttons or to the overlay that enlarges an image,
 * and the tests read the outcome from the view and the recorded lists.
 */
#include "updates/AutomationDialog.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using updates::AutomationDialog;
using updates::AutomationPermissionView;

namespace {

// Each name serves three times: as the image's file name without ".png", as its button's object
// name and as the value of showingImageDialog().
constexpr auto image1 = "Automation-Permission-Tutorial-1";
constexpr auto image2 = "Automation-Permission-Tutorial-2";

// A folder holding the tutorial images named in `names` (plain coloured pictures).
struct ImageFolder {
    explicit ImageFolder(const QStringList& names) {
        for (const QString& name : names) {
            QImage image(320, 200, QImage::Format_RGB32);
            image.fill(name.endsWith(QLatin1Char('1')) ? Qt::darkCyan : Qt::darkMagenta);
            image.save(dir.filePath(name + QStringLiteral(".png")));
        }
    }
    QTemporaryDir dir;
};

struct Harness {
    explicit Harness(const QStringList& images) : folder(images) {
        AutomationDialog::Actions actions;
        // The actions capture this harness by address, so it must stay where it was built. They
        // use dialog only when they run, after it has been assigned.
        actions.restart = [this] { restarts.append(dialog->panel()->isVisible()); };
        actions.exitNow = [this] { exits.append(dialog->panel()->isVisible()); };
        dialog = std::make_unique<AutomationDialog>(actions, folder.dir.path());
        dialog->show();
        // The cast is not checked at run time; it relies on the dialog's content being an
        // AutomationPermissionView.
        view = static_cast<AutomationPermissionView*>(dialog->panel()->contentView());
    }
    // Null when the panel has no button of that name, which is how a missing image shows.
    QAbstractButton* button(const QString& name) const { return dialog->panel()->findChild<QAbstractButton*>(name); }
    QPoint inView(QWidget* widget) const { return widget->mapTo(view, widget->rect().center()); }

    // Declared before dialog so that the images exist when the dialog is built, and the folder is
    // deleted only after the dialog is gone.
    ImageFolder folder;
    std::unique_ptr<AutomationDialog> dialog;
    AutomationPermissionView* view = nullptr;
    QList<bool> restarts; // whether the panel was still visible when the action ran
    QList<bool> exits;
};

} // namespace

TEST(AutomationDialog, ExplainsMpdAndShowsOnlyTheImagesThatExist) {
    for (const QStringList& images : {QStringList{}, QStringList{image1}, QStringList{image1, image2}}) {
        Harness h(images);
        EXPECT_EQ(h.dialog->panel()->size(), QSize(420, 700));
        QString text;
        // The line break after each label keeps a phrase from matching across two labels.
        for (QLabel* label : h.dialog->panel()->findChildren<QLabel*>())
            text += label->text() + QLatin1Char('\n');
        EXPECT_TRUE(text.contains(QStringLiteral("Automation Permissions Required")));
        EXPECT_TRUE(text.contains(QStringLiteral("to control MPD. Please follow these steps:")));
        EXPECT_TRUE(text.contains(QStringLiteral("Start MPD")));
        EXPECT_TRUE(text.contains(QStringLiteral("MPD_HOST")));
        EXPECT_TRUE(text.contains(QStringLiteral("Restart Orvanta")));
        EXPECT_FALSE(text.contains(QStringLiteral("System Settings")));
        EXPECT_EQ(h.button(QString::fromLatin1(image1)) != nullptr, images.contains(QString::fromLatin1(image1)));
        EXPECT_EQ(h.button(QString::fromLatin1(image2)) != nullptr, images.contains(QString::fromLatin1(image2)));
    }
}

TEST(AutomationDialog, AnEnlargedImageClosesOnAClickOutsideItAndShieldsTheCard) {
    Harness h({image1, image2});
    QAbstractButton* thumbnail = h.button(QString::fromLatin1(image1));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->toolTip(), QStringLiteral("Click to enlarge"));
    EXPECT_EQ(thumbnail->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(thumbnail, Qt::LeftButton);
    EXPECT_EQ(h.view->showingImageDialog(), QString::fromLatin1(image1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->overlay()->isVisible(); }, 2000));
    // The next click aims at the centre of imageRect(), so the image should have reached its final
    // place first.
    QTest::qWait(350); // grown in

    // A click on the image keeps it; one where the Restart button lies closes the overlay and nothing else.
    QTest::mouseClick(h.view->overlay(), Qt::LeftButton, {}, h.view->overlay()->imageRect().center().toPoint());
    EXPECT_EQ(h.view->showingImageDialog(), QString::fromLatin1(image1));
    // The click goes to the overlay itself, at the button's centre in the view's coordinates. That
    // works only while the overlay shares the view's origin and the point lies outside the image.
    QTest::mouseClick(h.view->overlay(), Qt::LeftButton, {}, h.inView(h.button(QStringLiteral("restart"))));
    EXPECT_EQ(h.view->showingImageDialog(), std::nullopt);
    EXPECT_TRUE(h.restarts.isEmpty());
    // The name is cleared at once, but the overlay may stay visible a little longer, hence the
    // wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.view->overlay()->isVisible(); }, 2000));

    // Then the second image; its close button closes it.
    QTest::mouseClick(h.button(QString::fromLatin1(image2)), Qt::LeftButton);
    EXPECT_EQ(h.view->showingImageDialog(), QString::fromLatin1(image2));
    QTest::qWait(350);
    QTest::mouseClick(h.view->overlay(), Qt::LeftButton, {}, h.view->overlay()->closeButtonRect().center().toPoint());
    EXPECT_EQ(h.view->showingImageDialog(), std::nullopt);
}

TEST(AutomationDialog, TheButtonsHideThePanelThenRestartOrExit) {
    Harness h({});
    QTest::mouseClick(h.button(QStringLiteral("restart")), Qt::LeftButton);
    // One entry means the action ran once, and false means the panel was already hidden by then.
    EXPECT_EQ(h.restarts, QList<bool>{false});
    // The restart click hid the panel, so it is shown again for the second button.
    h.dialog->show();
    QTest::mouseClick(h.button(QStringLiteral("cancel")), Qt::LeftButton);
    EXPECT_EQ(h.exits, QList<bool>{false});
}
