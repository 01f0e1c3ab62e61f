// Telling monospaced fonts from proportional ones.
#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

using namespace orvanta::platform;

TEST(Fonts, FixedPitchIsMeasuredWhereTheFlagSaysNo) {
    const struct {
        const char* family;
        bool fixed;
    } cases[] = {
        {"DejaVu Sans Mono", true},
        {"Noto Sans Mono", true}, // no spacing in fontconfig: QFontInfo calls it proportional
        {"Noto Mono", true},
        {"DejaVu Sans", false},
        {"DejaVu Serif", false},
    };
    // Qt silently substitutes another font for a missing family, so just the installed ones are
    // measured.
    const QStringList installed = QFontDatabase::families();
    QStringList missing;
    for (const auto& c : cases) {
        const QString family = QString::fromLatin1(c.family);
        if (!installed.contains(family)) {
            missing << family;
            continue;
        }
        for (const double pixels : {9.0, 13.0, 17.5}) {
            SCOPED_TRACE(testing::Message() << c.family << " at " << pixels << " px");
            QFont font(family);
            setFontPixelSize(font, pixels);
            // Confirms that the font in use is the one asked for, since a substitute's pitch would
            // prove nothing.
            ASSERT_EQ(QFontInfo(font).family(), family);
            EXPECT_EQ(isFixedPitch(font), c.fixed);
        }
    }
    // Comes after the loop, so the installed families have been checked by now. A failure recorded
    // there still outweighs the skip.
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.join(QStringLiteral(", ")).toStdString();
}
