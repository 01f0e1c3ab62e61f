/*
 * Puts the settings file into a known state for a test and supplies the values to compare against.
 * The path helpers build on the application support path, and the write, remove and replace
 * helpers act on the disk directly, so a test calls them before it creates the AppSettings that
 * should see the result. The table of expected settings pairs each JSON key with a property name,
 * and propertyAsJson() turns the live property into the same JSON form. ScopedMemory swaps the
 * process-wide memory provider, on which the assistant's default depends.
 */
#include "SettingsFiles.h"

#include "platform/AppPaths.h"
#include "platform/PhysicalMemory.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <gtest/gtest.h>

namespace orvanta::test {

using nlohmann::json;
using settings::IdleNotchMusicStyle;
using settings::SpecialEffect;

// Key and property differ in three rows: enableCPUThrottling, enableAIAnalysis and
// aiAnalysisLineLimit. Only enableAIAnalysis depends on the argument: 23.5 rounds to 24 and gives
// true, while 23.4 rounds to 23 and gives false.
std::vector<ExpectedSetting> expectedSettings(double memoryGiB) {
    // Literals fix the JSON type: 11.0 is stored as a float and 10000 as an integer, matching the
    // Double and LongLong branches of propertyAsJson().
    return {
        {"enableLiquidGlass", "enableLiquidGlass", false},
        {"toggleShortcut", "toggleShortcut", "Control+Escape"},
        {"idleNotchMusicStyle", "idleNotchMusicStyle", "oscillatorAndArtwork"},
        {"oscillatorTheme", "oscillatorTheme", "femboy"},
        {"enableCurrentLineDisplay", "enableCurrentLineDisplay", true},
        {"previousTabShortcut", "previousTabShortcut", "Control+Shift+Tab"},
        {"nextTabShortcut", "nextTabShortcut", "Control+Tab"},
        {"newTabShortcut", "newTabShortcut", "Command+T"},
        {"closeTabShortcut", "closeTabShortcut", "Command+W"},
        {"screenshotShortcut", "screenshotShortcut", "Command+Shift+S"},
        {"screenshotSaveLocation", "screenshotSaveLocation", "Clipboard"},
        {"terminalFont", "terminalFont", "MesloLGL Nerd Font,Menlo,DejaVu Sans Mono,Consolas,Lucida Console,monospace"},
        {"terminalFontSize", "terminalFontSize", 11.0},
        {"terminalScrollbackLines", "terminalScrollbackLines", 10000},
        {"allowMouseReporting", "allowMouseReporting", true},
        {"useOptionAsMetaKey", "useOptionAsMetaKey", true}, // Alt is free to act as Meta on Linux
        {"showNowPlayingName", "showNowPlayingName", false},
        {"searchShortcut", "searchShortcut", "Command+F"},
        {"searchNextShortcut", "searchNextShortcut", "Command+G"},
        {"searchPreviousShortcut", "searchPreviousShortcut", "Command+Shift+G"},
        {"notchShadow", "notchShadow", "none"},
        {"notchShadowOpacity", "notchShadowOpacity", 0.4},
        {"notchShadowRadius", "notchShadowRadius", 18.0},
        {"notchIcon", "notchIcon", "ufo"},
        {"notchIconColor", "notchIconColor", "accentColor"},
        {"notchIconSize", "notchIconSize", 18.0},
        {"enableTypingConfettiEffect", "enableTypingConfettiEffect", true},
        {"enableCPUThrottling", "enableLowPowerThrottle", false},
        {"terminalColorScheme", "terminalColorScheme", "default"},
        {"enableAIAnalysis", "enableAI", std::llround(memoryGiB) > 23},
        {"aiAnalysisLineLimit", "analysisLineLimit", 150},
        {"aiAnalysisShortcut", "aiAnalysisShortcut", "Command+Shift+A"},
        {"enableAIAutoAnalysis", "enableAIAutoAnalysis", true},
        {"assistiveTerminalShortcut", "assistiveTerminalShortcut", "Command+Shift+G"},
        {"llmModelDownloaded", "llmModelDownloaded", false},
        {"agentModelDownloaded", "agentModelDownloaded", true},
        {"notchTerminalWidth", "notchTerminalWidth", 1000.0},
        {"notchTerminalHeight", "notchTerminalHeight", 690.0},
        {"notchAgentWidth", "notchAgentWidth", 970.0},
        {"notchAgentHeight", "notchAgentHeight", 728.0},
        {"showAnalysisBubbles", "showAnalysisBubbles", true},
        {"specialEffect", "specialEffect", "none"},
        {"specialEffectDistance", "specialEffectDistance", 2.0},
        {"enableAppleMusicIntegration", "enableAppleMusicIntegration", true},
        {"showCommandDividers", "showCommandDividers", true},
        {"commandDividerOpacity", "commandDividerOpacity", 0.2},
        {"commandEndDividerOpacity", "commandEndDividerOpacity", 0.3},
        {"notchBackground", "notchBackground", "transparent"},
        {"enableLiquidFormMode", "enableLiquidFormMode", false},
        {"liquidFormSensitivity", "liquidFormSensitivity", 0.2},
        {"splitHorizontalShortcut", "splitHorizontalShortcut", "Command+D"},
        {"splitVerticalShortcut", "splitVerticalShortcut", "Command+Shift+D"},
        {"closePaneShortcut", "closePaneShortcut", "Command+Shift+W"},
        {"nextPaneShortcut", "nextPaneShortcut", "Option+Tab"},
        {"previousPaneShortcut", "previousPaneShortcut", "Option+Shift+Tab"},
        {"agentToggleShortcut", "agentToggleShortcut", "Control+Shift+Escape"},
        {"agentAutopilotMode", "agentAutopilotMode", false},
        {"extremelyMinimalNotch", "extremelyMinimalNotch", false},
    };
}

QString settingsFolderPath() {
    QString folder = platform::applicationSupportPath();
    // Relies on the support path ending in a slash, as settingsFilePath() does when it appends the
    // file name directly. Without that slash this would cut a letter off the folder's name.
    folder.chop(1);
    return folder;
}

QString settingsFilePath() {
    return platform::applicationSupportPath() + QStringLiteral("AppSettings.json");
}

// The assertions are fatal but leave only this function, so the calling test runs on after a
// failure. The file is closed, and so flushed, when the function returns.
void writeSettingsFile(const QByteArray& bytes) {
    QDir().mkpath(settingsFolderPath());
    QFile file(settingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void removeSettingsFolder() {
    const QString folder = settingsFolderPath();
    // A test may have put a plain file where the folder belongs, and removeRecursively() would
    // leave that standing. If nothing is there, the failed remove is ignored.
    if (QFileInfo(folder).isDir())
        QDir(folder).removeRecursively();
    else
        QFile::remove(folder);
}

// Whichever of the two removals does not fit what stands at the path does nothing. The parent
// folder must already exist, as it is not created here. The path must not be empty, since QDir
// takes an empty path as the current folder.
void putFileInPlaceOf(const QString& path, const QByteArray& contents) {
    QDir(path).removeRecursively();
    QFile::remove(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(contents), contents.size());
}

// An unknown property name gives an invalid value, which is reported here and again by the default
// branch below.
json propertyAsJson(const settings::AppSettings& settings, const char* property) {
    const QVariant value = settings.property(property);
    EXPECT_TRUE(value.isValid()) << "no property " << property;
    // The enumerations are compared by type before the switch because their type ids are assigned
    // at run time and cannot be case labels.
    if (value.metaType() == QMetaType::fromType<IdleNotchMusicStyle>())
        return toString(value.value<IdleNotchMusicStyle>()).toStdString();
    if (value.metaType() == QMetaType::fromType<SpecialEffect>())
        return toString(value.value<SpecialEffect>()).toStdString();
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::Double:
        return value.toDouble();
    // Integer properties are expected as 64-bit values; a plain int would land in the default
    // branch, fail the test and yield a JSON null.
    case QMetaType::LongLong:
        return value.toLongLong();
    default:
        ADD_FAILURE() << property << " has an unexpected type " << value.metaType().name();
        return {};
    }
}

// Installing the new provider returns the one it replaces, so a single call both sets and saves.
// The figure is captured by copy, so the provider does not depend on the caller's variable.
ScopedMemory::ScopedMemory(std::uint64_t bytes) : m_previous(platform::setMemoryProvider([bytes] { return bytes; })) {}

// Puts back the saved provider. Nested objects must end in reverse order of creation, as block
// scopes ensure, or an inner figure would be left installed.
ScopedMemory::~ScopedMemory() {
    platform::setMemoryProvider(m_previous);
}

} // namespace orvanta::test
