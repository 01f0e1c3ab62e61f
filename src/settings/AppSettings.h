/*
 * Keeps each stored setting as a private field with a default, read by an inline getter and
 * changed by a setter that emits a signal. The constructor starts from the defaults and lets
 * load() put the file's accepted values over them through those same setters. Afterwards a change
 * lives in memory until save() or saveInBackground() encodes all the stored settings at once.
 * Start at login is the exception: it has no field, and its accessors go straight to the desktop.
 */
#pragma once
// Every user setting in one observable object, kept in "AppSettings.json" in the application's data folder.
// Assigning a property only changes memory (and notifies when the value really changes); callers that change
// settings call save() themselves. Main thread only, but enableAppleMusicIntegration may be read from any thread.
#include "settings/AppearanceEnums.h"
#include "settings/UserData.h"

#include <QObject>
#include <QString>
#include <atomic>

namespace orvanta::settings {

// The installed memory in whole GiB, rounded half away from zero; asked anew at every call, 0 when unknown.
int availableRAMInGB();

// The names form a contract with the macros in the source file: for a property x they expect a
// getter x(), a signal xChanged and a field m_x, so renaming one part means renaming them all. The
// key in the file is given separately and can stay the same. QObject has to remain the first base
// class, as Qt's meta-object compiler requires; UserData supplies the text and the writing of the
// file.
class AppSettings : public QObject, public UserData {
    Q_OBJECT
    Q_PROPERTY(bool enableLiquidGlass READ enableLiquidGlass WRITE setEnableLiquidGlass NOTIFY enableLiquidGlassChanged)
    Q_PROPERTY(QString toggleShortcut READ toggleShortcut WRITE setToggleShortcut NOTIFY toggleShortcutChanged)
    Q_PROPERTY(IdleNotchMusicStyle idleNotchMusicStyle READ idleNotchMusicStyle WRITE setIdleNotchMusicStyle NOTIFY
                   idleNotchMusicStyleChanged)
    Q_PROPERTY(QString oscillatorTheme READ oscillatorTheme WRITE setOscillatorTheme NOTIFY oscillatorThemeChanged)
    Q_PROPERTY(bool enableCurrentLineDisplay READ enableCurrentLineDisplay WRITE setEnableCurrentLineDisplay NOTIFY
                   enableCurrentLineDisplayChanged)
    Q_PROPERTY(QString previousTabShortcut READ previousTabShortcut WRITE setPreviousTabShortcut NOTIFY
                   previousTabShortcutChanged)
    Q_PROPERTY(QString nextTabShortcut READ nextTabShortcut WRITE setNextTabShortcut NOTIFY nextTabShortcutChanged)
    Q_PROPERTY(QString newTabShortcut READ newTabShortcut WRITE setNewTabShortcut NOTIFY newTabShortcutChanged)
    Q_PROPERTY(QString closeTabShortcut READ closeTabShortcut WRITE setCloseTabShortcut NOTIFY closeTabShortcutChanged)
    Q_PROPERTY(
        QString screenshotShortcut READ screenshotShortcut WRITE setScreenshotShortcut NOTIFY screenshotShortcutChanged)
    Q_PROPERTY(QString screenshotSaveLocation READ screenshotSaveLocation WRITE setScreenshotSaveLocation NOTIFY
                   screenshotSaveLocationChanged)
    Q_PROPERTY(QString terminalFont READ terminalFont WRITE setTerminalFont NOTIFY terminalFontChanged)
    Q_PROPERTY(double terminalFontSize READ terminalFontSize WRITE setTerminalFontSize NOTIFY terminalFontSizeChanged)
    Q_PROPERTY(qint64 terminalScrollbackLines READ terminalScrollbackLines WRITE setTerminalScrollbackLines NOTIFY
                   terminalScrollbackLinesChanged)
    Q_PROPERTY(bool allowMouseReporting READ allowMouseReporting WRITE setAllowMouseReporting NOTIFY
                   allowMouseReportingChanged)
    Q_PROPERTY(
        bool useOptionAsMetaKey READ useOptionAsMetaKey WRITE setUseOptionAsMetaKey NOTIFY useOptionAsMetaKeyChanged)
    Q_PROPERTY(
        bool showNowPlayingName READ showNowPlayingName WRITE setShowNowPlayingName NOTIFY showNowPlayingNameChanged)
    Q_PROPERTY(QString searchShortcut READ searchShortcut WRITE setSearchShortcut NOTIFY searchShortcutChanged)
    Q_PROPERTY(
        QString searchNextShortcut READ searchNextShortcut WRITE setSearchNextShortcut NOTIFY searchNextShortcutChanged)
    Q_PROPERTY(QString searchPreviousShortcut READ searchPreviousShortcut WRITE setSearchPreviousShortcut NOTIFY
                   searchPreviousShortcutChanged)
    Q_PROPERTY(QString notchShadow READ notchShadow WRITE setNotchShadow NOTIFY notchShadowChanged)
    Q_PROPERTY(
        double notchShadowOpacity READ notchShadowOpacity WRITE setNotchShadowOpacity NOTIFY notchShadowOpacityChanged)
    Q_PROPERTY(
        double notchShadowRadius READ notchShadowRadius WRITE setNotchShadowRadius NOTIFY notchShadowRadiusChanged)
    Q_PROPERTY(QString notchIcon READ notchIcon WRITE setNotchIcon NOTIFY notchIconChanged)
    Q_PROPERTY(QString notchIconColor READ notchIconColor WRITE setNotchIconColor NOTIFY notchIconColorChanged)
    Q_PROPERTY(double notchIconSize READ notchIconSize WRITE setNotchIconSize NOTIFY notchIconSizeChanged)
    Q_PROPERTY(bool enableTypingConfettiEffect READ enableTypingConfettiEffect WRITE setEnableTypingConfettiEffect
                   NOTIFY enableTypingConfettiEffectChanged)
    Q_PROPERTY(bool enableLowPowerThrottle READ enableLowPowerThrottle WRITE setEnableLowPowerThrottle NOTIFY
                   enableLowPowerThrottleChanged)
    Q_PROPERTY(QString terminalColorScheme READ terminalColorScheme WRITE setTerminalColorScheme NOTIFY
                   terminalColorSchemeChanged)
    Q_PROPERTY(bool enableAI READ enableAI WRITE setEnableAI NOTIFY enableAIChanged)
    Q_PROPERTY(
        qint64 analysisLineLimit READ analysisLineLimit WRITE setAnalysisLineLimit NOTIFY analysisLineLimitChanged)
    Q_PROPERTY(
        QString aiAnalysisShortcut READ aiAnalysisShortcut WRITE setAiAnalysisShortcut NOTIFY aiAnalysisShortcutChanged)
    Q_PROPERTY(bool enableAIAutoAnalysis READ enableAIAutoAnalysis WRITE setEnableAIAutoAnalysis NOTIFY
                   enableAIAutoAnalysisChanged)
    Q_PROPERTY(QString assistiveTerminalShortcut READ assistiveTerminalShortcut WRITE setAssistiveTerminalShortcut
                   NOTIFY assistiveTerminalShortcutChanged)
    Q_PROPERTY(
        bool llmModelDownloaded READ llmModelDownloaded WRITE setLlmModelDownloaded NOTIFY llmModelDownloadedChanged)
    Q_PROPERTY(bool agentModelDownloaded READ agentModelDownloaded WRITE setAgentModelDownloaded NOTIFY
                   agentModelDownloadedChanged)
    Q_PROPERTY(
        double notchTerminalWidth READ notchTerminalWidth WRITE setNotchTerminalWidth NOTIFY notchTerminalWidthChanged)
    Q_PROPERTY(double notchTerminalHeight READ notchTerminalHeight WRITE setNotchTerminalHeight NOTIFY
                   notchTerminalHeightChanged)
    Q_PROPERTY(double notchAgentWidth READ notchAgentWidth WRITE setNotchAgentWidth NOTIFY notchAgentWidthChanged)
    Q_PROPERTY(double notchAgentHeight READ notchAgentHeight WRITE setNotchAgentHeight NOTIFY notchAgentHeightChanged)
    Q_PROPERTY(bool showAnalysisBubbles READ showAnalysisBubbles WRITE setShowAnalysisBubbles NOTIFY
                   showAnalysisBubblesChanged)
    Q_PROPERTY(SpecialEffect specialEffect READ specialEffect WRITE setSpecialEffect NOTIFY specialEffectChanged)
    Q_PROPERTY(double specialEffectDistance READ specialEffectDistance WRITE setSpecialEffectDistance NOTIFY
                   specialEffectDistanceChanged)
    Q_PROPERTY(bool enableAppleMusicIntegration READ enableAppleMusicIntegration WRITE setEnableAppleMusicIntegration
                   NOTIFY enableAppleMusicIntegrationChanged)
    Q_PROPERTY(bool showCommandDividers READ showCommandDividers WRITE setShowCommandDividers NOTIFY
                   showCommandDividersChanged)
    Q_PROPERTY(double commandDividerOpacity READ commandDividerOpacity WRITE setCommandDividerOpacity NOTIFY
                   commandDividerOpacityChanged)
    Q_PROPERTY(double commandEndDividerOpacity READ commandEndDividerOpacity WRITE setCommandEndDividerOpacity NOTIFY
                   commandEndDividerOpacityChanged)
    Q_PROPERTY(QString notchBackground READ notchBackground WRITE setNotchBackground NOTIFY notchBackgroundChanged)
    Q_PROPERTY(bool enableLiquidFormMode READ enableLiquidFormMode WRITE setEnableLiquidFormMode NOTIFY
                   enableLiquidFormModeChanged)
    Q_PROPERTY(double liquidFormSensitivity READ liquidFormSensitivity WRITE setLiquidFormSensitivity NOTIFY
                   liquidFormSensitivityChanged)
    Q_PROPERTY(QString splitHorizontalShortcut READ splitHorizontalShortcut WRITE setSplitHorizontalShortcut NOTIFY
                   splitHorizontalShortcutChanged)
    Q_PROPERTY(QString splitVerticalShortcut READ splitVerticalShortcut WRITE setSplitVerticalShortcut NOTIFY
                   splitVerticalShortcutChanged)
    Q_PROPERTY(
        QString closePaneShortcut READ closePaneShortcut WRITE setClosePaneShortcut NOTIFY closePaneShortcutChanged)
    Q_PROPERTY(QString nextPaneShortcut READ nextPaneShortcut WRITE setNextPaneShortcut NOTIFY nextPaneShortcutChanged)
    Q_PROPERTY(QString previousPaneShortcut READ previousPaneShortcut WRITE setPreviousPaneShortcut NOTIFY
                   previousPaneShortcutChanged)
    Q_PROPERTY(QString agentToggleShortcut READ agentToggleShortcut WRITE setAgentToggleShortcut NOTIFY
                   agentToggleShortcutChanged)
    Q_PROPERTY(
        bool agentAutopilotMode READ agentAutopilotMode WRITE setAgentAutopilotMode NOTIFY agentAutopilotModeChanged)
    Q_PROPERTY(bool extremelyMinimalNotch READ extremelyMinimalNotch WRITE setExtremelyMinimalNotch NOTIFY
                   extremelyMinimalNotchChanged)
    // Not stored: the desktop's autostart entry is the truth.
    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin STORED false)

  public:
    // Sets every default, then loads the settings file (creating it when missing).
    explicit AppSettings(QObject* parent = nullptr);
    // Defaulted in the source file and adds no save of its own, so changes that should last must
    // have been saved before the object goes.
    ~AppSettings() override;

    // Writes every stored setting to the file; failures are only logged.
    void save() override;
    // The same snapshot, written by a worker thread (ordered, newest wins): a change costs the caller only the
    // encoding. flush() waits for the file.
    void saveInBackground();
    // Called once, by the constructor.
    void load() override;

    // The settings whose shortcuts are global hot keys, with the names the settings page gives them: no two of
    // them may hold one shortcut, since a press could run only one.
    struct GlobalHotkeySetting {
        const char* key; // the setting, as a property and a key of the file
        const char* name;
    };
    // The order matters: when the file changes two of these to clashing shortcuts, the one listed
    // first keeps its new value. Each key must also be a key of the settings table, because the
    // clash checks read the current shortcut through it.
    static constexpr GlobalHotkeySetting globalHotkeySettings[] = {
        {"toggleShortcut", "Quick Terminal"}, {"agentToggleShortcut", "Tavrin Chat"}, {"searchShortcut", "Find"}};
    // The global hot-key setting other than `key` that holds `shortcut` (takes a press of it in the layout in
    // force, however each is written), when `key` is one; in-panel shortcuts may share theirs.
    const GlobalHotkeySetting* globalHotkeyHolding(const char* key, const QString& shortcut) const;

    // The getters are plain reads without a lock, which is why they belong to the main thread.
    bool enableLiquidGlass() const { return m_enableLiquidGlass; }
    // Like the other setters of stored settings, this one is generated in the source file.
    // Assigning the value already held does nothing, so a two-way binding comes to rest instead of
    // notifying for ever.
    void setEnableLiquidGlass(bool value);

    // Returned by value, which is cheap because QString shares its data until one copy is changed.
    QString toggleShortcut() const { return m_toggleShortcut; }
    // Takes any text: faults and clashes are checked only when load() reads the file. Code that
    // accepts a shortcut from the user should ask globalHotkeyHolding() first, as a clashing one
    // would be stored and saved here without complaint.
    void setToggleShortcut(const QString& value);

    IdleNotchMusicStyle idleNotchMusicStyle() const { return m_idleNotchMusicStyle; }
    // The enumeration is stored in the file as text. A text that matches no case leaves the
    // current style in place when loading.
    void setIdleNotchMusicStyle(IdleNotchMusicStyle value);

    QString oscillatorTheme() const { return m_oscillatorTheme; }
    // No list of valid names is consulted, so an unknown name is stored and saved as given.
    void setOscillatorTheme(const QString& value);

    bool enableCurrentLineDisplay() const { return m_enableCurrentLineDisplay; }
    void setEnableCurrentLineDisplay(bool value);

    QString previousTabShortcut() const { return m_previousTabShortcut; }
    void setPreviousTabShortcut(const QString& value);

    QString nextTabShortcut() const { return m_nextTabShortcut; }
    void setNextTabShortcut(const QString& value);

    QString newTabShortcut() const { return m_newTabShortcut; }
    void setNewTabShortcut(const QString& value);

    QString closeTabShortcut() const { return m_closeTabShortcut; }
    void setCloseTabShortcut(const QString& value);

    QString screenshotShortcut() const { return m_screenshotShortcut; }
    void setScreenshotShortcut(const QString& value);

    QString screenshotSaveLocation() const { return m_screenshotSaveLocation; }
    void setScreenshotSaveLocation(const QString& value);

    QString terminalFont() const { return m_terminalFont; }
    void setTerminalFont(const QString& value);

    double terminalFontSize() const { return m_terminalFontSize; }
    // NaN and the infinities are rejected with a warning and the old size stays. No other limit is
    // applied here, so a caller that needs a sensible range must clamp the number first.
    void setTerminalFontSize(double value);

    qint64 terminalScrollbackLines() const { return m_terminalScrollbackLines; }
    // In the file, 10000 and 10000.0 are both accepted for this setting. A value of 10000.5 makes
    // load() refuse the whole document, not just this number.
    void setTerminalScrollbackLines(qint64 value);

    bool allowMouseReporting() const { return m_allowMouseReporting; }
    void setAllowMouseReporting(bool value);

    bool useOptionAsMetaKey() const { return m_useOptionAsMetaKey; }
    void setUseOptionAsMetaKey(bool value);

    bool showNowPlayingName() const { return m_showNowPlayingName; }
    void setShowNowPlayingName(bool value);

    QString searchShortcut() const { return m_searchShortcut; }
    // One of the three global hot keys, unlike the next and previous search shortcuts below, which
    // may share their keys with other settings.
    void setSearchShortcut(const QString& value);

    QString searchNextShortcut() const { return m_searchNextShortcut; }
    void setSearchNextShortcut(const QString& value);

    QString searchPreviousShortcut() const { return m_searchPreviousShortcut; }
    void setSearchPreviousShortcut(const QString& value);

    QString notchShadow() const { return m_notchShadow; }
    void setNotchShadow(const QString& value);

    double notchShadowOpacity() const { return m_notchShadowOpacity; }
    // Stored as given when finite; nothing here limits it to the range from 0 to 1.
    void setNotchShadowOpacity(double value);

    double notchShadowRadius() const { return m_notchShadowRadius; }
    void setNotchShadowRadius(double value);

    QString notchIcon() const { return m_notchIcon; }
    void setNotchIcon(const QString& value);

    QString notchIconColor() const { return m_notchIconColor; }
    void setNotchIconColor(const QString& value);

    double notchIconSize() const { return m_notchIconSize; }
    void setNotchIconSize(double value);

    bool enableTypingConfettiEffect() const { return m_enableTypingConfettiEffect; }
    void setEnableTypingConfettiEffect(bool value);

    bool enableLowPowerThrottle() const { return m_enableLowPowerThrottle; }
    // The file calls this setting enableCPUThrottling. Renaming the property is harmless to
    // existing files as long as that key stays.
    void setEnableLowPowerThrottle(bool value);

    QString terminalColorScheme() const { return m_terminalColorScheme; }
    void setTerminalColorScheme(const QString& value);

    bool enableAI() const { return m_enableAI; }
    // Stored under the key enableAIAnalysis, not under the property's name.
    void setEnableAI(bool value);

    qint64 analysisLineLimit() const { return m_analysisLineLimit; }
    // Stored under the key aiAnalysisLineLimit. Zero and negative numbers are accepted like any
    // other whole number.
    void setAnalysisLineLimit(qint64 value);

    QString aiAnalysisShortcut() const { return m_aiAnalysisShortcut; }
    void setAiAnalysisShortcut(const QString& value);

    bool enableAIAutoAnalysis() const { return m_enableAIAutoAnalysis; }
    void setEnableAIAutoAnalysis(bool value);

    QString assistiveTerminalShortcut() const { return m_assistiveTerminalShortcut; }
    void setAssistiveTerminalShortcut(const QString& value);

    bool llmModelDownloaded() const { return m_llmModelDownloaded; }
    // The value is written by save() but skipped by load(), so after a restart the setting is
    // false again until something calls this setter.
    void setLlmModelDownloaded(bool value);

    bool agentModelDownloaded() const { return m_agentModelDownloaded; }
    // Unlike llmModelDownloaded, this flag is taken back from the file when loading.
    void setAgentModelDownloaded(bool value);

    double notchTerminalWidth() const { return m_notchTerminalWidth; }
    void setNotchTerminalWidth(double value);

    double notchTerminalHeight() const { return m_notchTerminalHeight; }
    void setNotchTerminalHeight(double value);

    double notchAgentWidth() const { return m_notchAgentWidth; }
    void setNotchAgentWidth(double value);

    double notchAgentHeight() const { return m_notchAgentHeight; }
    void setNotchAgentHeight(double value);

    bool showAnalysisBubbles() const { return m_showAnalysisBubbles; }
    void setShowAnalysisBubbles(bool value);

    SpecialEffect specialEffect() const { return m_specialEffect; }
    // As with the music style, the file holds a text, and one that matches no case leaves the
    // current effect unchanged.
    void setSpecialEffect(SpecialEffect value);

    double specialEffectDistance() const { return m_specialEffectDistance; }
    void setSpecialEffectDistance(double value);

    // Relaxed order is enough because the flag stands alone: a reader on another thread needs its
    // value, but draws no conclusion from it about other fields.
    bool enableAppleMusicIntegration() const { return m_enableAppleMusicIntegration.load(std::memory_order_relaxed); }
    // Only the reading is meant for other threads. The signal is emitted on whichever thread calls
    // this setter, so calls belong on the main thread.
    void setEnableAppleMusicIntegration(bool value);

    bool showCommandDividers() const { return m_showCommandDividers; }
    void setShowCommandDividers(bool value);

    double commandDividerOpacity() const { return m_commandDividerOpacity; }
    void setCommandDividerOpacity(double value);

    double commandEndDividerOpacity() const { return m_commandEndDividerOpacity; }
    void setCommandEndDividerOpacity(double value);

    QString notchBackground() const { return m_notchBackground; }
    void setNotchBackground(const QString& value);

    bool enableLiquidFormMode() const { return m_enableLiquidFormMode; }
    void setEnableLiquidFormMode(bool value);

    double liquidFormSensitivity() const { return m_liquidFormSensitivity; }
    void setLiquidFormSensitivity(double value);

    QString splitHorizontalShortcut() const { return m_splitHorizontalShortcut; }
    void setSplitHorizontalShortcut(const QString& value);

    QString splitVerticalShortcut() const { return m_splitVerticalShortcut; }
    void setSplitVerticalShortcut(const QString& value);

    QString closePaneShortcut() const { return m_closePaneShortcut; }
    void setClosePaneShortcut(const QString& value);

    QString nextPaneShortcut() const { return m_nextPaneShortcut; }
    void setNextPaneShortcut(const QString& value);

    QString previousPaneShortcut() const { return m_previousPaneShortcut; }
    void setPreviousPaneShortcut(const QString& value);

    QString agentToggleShortcut() const { return m_agentToggleShortcut; }
    // Also a global hot key, so its shortcut must not clash with those of toggleShortcut and
    // searchShortcut.
    void setAgentToggleShortcut(const QString& value);

    bool agentAutopilotMode() const { return m_agentAutopilotMode; }
    void setAgentAutopilotMode(bool value);

    bool extremelyMinimalNotch() const { return m_extremelyMinimalNotch; }
    void setExtremelyMinimalNotch(bool value);

    // Whether the application starts with the desktop session; writing registers or unregisters it at once.
    bool startAtLogin() const;
    // Takes effect without save(). The property has no notifying signal, so a binding does not
    // learn of the change by itself, and a failed registration shows only in the log and in the
    // next read.
    void setStartAtLogin(bool value);

  signals:
    // The signals of the stored settings fire after the field has changed, and only if the value
    // differs. They also fire for values that load() applies, not just for changes made by the
    // user.
    void enableLiquidGlassChanged(bool enableLiquidGlass);
    // For text settings the argument refers to the field itself, not to a copy. A directly
    // connected slot that sets the same property again will see its argument change, so it should
    // copy the text first.
    void toggleShortcutChanged(const QString& toggleShortcut);
    void idleNotchMusicStyleChanged(IdleNotchMusicStyle idleNotchMusicStyle);
    void oscillatorThemeChanged(const QString& oscillatorTheme);
    void enableCurrentLineDisplayChanged(bool enableCurrentLineDisplay);
    void previousTabShortcutChanged(const QString& previousTabShortcut);
    void nextTabShortcutChanged(const QString& nextTabShortcut);
    void newTabShortcutChanged(const QString& newTabShortcut);
    void closeTabShortcutChanged(const QString& closeTabShortcut);
    void screenshotShortcutChanged(const QString& screenshotShortcut);
    void screenshotSaveLocationChanged(const QString& screenshotSaveLocation);
    void terminalFontChanged(const QString& terminalFont);
    // Never carries NaN or an infinity, since the setter turns those away before storing; the same
    // goes for the other signals with a double.
    void terminalFontSizeChanged(double terminalFontSize);
    void terminalScrollbackLinesChanged(qint64 terminalScrollbackLines);
    void allowMouseReportingChanged(bool allowMouseReporting);
    void useOptionAsMetaKeyChanged(bool useOptionAsMetaKey);
    void showNowPlayingNameChanged(bool showNowPlayingName);
    void searchShortcutChanged(const QString& searchShortcut);
    void searchNextShortcutChanged(const QString& searchNextShortcut);
    void searchPreviousShortcutChanged(const QString& searchPreviousShortcut);
    void notchShadowChanged(const QString& notchShadow);
    void notchShadowOpacityChanged(double notchShadowOpacity);
    void notchShadowRadiusChanged(double notchShadowRadius);
    void notchIconChanged(const QString& notchIcon);
    void notchIconColorChanged(const QString& notchIconColor);
    void notchIconSizeChanged(double notchIconSize);
    void enableTypingConfettiEffectChanged(bool enableTypingConfettiEffect);
    void enableLowPowerThrottleChanged(bool enableLowPowerThrottle);
    void terminalColorSchemeChanged(const QString& terminalColorScheme);
    void enableAIChanged(bool enableAI);
    void analysisLineLimitChanged(qint64 analysisLineLimit);
    void aiAnalysisShortcutChanged(const QString& aiAnalysisShortcut);
    void enableAIAutoAnalysisChanged(bool enableAIAutoAnalysis);
    void assistiveTerminalShortcutChanged(const QString& assistiveTerminalShortcut);
    // Comes only from a direct call of the setter, as load() passes this setting over.
    void llmModelDownloadedChanged(bool llmModelDownloaded);
    void agentModelDownloadedChanged(bool agentModelDownloaded);
    void notchTerminalWidthChanged(double notchTerminalWidth);
    void notchTerminalHeightChanged(double notchTerminalHeight);
    void notchAgentWidthChanged(double notchAgentWidth);
    void notchAgentHeightChanged(double notchAgentHeight);
    void showAnalysisBubblesChanged(bool showAnalysisBubbles);
    void specialEffectChanged(SpecialEffect specialEffect);
    void specialEffectDistanceChanged(double specialEffectDistance);
    // Carries the value that was assigned, not a fresh read of the atomic field.
    void enableAppleMusicIntegrationChanged(bool enableAppleMusicIntegration);
    void showCommandDividersChanged(bool showCommandDividers);
    void commandDividerOpacityChanged(double commandDividerOpacity);
    void commandEndDividerOpacityChanged(double commandEndDividerOpacity);
    void notchBackgroundChanged(const QString& notchBackground);
    void enableLiquidFormModeChanged(bool enableLiquidFormMode);
    void liquidFormSensitivityChanged(double liquidFormSensitivity);
    void splitHorizontalShortcutChanged(const QString& splitHorizontalShortcut);
    void splitVerticalShortcutChanged(const QString& splitVerticalShortcut);
    void closePaneShortcutChanged(const QString& closePaneShortcut);
    void nextPaneShortcutChanged(const QString& nextPaneShortcut);
    void previousPaneShortcutChanged(const QString& previousPaneShortcut);
    void agentToggleShortcutChanged(const QString& agentToggleShortcut);
    void agentAutopilotModeChanged(bool agentAutopilotMode);
    void extremelyMinimalNotchChanged(bool extremelyMinimalNotch);

  private:
    // Gives the complete text of the file, or nothing when a value cannot be written as JSON; the
    // two save functions then leave the earlier text and file alone. It only reads fields, so it
    // must run on the thread that changes them.
    std::optional<QString> encode() const;
    // Both helpers act on the desktop at once and report only to the log; setStartAtLogin() picks
    // between them.
    void addToLoginItems();
    void removeFromLoginItems();

    // These initialisers are the defaults, in force whenever the file lacks a key, holds null for
    // it or has its shortcut refused. Since a save writes every setting, changing a default here
    // reaches only users whose file does not hold the key yet.
    bool m_enableLiquidGlass = false;
    // The defaults of the three global hot keys must differ from one another: the check on loading
    // only refuses shortcuts that come from the file, and would not notice two clashing defaults.
    QString m_toggleShortcut = QStringLiteral("Control+Escape");
    // The enumeration types have their own encode overloads and kinds in the source file, so
    // changing this field's type means changing those too.
    IdleNotchMusicStyle m_idleNotchMusicStyle = IdleNotchMusicStyle::oscillatorAndArtwork;
    QString m_oscillatorTheme = QStringLiteral("femboy");
    bool m_enableCurrentLineDisplay = true;
    QString m_previousTabShortcut = QStringLiteral("Control+Shift+Tab");
    QString m_nextTabShortcut = QStringLiteral("Control+Tab");
    QString m_newTabShortcut = QStringLiteral("Command+T");
    QString m_closeTabShortcut = QStringLiteral("Command+W");
    QString m_screenshotShortcut = QStringLiteral("Command+Shift+S");
    QString m_screenshotSaveLocation = QStringLiteral("Clipboard");
    // One string holding a comma-separated list of families that covers several platforms and ends
    // in the generic monospace. The settings code stores it whole and never splits it.
    QString m_terminalFont =
        QStringLiteral("MesloLGL Nerd Font,Menlo,DejaVu Sans Mono,Consolas,Lucida Console,monospace");
    // Must be a double, not a float: the overload of assign that rejects non-finite numbers is
    // written for double fields.
    double m_terminalFontSize = 11.0;
    // Declared as qint64 to match the signal, the getter and the whole-number kind in the table;
    // the generated setter fails to compile if they differ.
    qint64 m_terminalScrollbackLines = 10000;
    bool m_allowMouseReporting = true;
    // Alt composes no characters on Linux (AltGr does), so it is free to act as Meta.
    bool m_useOptionAsMetaKey = true;
    bool m_showNowPlayingName = false;
    // Reserved as a global hot key through globalHotkeySettings, so a file that gives Command+F to
    // toggleShortcut alone has that change refused.
    QString m_searchShortcut = QStringLiteral("Command+F");
    QString m_searchNextShortcut = QStringLiteral("Command+G");
    QString m_searchPreviousShortcut = QStringLiteral("Command+Shift+G");
    QString m_notchShadow = QStringLiteral("none");
    double m_notchShadowOpacity = 0.4;
    double m_notchShadowRadius = 18.0;
    QString m_notchIcon = QStringLiteral("ufo");
    QString m_notchIconColor = QStringLiteral("accentColor");
    double m_notchIconSize = 18.0;
    bool m_enableTypingConfettiEffect = true;
    bool m_enableLowPowerThrottle = false;
    QString m_terminalColorScheme = QStringLiteral("default");
    // On by default from 24 GiB, counted after rounding: 23.5 GiB rounds to 24 and turns it on,
    // 23.4 rounds to 23 and leaves it off. Unknown memory counts as 0 and so leaves it off too.
    // The memory is measured each time the object is built, but a value in the file overrides the
    // result.
    bool m_enableAI = availableRAMInGB() > 23;
    // A whole number in the file as well: 150.5 would make the document unusable, while 150.0 is
    // read as 150.
    qint64 m_analysisLineLimit = 150;
    QString m_aiAnalysisShortcut = QStringLiteral("Command+Shift+A");
    bool m_enableAIAutoAnalysis = true;
    QString m_assistiveTerminalShortcut = QStringLiteral("Command+Shift+G");
    bool m_llmModelDownloaded = false; // kept for the file format; never loaded
    // Starts as true, so a file without this key leaves the flag set.
    bool m_agentModelDownloaded = true;
    double m_notchTerminalWidth = 1000.0;
    double m_notchTerminalHeight = 690.0;
    double m_notchAgentWidth = 970.0;
    double m_notchAgentHeight = 728.0;
    bool m_showAnalysisBubbles = true;
    SpecialEffect m_specialEffect = SpecialEffect::none;
    double m_specialEffectDistance = 2.0;
    // Its type differs from that of the plain bool setting, which is why assign has an overload of
    // its own that swaps the value atomically.
    std::atomic<bool> m_enableAppleMusicIntegration{true}; // also read by the music bridge off the main thread
    bool m_showCommandDividers = true;
    double m_commandDividerOpacity = 0.2;
    double m_commandEndDividerOpacity = 0.3;
    QString m_notchBackground = QStringLiteral("transparent");
    bool m_enableLiquidFormMode = false;
    double m_liquidFormSensitivity = 0.2;
    QString m_splitHorizontalShortcut = QStringLiteral("Command+D");
    QString m_splitVerticalShortcut = QStringLiteral("Command+Shift+D");
    QString m_closePaneShortcut = QStringLiteral("Command+Shift+W");
    QString m_nextPaneShortcut = QStringLiteral("Option+Tab");
    QString m_previousPaneShortcut = QStringLiteral("Option+Shift+Tab");
    // Differs from the default of toggleShortcut only by Shift. A file may still exchange the two:
    // both then come from the file, and each is compared with the other's new value, not with the
    // old one.
    QString m_agentToggleShortcut = QStringLiteral("Control+Shift+Escape");
    bool m_agentAutopilotMode = false;
    // Closes the record too: the table in the source file lists this setting last, and the table's
    // order, not the order of these fields, decides the order in the file.
    bool m_extremelyMinimalNotch = false;
};

} // namespace orvanta::settings
