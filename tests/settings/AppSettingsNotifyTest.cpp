// Change notification: only a real change notifies, only that property's observers, and nothing reaches the disk.
#include "SettingsFiles.h"

#include "settings/AppSettings.h"
#include "support/LogCapture.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using orvanta::settings::AppSettings;
using orvanta::settings::IdleNotchMusicStyle;
using orvanta::settings::SpecialEffect;
using namespace orvanta::test;

namespace {

// A value of the property's type that differs from `current`.
QVariant differentValue(const QVariant& current) {
    // The two enum types are compared as QMetaType objects because their ids are only assigned at
    // run time, so they cannot be case labels in the switch below.
    if (current.metaType() == QMetaType::fromType<IdleNotchMusicStyle>())
        return QVariant::fromValue(current.value<IdleNotchMusicStyle>() == IdleNotchMusicStyle::onlyArtwork
                                       ? IdleNotchMusicStyle::onlyOscillator
                                       : IdleNotchMusicStyle::onlyArtwork);
    if (current.metaType() == QMetaType::fromType<SpecialEffect>())
        return QVariant::fromValue(current.value<SpecialEffect>() == SpecialEffect::snow ? SpecialEffect::matrix
                                                                                         : SpecialEffect::snow);
    switch (current.metaType().id()) {
    case QMetaType::Bool:
        return !current.toBool();
    case QMetaType::QString:
        // The explicit QString turns the concatenation into a plain string before it goes into the
        // QVariant, even if + is set up to yield a string builder expression.
        return QString(current.toString() + QStringLiteral("+X"));
    case QMetaType::Double:
        return current.toDouble() + 0.5;
    case QMetaType::LongLong:
        return current.toLongLong() + 1;
    }
    // ADD_FAILURE records the failure and carries on, which a function returning a value needs,
    // since the fatal macros only compile in void functions. A setting of a new type needs its own
    // branch above.
    ADD_FAILURE() << "unexpected type " << current.metaType().name();
    return {};
}

// The spy sits behind a pointer because QSignalSpy is a QObject and can be neither copied nor
// moved, while a vector has to move its elements when it grows.
struct Observed {
    QMetaProperty property;
    std::unique_ptr<QSignalSpy> spy;
};

std::vector<Observed> observeAll(AppSettings& settings) {
    std::vector<Observed> out;
    const QMetaObject* meta = settings.metaObject();
    // Starting at propertyOffset() leaves out the properties inherited from the base class, such
    // as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (!p.hasNotifySignal())
            continue;
        // The naming rule is checked for each observed property: notchIcon must announce itself
        // through notchIconChanged.
        EXPECT_EQ(QByteArray(p.notifySignal().name()), QByteArray(p.name()) + "Changed");
        out.push_back({p, std::make_unique<QSignalSpy>(&settings, p.notifySignal())});
    }
    return out;
}

} // namespace

TEST(AppSettingsNotify, EveryStoredSettingIsAnObservableProperty) {
    AppSettings settings;
    std::vector<Observed> observed = observeAll(settings);
    // The count covers the properties with a notify signal, so adding or removing one means
    // changing this number.
    ASSERT_EQ(observed.size(), 58u);
    for (const ExpectedSetting& s : expectedSettings()) {
        const int index = settings.metaObject()->indexOfProperty(s.property);
        // indexOfProperty() gives -1 for an unknown name, so the test stops here before using the
        // index.
        ASSERT_GE(index, 0) << s.property;
        EXPECT_TRUE(settings.metaObject()->property(index).hasNotifySignal()) << s.property;
    }
    const QMetaProperty startAtLogin =
        settings.metaObject()->property(settings.metaObject()->indexOfProperty("startAtLogin"));
    // startAtLogin can be written like the others, but its declaration marks it as not stored.
    EXPECT_TRUE(startAtLogin.isWritable());
    EXPECT_FALSE(startAtLogin.isStored());
}

TEST(AppSettingsNotify, OnlyARealChangeNotifiesAndOnlyItsOwnObservers) {
    AppSettings settings;
    // The baseline is read after construction, so whatever the constructor does to the file is
    // already in it. An empty baseline would make the comparison at the end prove nothing, hence
    // the assertion.
    const QByteArray fileBefore = readFile(settingsFilePath());
    ASSERT_FALSE(fileBefore.isEmpty());
    std::vector<Observed> observed = observeAll(settings);

    for (Observed& target : observed) {
        SCOPED_TRACE(target.property.name());
        const QVariant current = target.property.read(&settings);

        // write() returning true shows that the value was accepted, so the silence checked next
        // comes from the setter seeing no change and not from a failed conversion.
        ASSERT_TRUE(target.property.write(&settings, current));
        for (const Observed& o : observed)
            EXPECT_EQ(o.spy->count(), 0) << "writing the value held notified " << o.property.name();

        const QVariant next = differentValue(current);
        ASSERT_TRUE(target.property.write(&settings, next));
        EXPECT_EQ(target.property.read(&settings), next);
        // The target is recognised by its address inside the vector, so exactly one spy may have
        // counted 1 while the rest stay at 0.
        for (const Observed& o : observed)
            EXPECT_EQ(o.spy->count(), &o == &target ? 1 : 0) << o.property.name();
        // This has to be fatal, because at(0) on a spy without a recorded signal would read out of
        // range. value(0) is gentler: for a signal without arguments it gives an invalid QVariant,
        // which fails the comparison.
        ASSERT_EQ(target.spy->count(), 1);
        EXPECT_EQ(target.spy->at(0).value(0), next) << "the signal carries the new value";
        // Each round starts by expecting 0 from all spies, so the one signal of this round must be
        // forgotten first.
        target.spy->clear();
    }
    EXPECT_EQ(readFile(settingsFilePath()), fileBefore) << "assignments must not write the file";

    settings.save();
    const auto saved = nlohmann::json::parse(readFile(settingsFilePath()).toStdString());
    // The key in the file is enableCPUThrottling although the accessor is called
    // enableLowPowerThrottle; renaming either one must not break this pairing. The comparison uses
    // the value in memory because the loop above has changed the settings from what they were.
    EXPECT_EQ(saved["enableCPUThrottling"], settings.enableLowPowerThrottle());
    EXPECT_EQ(saved["notchIcon"], settings.notchIcon().toStdString());
}

TEST(AppSettingsNotify, StringsCompareByContent) {
    removeSettingsFolder(); // the file an earlier test of this program left
    AppSettings settings;
    QSignalSpy spy(&settings, &AppSettings::toggleShortcutChanged);
    QString sameText = QStringLiteral("Control+");
    sameText += QStringLiteral("Escape"); // another string object with the default's content
    // The new text has to equal the default Control+Escape, which is why the settings are
    // constructed on an emptied folder. A setter that compared identity instead of content would
    // notify here.
    settings.setToggleShortcut(sameText);
    EXPECT_EQ(spy.count(), 0);
}

TEST(AppSettingsNotify, NonFiniteNumbersAreRejectedAndLogged) {
    removeSettingsFolder(); // the file an earlier test of this program left
    AppSettings settings;
    // NaN is unequal to everything, itself included, so a plain test for a changed value would
    // take it as new on every write. The infinities do compare normally and need a check for
    // finiteness.
    const double values[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    const QMetaObject* meta = settings.metaObject();
    int doubles = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (p.metaType() != QMetaType::fromType<double>())
            continue;
        ++doubles;
        SCOPED_TRACE(p.name());
        const double before = p.read(&settings).toDouble();
        QSignalSpy spy(&settings, p.notifySignal());
        for (double value : values) {
            // A fresh capture for each value lets the test demand exactly one log line per
            // rejected write.
            LogCapture log;
            p.write(&settings, value);
            EXPECT_EQ(p.read(&settings).toDouble(), before);
            const QStringList lines = log.texts(QStringLiteral("Pellwick.Orvanta.AppSettings"));
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Rejected the non-finite value ")));
            EXPECT_TRUE(lines[0].contains(QString::fromLatin1(p.name())));
        }
        // The spy lives across all three values, so this one check covers every rejected write to
        // the property.
        EXPECT_EQ(spy.count(), 0);
    }
    // The count proves that the loop really met the double properties and did not pass by skipping
    // them all.
    EXPECT_EQ(doubles, 12);

    // Saving still works afterwards.
    LogCapture log;
    settings.setNotchIconSize(24);
    settings.save();
    EXPECT_TRUE(log.texts(QStringLiteral("Pellwick.Orvanta.AppSettings")).isEmpty());
    // The JSON library compares numbers by value across its integer and floating-point types, so
    // 24 and 24.0 count as equal here.
    EXPECT_EQ(nlohmann::json::parse(readFile(settingsFilePath()).toStdString())["notchIconSize"], 24.0);
}

// Instances share nothing: another one sees a change only through the file, when it is constructed.
TEST(AppSettingsNotify, InstancesMeetOnlyThroughTheFile) {
    removeSettingsFolder(); // the file an earlier test of this program left
    AppSettings first;
    first.setNotchBackground(QStringLiteral("plasma"));
    AppSettings second;
    // At this point plasma exists only in the memory of the first instance, so the second one
    // starts from the default, transparent.
    EXPECT_EQ(second.notchBackground(), QStringLiteral("transparent"));
    first.save();
    EXPECT_EQ(second.notchBackground(), QStringLiteral("transparent"));
    AppSettings third;
    EXPECT_EQ(third.notchBackground(), QStringLiteral("plasma"));
}
