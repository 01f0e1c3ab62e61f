/*
 * Clicks through the about window as a user would and compares what it shows and opens with the
 * application's own texts and addresses. The tests that need the window share the dialog from
 * aboutDialog(), so each one that shows it dismisses it again. readAlertThen() answers the modal
 * licence alerts, which would otherwise hold up the test. Two tests stand apart: one compares the
 * third-party notice with the libraries the built program links, the other builds a dialog of its
 * own.
 */
#include "updates/AboutDialog.h"
#include "updates/AboutTexts.h"
#include "updates/OpenedAddresses.h"
#include "updates/UpdateConfiguration.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Presses OK on the licence alert once it is up, and hands back the text it showed.
QString readAlertThen(std::function<void()> open) {
    QString shown;
    // Queued before open() because a modal alert runs its own event loop inside that call, and
    // this lambda runs from that loop. It uses locals by reference, so it must run before the
    // function returns.
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }, 5000);
        // Looked up again because qWaitFor() only says whether the wait succeeded; after a timeout
        // this is null and the result stays empty.
        auto* alert = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!alert)
            return;
        if (auto* text = alert->findChild<QPlainTextEdit*>(QStringLiteral("licenceText")))
            shown = text->toPlainText();
        // Ends the alert's event loop, so that open() returns; the text has to be read before
        // this.
        alert->accept();
    });
    open();
    return shown;
}

} // namespace

TEST(About, ShowsTheVersionAndKeepsOnePanel) {
    updates::AboutDialog& about = updates::aboutDialog();
    ASSERT_TRUE(about.panel());
    EXPECT_FALSE(about.panel()->isVisible()) << "built hidden";
    EXPECT_EQ(about.panel()->size(), QSize(400, 680));
    auto* version = about.panel()->findChild<QLabel*>(QStringLiteral("version"));
    ASSERT_TRUE(version);
    // The macro must be a string literal, joined to "v" at compile time: "2.0.0" would give
    // "v2.0.0".
    EXPECT_EQ(version->text(), QStringLiteral("v" ORVANTA_VERSION));
    QWidget* view = about.panel()->contentView();

    about.show();
    EXPECT_TRUE(about.panel()->isVisible());
    test::OpenedAddresses opened;
    QTest::mouseClick(about.panel()->findChild<QAbstractButton*>(QStringLiteral("website")), Qt::LeftButton);
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QString::fromLatin1(updates::websiteUrl))});
    EXPECT_TRUE(about.panel()->isVisible()) << "opening an address keeps the window";

    QTest::mouseClick(about.panel()->findChild<QAbstractButton*>(QStringLiteral("close")), Qt::LeftButton);
    EXPECT_FALSE(about.panel()->isVisible());
    about.show();
    EXPECT_TRUE(about.panel()->isVisible());
    EXPECT_EQ(about.panel()->contentView(), view) << "the same view, not rebuilt";
    about.dismiss();
}

TEST(About, TheContactLinksOpenMailAndWeb) {
    updates::AboutDialog& about = updates::aboutDialog();
    about.show();
    test::OpenedAddresses opened;
    // The addresses are compared in the order of the clicks, so findChildren() has to yield the
    // mail label before the website label.
    for (QLabel* label : about.panel()->findChildren<QLabel*>()) {
        if (!label->text().contains(QLatin1String("<a href=")))
            continue;
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
        // A label opens a link only when the click lands on the link's text, so that text has to
        // cover the label's centre.
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl(QStringLiteral("mailto:") + QString::fromLatin1(updates::makerEmail)),
                                        QUrl(QString::fromLatin1(updates::makerWebsite))}));
    EXPECT_TRUE(about.panel()->isVisible());
    about.dismiss();
}

TEST(About, TheLicenceButtonsShowTheTextsModally) {
    updates::AboutDialog& about = updates::aboutDialog();
    const QString notice = readAlertThen([&] {
        QTest::mouseClick(about.panel()->findChild<QAbstractButton*>(QStringLiteral("thirdPartyLicenses")),
                          Qt::LeftButton);
    });
    EXPECT_EQ(notice, updates::thirdPartyNotice());
    const QString terms = readAlertThen([&] {
        QTest::mouseClick(about.panel()->findChild<QAbstractButton*>(QStringLiteral("licenseTerms")), Qt::LeftButton);
    });
    EXPECT_EQ(terms, updates::licenseAgreement());
}

TEST(About, TheNoticeNamesEveryLibraryTheApplicationLinks) {
    const QString executable = QCoreApplication::applicationDirPath() + QStringLiteral("/orvanta");
    ASSERT_TRUE(QFile::exists(executable)) << "build the application first";
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), executable});
    // Also false when readelf could not be started, for instance because it is not installed.
    ASSERT_TRUE(readelf.waitForFinished(10000));
    QStringList needed;
    // Takes the name between the brackets: "[libarchive.so]" becomes "libarchive.so]" after mid(),
    // and chopped(1) drops the last bracket, which must end the line. Only direct dependencies are
    // listed.
    for (const QByteArray& line : readelf.readAllStandardOutput().split('\n'))
        if (line.contains("(NEEDED)"))
            needed << QString::fromLatin1(line.mid(line.indexOf('[') + 1).chopped(1));
    // Without this, output that could not be parsed would leave the loop below nothing to check.
    ASSERT_GT(needed.size(), 5);

    // Library name prefix → how the notice names its component.
    const QList<std::pair<QString, QString>> components = {
        {"libQt6", "Qt 6"},
        {"libvterm", "libvterm"},
        {"libcmark-gfm", "cmark-gfm"},
        {"libllama", "llama.cpp"},
        {"libggml", "ggml"},
        {"libarchive", "libarchive"},
        {"libsodium", "libsodium"},
        {"libmpdclient", "libmpdclient"},
        {"libxcb", "XCB (libxcb, xcb-util-keysyms)"},
        {"libxkbcommon", "xkbcommon"},
        {"libicu", "ICU (International Components for Unicode)"},
        {"libgio", "GLib and GIO"},
        {"libglib", "GLib and GIO"},
        {"libgobject", "GLib and GIO"},
        {"libc.so", "GNU C Library"},
        {"libm.so", "GNU C Library"},
        {"libutil.so", "GNU C Library"},
        {"ld-linux", "GNU C Library"},
        {"libstdc++", "GCC runtime"},
        {"libgcc_s", "GCC runtime"},
    };
    const QString notice = updates::thirdPartyNotice();
    for (const QString& library : std::as_const(needed)) {
        // The first matching prefix wins: "libQt6Widgets.so" finds "libQt6" and so needs "Qt 6" in
        // the notice. "libc.so" and "libm.so" keep their ".so" so that they do not also match
        // libcmark-gfm and libmpdclient.
        const auto it = std::find_if(components.begin(), components.end(),
                                     [&](const auto& entry) { return library.startsWith(entry.first); });
        // Has to stop the test, since the next line reads through the iterator.
        ASSERT_NE(it, components.end()) << "a library the notice does not cover: " << qPrintable(library);
        EXPECT_TRUE(notice.contains(it->second)) << qPrintable(library);
    }
    // What the updater brings in is linked, and named.
    EXPECT_TRUE(std::any_of(needed.begin(), needed.end(), [](const QString& l) { return l.startsWith("libsodium"); }));
    EXPECT_TRUE(std::any_of(needed.begin(), needed.end(), [](const QString& l) { return l.startsWith("libarchive"); }));
    EXPECT_FALSE(updates::aboutDescription().contains(QLatin1String("MacBook")));
}

TEST(About, NoPanelInThePreviewHost) {
    qputenv("XCODE_RUNNING_FOR_PREVIEWS", "1");
    updates::AboutDialog about;
    // The variable belongs to the whole process, so it is removed once the constructor has read
    // it; show() and dismiss() below then meet a missing panel without it.
    qunsetenv("XCODE_RUNNING_FOR_PREVIEWS");
    EXPECT_EQ(about.panel(), nullptr);
    about.show(); // does nothing
    about.dismiss();
}
