// The settings page's footer: the update button starts the user's check, and the note beside it says why that
// check led to no update.
#include "notch/NotchModel.h"
#include "settings/page/NotchSettingsView.h"
#include "settings/page/SettingsButtons.h"
#include "updates/AppUpdater.h"

#include <QLabel>
#include <QLayout>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

TEST(UpdateFooter, TheNoteBesideTheButtonSaysWhyNoUpdateIsOffered) {
    notch::NotchModel model;
    settings::page::NotchSettingsView view(model);
    view.resize(view.sizeHint());
    view.show();
    QLabel* note = view.updateNote();
    ASSERT_TRUE(note);
    // The test program runs from its build folder: the check stops there, before any request.
    QTest::mouseClick(view.updateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note->isHidden() && view.updateButton()->isEnabled(); }, 10000));
    EXPECT_EQ(note->text(), QStringLiteral("Running from a build folder"));
    EXPECT_EQ(updates::appUpdater().problem(), note->text());
    EXPECT_EQ(view.updateButton()->text(), QStringLiteral("Check for Updates"));
    view.layout()->activate();
    // The note sits between the About button and "Done", which stays at the right edge.
    EXPECT_GT(note->geometry().left(), view.aboutButton()->geometry().right());
    EXPECT_LT(note->geometry().right(), view.doneButton()->geometry().left());
}
