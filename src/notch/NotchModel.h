#pragma once
// The one observable model behind the notch overlay: collapsed or expanded, hovered, which page, its geometry,
// toasts and the notch screenshot. The terminal tabs, the terminal analysis and the now-playing state of other
// subsystems live in the same class, each in its own block below and its own NotchModel+<Concern>.cpp.
// Main thread only. Writing a property the value it holds notifies nobody.
#include "analysis/AnalysisBubbleType.h"
#include "analysis/AnalysisResult.h"
#include "music/MusicTypes.h"
#include "notch/NotchGeometry.h"
#include "overlay/OverlayModel.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"
#include "terminal/ShellEnd.h"
#include "terminal/TerminalSearchResult.h"
#include "terminal/TerminalSession.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QUuid>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QKeyCombination;
class QKeyEvent;

namespace orvanta::settings {
class AppSettings;
}
namespace orvanta::overlay {
class PerformanceManager;
} // namespace orvanta::overlay
namespace orvanta::terminal {
class NotchTerminal;
} // namespace orvanta::terminal
namespace orvanta::music {
class MusicPlayer;
class PlayerWatcher;
struct MusicServices;
} // namespace orvanta::music
namespace orvanta::analysis {
class TerminalAIAnalyzer;
} // namespace orvanta::analysis

namespace orvanta::notch {

class LiquidFormTracker;

// What the model uses of its surroundings; every empty field takes the application's own.
struct NotchModelEnvironment {
    platform::Scheduler* scheduler = nullptr;                  // deferred steps; default: the main event loop
    platform::Workspace* workspace = nullptr;                  // frontmost application; default: Workspace::shared()
    overlay::PerformanceManager* performanceManager = nullptr; // default: PerformanceManager::shared()
    std::function<std::optional<QRectF>()> mainScreenFrame;    // default: the primary screen's geometry
    std::function<DisplayResolutionFactors()> displayFactors;  // default: computeDisplayResolutionFactors()
    std::function<int()> randomIconIndex;                      // 0…7; default: the system random generator
    music::MusicServices* music = nullptr;                     // the music player's lane, library and artwork;
                                                               // default: the shared ones
    std::function<double()> backingScaleFactor;                // pixels per point for artwork; default: the
                                                               // primary screen's, 2 without one
    analysis::TerminalAIAnalyzer* analyzer = nullptr;          // terminal analysis; default: the shared one
};

class NotchModel : public QObject, public overlay::OverlayModel {
    Q_OBJECT
    Q_PROPERTY(QUuid renderId READ renderId CONSTANT)
    Q_PROPERTY(bool isShortcutInputFocused READ isShortcutInputFocused WRITE setIsShortcutInputFocused NOTIFY
                   isShortcutInputFocusedChanged)
    Q_PROPERTY(bool isHighlighted READ isHighlighted WRITE setIsHighlighted NOTIFY isHighlightedChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setIsExpanded NOTIFY isExpandedChanged)
    Q_PROPERTY(bool isAnimating READ isAnimating WRITE setIsAnimating NOTIFY isAnimatingChanged)
    Q_PROPERTY(bool showToast READ showToast WRITE setShowToast NOTIFY showToastChanged)
    Q_PROPERTY(QString toastMessage READ toastMessage WRITE setToastMessage NOTIFY toastMessageChanged)
    Q_PROPERTY(bool isScreenshotInProgress READ isScreenshotInProgress WRITE setIsScreenshotInProgress NOTIFY
                   isScreenshotInProgressChanged)
    Q_PROPERTY(
        bool isTerminalResizing READ isTerminalResizing WRITE setIsTerminalResizing NOTIFY isTerminalResizingChanged)
    Q_PROPERTY(bool isAgentResizing READ isAgentResizing WRITE setIsAgentResizing NOTIFY isAgentResizingChanged)
    Q_PROPERTY(bool suppressAutoCollapse READ suppressAutoCollapse WRITE setSuppressAutoCollapse NOTIFY
                   suppressAutoCollapseChanged)
    Q_PROPERTY(bool suppressAutoCollapseForSecurityAgent READ suppressAutoCollapseForSecurityAgent WRITE
                   setSuppressAutoCollapseForSecurityAgent NOTIFY suppressAutoCollapseForSecurityAgentChanged)
    Q_PROPERTY(
        QString currentRandomIcon READ currentRandomIcon WRITE setCurrentRandomIcon NOTIFY currentRandomIconChanged)
    Q_PROPERTY(bool isIdleMinimal READ isIdleMinimal NOTIFY geometryChanged)
    Q_PROPERTY(double width READ width NOTIFY geometryChanged)
    Q_PROPERTY(double height READ height NOTIFY geometryChanged)
    Q_PROPERTY(double sideWidth READ sideWidth NOTIFY geometryChanged)
    Q_PROPERTY(bool showAnalysisBubbles READ showAnalysisBubbles WRITE setShowAnalysisBubbles NOTIFY
                   showAnalysisBubblesChanged)
    Q_PROPERTY(bool isShowAnalysis READ isShowAnalysis WRITE setIsShowAnalysis NOTIFY isShowAnalysisChanged)
    Q_PROPERTY(bool isShowAssistiveTerminal READ isShowAssistiveTerminal WRITE setIsShowAssistiveTerminal NOTIFY
                   isShowAssistiveTerminalChanged)
    Q_PROPERTY(bool nowPlaying READ nowPlaying WRITE setNowPlaying NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString nowPlayingName READ nowPlayingName WRITE setNowPlayingName NOTIFY nowPlayingNameChanged)
    Q_PROPERTY(
        QString nowPlayingArtist READ nowPlayingArtist WRITE setNowPlayingArtist NOTIFY nowPlayingArtistChanged)
    Q_PROPERTY(QString nowPlayingAlbum READ nowPlayingAlbum WRITE setNowPlayingAlbum NOTIFY nowPlayingAlbumChanged)
    Q_PROPERTY(QString nowPlayingDuration READ nowPlayingDuration WRITE setNowPlayingDuration NOTIFY
                   nowPlayingDurationChanged)
    Q_PROPERTY(double nowPlayingPosition READ nowPlayingPosition WRITE setNowPlayingPosition NOTIFY
                   nowPlayingPositionChanged)
    Q_PROPERTY(double nowPlayingTotalDuration READ nowPlayingTotalDuration WRITE setNowPlayingTotalDuration NOTIFY
                   nowPlayingTotalDurationChanged)
    Q_PROPERTY(bool nowPlayingIsFavorite READ nowPlayingIsFavorite WRITE setNowPlayingIsFavorite NOTIFY
                   nowPlayingIsFavoriteChanged)
    Q_PROPERTY(bool isStartingToPlay READ isStartingToPlay WRITE setIsStartingToPlay NOTIFY isStartingToPlayChanged)

  public:
    using Environment = NotchModelEnvironment;

    explicit NotchModel(overlay::NotchWindow* notchWindow = nullptr, Environment environment = {},
                        QObject* parent = nullptr);
    ~NotchModel() override;

    // ---- Core state ----
    QUuid renderId() const { return m_renderId; }
    settings::AppSettings* appSettings() const { return m_appSettings; }
    overlay::PerformanceManager* performanceManager() const { return m_performanceManager; }
    LiquidFormTracker* liquidFormTracker() const { return m_liquidFormTracker; }
    platform::Scheduler& scheduler() const { return *m_scheduler; }
    platform::Workspace* workspace() const { return m_workspace; }

    overlay::NotchWindow* notchWindow() const override { return m_notchWindow; }
    void setNotchWindow(overlay::NotchWindow* notchWindow) override;
    std::optional<QList<overlay::TouchBarButton>> touchBarButtons() const override;

    DisplayResolutionFactors displayResolutionFactors() const { return m_displayResolutionFactors; }

    bool isShortcutInputFocused() const { return m_isShortcutInputFocused; }
    void setIsShortcutInputFocused(bool value);
    bool isHighlighted() const { return m_isHighlighted; }
    void setIsHighlighted(bool value);
    bool isExpanded() const { return m_isExpanded; }
    void setIsExpanded(bool value);
    bool isAnimating() const { return m_isAnimating; }
    void setIsAnimating(bool value);
    NotchPage page() const { return m_page; }
    void setPage(NotchPage page);
    bool showToast() const { return m_showToast; }
    void setShowToast(bool value);
    QString toastMessage() const { return m_toastMessage; }
    void setToastMessage(const QString& value);
    bool isToastHidePending() const { return m_toastTask.isPending(); }
    bool isScreenshotInProgress() const { return m_isScreenshotInProgress; }
    void setIsScreenshotInProgress(bool value);
    bool isTerminalResizing() const { return m_isTerminalResizing; }
    void setIsTerminalResizing(bool value);
    bool isAgentResizing() const { return m_isAgentResizing; }
    void setIsAgentResizing(bool value);
    bool suppressAutoCollapse() const { return m_suppressAutoCollapse; }
    void setSuppressAutoCollapse(bool value);
    bool suppressAutoCollapseForSecurityAgent() const { return m_suppressAutoCollapseForSecurityAgent; }
    void setSuppressAutoCollapseForSecurityAgent(bool value);
    bool isAutoCollapsePending() const { return m_autoCollapseTask.isPending(); }
    bool isMouseOutTimerPending() const { return m_mouseOutTimer.isPending(); }
    const std::optional<platform::RunningApplication>& previouslyActiveApp() const { return m_previouslyActiveApp; }
    void setPreviouslyActiveApp(const std::optional<platform::RunningApplication>& app);
    QString currentRandomIcon() const { return m_currentRandomIcon; }
    void setCurrentRandomIcon(const QString& value);

    static constexpr double minTerminalWidth = 700;
    static constexpr double minTerminalHeight = 400;
    static constexpr double minAgentWidth = 680;
    static constexpr double minAgentHeight = 400;

    // The eight animated icons "random" picks from, in order.
    static const QStringList& randomIconList();

    // Collapsed, not highlighted, with the extremely minimal idle notch on.
    bool isIdleMinimal() const;
    // The low-power setting is on on a system where the performance manager acts.
    bool lowPowerCondition() const;

    // ---- Transitions ----
    // Opens the notch (on `page`, or the current page). A notification expansion leaves the focus where it is
    // and collapses itself after `notificationDuration` seconds.
    void expand(std::optional<NotchPage> page = std::nullopt, bool asNotification = false,
                double notificationDuration = 3.0, bool updatePreviouslyActivatedApp = false);
    void collapse(bool activatePreviousApp, bool ignoresMouseEvents);
    void focusBackToPreviouslyActiveApp();
    void onMouseOver();
    void onMouseOut();
    void selectRandomIcon();
    void updateTouchBar();
    void updateLiquidFormMode();

    // ---- Shortcuts and colours ----
    // Never while a modifier no shortcut names is down (platform::unnamedModifiers).
    bool matchesShortcut(const QKeyEvent& event, const QString& shortcut) const;
    // The pure form: the event's modifiers, its design key code (when its key has one) and its text.
    static bool matchesShortcut(Qt::KeyboardModifiers modifiers, std::optional<int> keyCode, const QString& characters,
                                const QString& shortcut);
    static std::optional<QKeyCombination> convertToViewShortcut(const QString& shortcut);
    QColor shadowColor() const;
    double shadowRadius() const;
    double shadowOpacity() const;
    QColor notchIconColor() const;

    // ---- Geometry (NotchModel+Geometry.cpp) ----
    double width() const;
    double height() const;
    double sideWidth() const;
    QSizeF highlightedPadding() const;
    double maxTerminalWidth() const;
    double maxTerminalHeight() const;
    double maxAgentWidth() const;
    double maxAgentHeight() const;
    NotchGeometryInput geometryInput() const;
    // Stores the panel size at once and saves the settings 1 s after the last call.
    void updateTerminalSize(double width, double height);
    void updateAgentSize(double width, double height);
    bool isTerminalSizeSavePending() const { return m_saveSizeTask.isPending(); }
    bool isAgentSizeSavePending() const { return m_saveAgentSizeTask.isPending(); }
    // The terminal panel as shown: the stored size (the user's choice), held within the screen's maxima as they
    // were at the last screen change. Nothing is held before the first one.
    QSizeF terminalPanelSize() const;
    // Run on every screen change: recompute the display factors, then clamp both panels to the screen.
    void updateDisplayResolutionFactors();
    void clampTerminalSizeToScreen();
    void clampAgentSizeToScreen();

    // ---- Toasts and screenshots (NotchModel+Toasts.cpp) ----
    void showToastNotification(const QString& message, double duration);
    void hideToast();
    void takeScreenshot();
    // Crops a capture to its pixels whose alpha is not 0; a capture with none (or no data) comes back whole.
    // The result keeps the capture's device pixel ratio.
    static QImage cropTransparentAreas(const QImage& capture, const QSizeF& originalSize);
    // Desktop file name for a screenshot taken at `time`.
    static QString screenshotFileName(const QDateTime& time);

    // ---- Terminal tabs and panes (NotchModel+Terminal.cpp) ----
    // The tabs in tab-bar order. There is always at least one once the model is set up.
    const QList<terminal::TerminalSessionPtr>& terminalSessions() const { return m_terminalSessions; }
    // A new order of the same tabs (the tab bar's drag); the selection keeps its index.
    void setTerminalSessions(const QList<terminal::TerminalSessionPtr>& sessions);
    int selectedSessionIndex() const { return m_selectedSessionIndex; }
    void setSelectedSessionIndex(int index);
    // The terminal widget of every open pane, by pane id. The model owns the widgets; a view that shows one
    // takes it back out of its layout (setParent(nullptr)) before the view goes.
    const QHash<QUuid, terminal::NotchTerminal*>& terminals() const { return m_terminals.widgets; }
    // One-shot request to rename the selected tab; its tab button answers and sets it back to false.
    bool isRenamingCurrentTab() const { return m_isRenamingCurrentTab; }
    void setIsRenamingCurrentTab(bool value);
    // Number in the last default tab title ("Terminal 3"); never goes down.
    int labelNumberI() const { return m_labelNumberI; }
    // The one automatic replacement of the last tab has been made (see handleTerminalProcessTerminated).
    bool lastTerminalInitFailed() const { return m_lastTerminalInitFailed; }

    terminal::TerminalSessionPtr currentTerminalSession() const;
    // The widget of the selected tab's focused pane.
    terminal::NotchTerminal* currentTerminal() const;
    std::optional<QString> currentCwd() const;
    bool hasCurrentLine() const { return currentSessionLine().has_value(); }
    bool hasCurrentCommand() const { return currentSessionCommand().has_value(); }
    // The tabs' names in tab-bar order.
    QStringList terminalSessionNames() const;
    // The selected tab's current line when present and not empty, and its running command likewise.
    std::optional<QString> currentSessionLine() const;
    std::optional<QString> currentSessionCommand() const;

    // Tabs: a new one "Terminal <n>" is selected; closing the last one is refused; an empty name gives
    // "Terminal <position>".
    void addNewSession();
    void closeSession(int index);
    void renameSession(int index, const QString& name);
    void nextTab();
    void previousTab();
    // Panes of the selected tab: a split puts a new pane right of (horizontal) or below (vertical) the focused
    // one and focuses it; closing needs two panes at least.
    void splitPane(terminal::SplitAxis axis);
    void closePane(const QUuid& paneId, const terminal::TerminalSessionPtr& session);
    void closeFocusedPane();
    void focusNextPane();
    void focusPreviousPane();
    // Gives the keyboard back to the focused pane's widget 0.1 s from now.
    void focusTerminal();
    // A pane's shell ended by itself: closes the pane, or its tab; the only tab is replaced once.
    void handleTerminalProcessTerminated(const QUuid& paneId);
    // Moves the tab at `from` to position `to` (its index after the move); the selected tab stays selected.
    // The list and the selection change together: observers are told once both are written. Out-of-range or
    // equal positions change nothing.
    void moveSession(int from, int to);

    // The widget of a pane with its shell started, configured from the settings. The caller adds it to
    // terminals().
    terminal::NotchTerminal* createTerminal(const terminal::TerminalPanePtr& pane);
    // Applies font, mouse reporting, Option as Meta and the colour scheme to every widget again.
    void refreshTerminalFonts();
    // Applies the command-divider settings to every terminal widget (start-up runs it once).
    void refreshCommandDividerSettings();

    // What the model needs of the assistant: the pane it is attached to, attaching it to a pane and ending
    // that attachment. The assistant reports a change of its pane through notifyAssistantAttachmentChanged().
    struct AssistantAttachment {
        std::function<std::optional<QUuid>()> attachedTerminalPaneId;
        std::function<void()> detachTerminal;
        std::function<void(const QUuid& paneId)> attachTerminal;
    };
    void setAssistantAttachment(AssistantAttachment attachment);
    void notifyAssistantAttachmentChanged() { emit assistantAttachmentChanged(); }
    // The pane the assistant is attached to, and the tab that holds it (nothing when none or no tab holds it).
    std::optional<QUuid> assistantAttachedPaneId() const;
    std::optional<QUuid> assistantAttachedSessionId() const;
    // Ends the assistant's attachment (nothing when none is installed or attached).
    void detachAssistantFromTerminal();

    // ---- Buffer search (NotchModel+TerminalSearch.cpp) ----
    // The find bar is shown; its text; the matches of the last search in buffer order; the highlighted one
    // (0 while there are none); whether the bar's field has (or is to take) the keyboard.
    bool isTerminalSearching() const { return m_isTerminalSearching; }
    void setIsTerminalSearching(bool value);
    QString terminalSearchText() const { return m_terminalSearchText; }
    void setTerminalSearchText(const QString& value);
    const QList<terminal::TerminalSearchResult>& terminalSearchResults() const { return m_terminalSearchResults; }
    void setTerminalSearchResults(const QList<terminal::TerminalSearchResult>& value);
    int terminalCurrentSearchIndex() const { return m_terminalCurrentSearchIndex; }
    void setTerminalCurrentSearchIndex(int value);
    bool isTerminalSearchTextFieldFocused() const { return m_isTerminalSearchTextFieldFocused; }
    void setIsTerminalSearchTextFieldFocused(bool value);
    // Opens the find bar and asks for focus in its field; text and matches stay.
    void showTerminalSearch();
    // Closes the find bar, forgets text and matches, removes the highlight.
    void hideTerminalSearch();
    // Searches the current terminal for the search text and highlights the first match.
    void performTerminalSearch();
    // The next and previous match, wrapping around; they point into the terminal that was searched.
    void terminalSearchNext();
    void terminalSearchPrevious();

    // ---- Current line and terminal commands (NotchModel+CurrentLine.cpp, NotchModel+TerminalCommands.cpp) ----
    static constexpr int lineUpdateThreshold = 3;
    static constexpr double lineUpdateTimeWindow = 2.0;
    static constexpr double currentLineInterval = 0.5;
    // (Re)starts the twice-a-second sampling of the selected tab's panes while enableCurrentLineDisplay is on.
    void startCurrentLineMonitoring();
    // Stops it and clears the line of every pane of every tab.
    void stopCurrentLineMonitoring();
    bool isCurrentLineMonitoring() const { return m_currentLineTask.isPending(); }
    // One sampling pass over the selected tab.
    void updateCurrentLine();
    // The focused pane's widget of the selected tab: copy, paste, select all and reset it.
    void copyFromTerminal();
    void pasteToTerminal();
    void selectAllInTerminal();
    void clearTerminal();
    // Puts `text` on the shell's input line (replacing what was typed there) without running it.
    void typeOnTerminal(const QString& text);
    // Replaces the input line by `text` and runs it, 0.05 s later.
    void runInTerminal(const QString& text);

    // ---- Terminal analysis (NotchModel+Analysis.cpp) ----
    // The last analysis result (nothing before the first; every write notifies) and whether an analysis runs.
    const std::optional<analysis::AnalysisResult>& analysisResult() const { return m_analysisResult; }
    void setAnalysisResult(const std::optional<analysis::AnalysisResult>& result);
    // The pane whose output the result was read from; none for a result set from elsewhere.
    std::optional<QUuid> analysisPaneId() const { return m_analysisPaneId; }
    bool isAnalyzing() const { return m_isAnalyzing; }
    void setIsAnalyzing(bool value);
    // The bubble under the notch is to show (the notch draws it while the setting allows), the kind of the
    // finding it announces, and whether the pointer rests on it.
    bool showAnalysisBubbles() const { return m_showAnalysisBubbles; }
    void setShowAnalysisBubbles(bool value);
    analysis::AnalysisBubbleType analysisBubbleType() const { return m_analysisBubbleType; }
    void setAnalysisBubbleType(analysis::AnalysisBubbleType value);
    bool isAnalysisBubbleHovered() const { return m_isAnalysisBubbleHovered; }
    void setIsAnalysisBubbleHovered(bool value);
    // The analysis panel and the assistive terminal (the assistant's chat) over the terminal page.
    bool isShowAnalysis() const { return m_isShowAnalysis; }
    void setIsShowAnalysis(bool value);
    bool isShowAssistiveTerminal() const { return m_isShowAssistiveTerminal; }
    void setIsShowAssistiveTerminal(bool value);

    // Closes the analysis panel, and opens it (closing the assistive terminal; only while the assistant is
    // enabled, and then the bubble goes); toggles it.
    void hideAnalysisPopover();
    void showAnalysisPopover();
    void toggleAnalysisPopover();
    // Closes the analysis panel, attaches the assistant to the selected tab's focused pane and opens the
    // assistant's chat over the terminal.
    void showAssistiveTerminal();
    // Closes the assistive terminal and gives the keyboard back to the current terminal 0.15 s and again
    // 0.35 s later.
    void hideAssistiveTerminal();
    void toggleAssistiveTerminal();
    // An analysis of the current terminal by hand: the output of its last command, or the last lines of its
    // buffer (the line-limit setting). Shows no bubble; the caller opens the panel where it wants one.
    void analyzeTerminalOutputWithAI();
    // Forgets the finding and closes bubble and panel; an analysis under way still publishes.
    void clearAIAnalysis();
    // Hides the bubble 15 s from now unless the pointer rests on it then (restarting the wait); the bubble
    // row stops the wait while the pointer is on it and grants a full 15 s when it leaves.
    void startAnalysisBubbleDismissTimer();
    void pauseAIBubbleDismissTimer();
    void resumeAIBubbleDismissTimer();
    bool isAnalysisBubbleDismissPending() const { return m_analysisBubbleDismissTask.isPending(); }
    // The bubble row left the screen: the pointer is no longer on it and its dismissal is dropped.
    void analysisBubblesDisappeared();

    // ---- Now playing (NotchModel+NowPlaying.cpp) ----
    // What the player plays and what the music page works on. Placeholders: "No Music", "No Artist", "No Album",
    // "0:00".
    bool nowPlaying() const { return m_nowPlaying; }
    void setNowPlaying(bool value);
    QString nowPlayingName() const { return m_nowPlayingName; }
    void setNowPlayingName(const QString& value);
    QString nowPlayingArtist() const { return m_nowPlayingArtist; }
    void setNowPlayingArtist(const QString& value);
    QString nowPlayingAlbum() const { return m_nowPlayingAlbum; }
    void setNowPlayingAlbum(const QString& value);
    QString nowPlayingDuration() const { return m_nowPlayingDuration; }
    void setNowPlayingDuration(const QString& value);
    double nowPlayingPosition() const { return m_nowPlayingPosition; }
    void setNowPlayingPosition(double value);
    double nowPlayingTotalDuration() const { return m_nowPlayingTotalDuration; }
    void setNowPlayingTotalDuration(double value);
    // Null when there is none. Equal only to the same picture.
    QImage nowPlayingArtwork() const { return m_nowPlayingArtwork; }
    void setNowPlayingArtwork(const QImage& value);
    music::RepeatMode repeatMode() const { return m_repeatMode; }
    void setRepeatMode(music::RepeatMode value);
    bool nowPlayingIsFavorite() const { return m_nowPlayingIsFavorite; }
    void setNowPlayingIsFavorite(bool value);
    bool isStartingToPlay() const { return m_isStartingToPlay; }
    void setIsStartingToPlay(bool value);
    const std::optional<QList<music::Playlist>>& playlists() const { return m_playlists; }
    // Lists compare by name and cover, so a cover filled in notifies.
    void setPlaylists(const std::optional<QList<music::Playlist>>& value);
    // Puts `artwork` on the playlist at `index` when that is still the one named `name`, in place, and tells only
    // playlistArtworkChanged: the list is neither copied nor compared. False when it is not there.
    bool setPlaylistArtwork(qsizetype index, const QString& name, const QImage& artwork);
    const std::optional<QList<music::Song>>& songs() const { return m_songs; }
    void setSongs(const std::optional<QList<music::Song>>& value);
    // Compared by name: the same playlist with its cover notifies nobody.
    const std::optional<music::Playlist>& currentPlaylist() const { return m_currentPlaylist; }
    void setCurrentPlaylist(const std::optional<music::Playlist>& value);
    music::SortBy songsSortBy() const { return m_songsSortBy; }
    void setSongsSortBy(music::SortBy value);
    // The running song load; every restart supersedes the one before.
    quint64 songLoadTask() const { return m_songLoadTask; }

    // The position is on screen while a song plays: expanded on the music page or its notification.
    bool needsUpdateNowPlayingPosition() const;
    music::OscillatorStyle oscillatorStyle() const;
    // For jobs off the main thread: the repeat mode and the favourite mark as they are when the job runs.
    std::function<music::RepeatMode()> repeatModeReader() const;
    std::function<bool()> favoriteReader() const;

    music::MusicServices& musicServices() const { return *m_music; }
    const music::MusicPlayer& musicPlayer() const { return *m_musicPlayer; }
    double backingScaleFactor() const;

    // Starts watching the player (with Music integration on), replacing an earlier watcher.
    void setupMusicNotificationObservers();
    // Stops watching and drops the pending refresh and position read.
    void removeMusicNotificationObservers();
    bool isObservingMusic() const { return m_playerWatcher != nullptr; }
    // A player-info record: refreshed 0.1 s after the last of a burst.
    void handleMusicNotification(const QVariantMap& userInfo);
    // The refresh: from a record, or read from the player without one (or with an empty one).
    void updateNowPlaying(const std::optional<QVariantMap>& notification = std::nullopt);
    // Starts the position poll when the position is needed and it is not running, else stops it.
    void handleNowPlayingPositionConditions();
    // One step of the poll: one read at a time, then one timer (1 s; 15 s while the breaker refuses).
    void updateNowPlayingPosition();
    bool isPositionReadInFlight() const { return m_positionReadInFlight; }
    bool isPositionPollPending() const { return m_updateNowPlayingPositionTask.isPending(); }
    bool isNowPlayingUpdatePending() const { return m_nowPlayingUpdateTask.isPending(); }
    // Loads `songs` for the current playlist in the current order; a result for another playlist, or one whose
    // load was superseded, is dropped.
    void loadCurrentPlaylistSongs();
    // Supersedes the running song load and starts a new one.
    void restartSongLoadTask();

  signals:
    void notchWindowChanged();
    void displayResolutionFactorsChanged();
    void isShortcutInputFocusedChanged(bool value);
    void isHighlightedChanged(bool value);
    void isExpandedChanged(bool value);
    void isAnimatingChanged(bool value);
    void pageChanged(orvanta::notch::NotchPage page);
    void showToastChanged(bool value);
    void toastMessageChanged(const QString& value);
    void isScreenshotInProgressChanged(bool value);
    void isTerminalResizingChanged(bool value);
    void isAgentResizingChanged(bool value);
    void suppressAutoCollapseChanged(bool value);
    void suppressAutoCollapseForSecurityAgentChanged(bool value);
    void previouslyActiveAppChanged();
    void currentRandomIconChanged(const QString& value);
    // Any input of the geometry changed (state, page, factors, the settings it reads, terminal or music state).
    void geometryChanged();
    void terminalPanelSizeChanged();
    void terminalSessionsChanged();
    void selectedSessionIndexChanged(int index);
    void terminalsChanged();
    void isRenamingCurrentTabChanged(bool value);
    void labelNumberIChanged(int value);
    void lastTerminalInitFailedChanged(bool value);
    // The selected tab's focused pane, its running command or its current line may have changed.
    void currentSessionStateChanged();
    // A pane's command finished, or the user clicked an exit-status badge: what the terminal analysis acts on.
    void terminalCommandFinished(const QUuid& paneId, const QString& output, const std::optional<QString>& command,
                                 int exitCode);
    void terminalStatusBadgeClicked(const QUuid& paneId, int exitCode, int bufferRow);
    void assistantAttachmentChanged();
    void isTerminalSearchingChanged(bool value);
    void terminalSearchTextChanged(const QString& value);
    void terminalSearchResultsChanged();
    void terminalCurrentSearchIndexChanged(int value);
    void isTerminalSearchTextFieldFocusedChanged(bool value);
    void analysisResultChanged();
    void isAnalyzingChanged(bool value);
    void showAnalysisBubblesChanged(bool value);
    void analysisBubbleTypeChanged(orvanta::analysis::AnalysisBubbleType value);
    void isAnalysisBubbleHoveredChanged(bool value);
    void isShowAnalysisChanged(bool value);
    void isShowAssistiveTerminalChanged(bool value);
    void nowPlayingChanged(bool value);
    void nowPlayingNameChanged(const QString& value);
    void nowPlayingArtistChanged(const QString& value);
    void nowPlayingAlbumChanged(const QString& value);
    void nowPlayingDurationChanged(const QString& value);
    void nowPlayingPositionChanged(double value);
    void nowPlayingTotalDurationChanged(double value);
    void nowPlayingArtworkChanged();
    void repeatModeChanged(orvanta::music::RepeatMode value);
    void nowPlayingIsFavoriteChanged(bool value);
    void isStartingToPlayChanged(bool value);
    void playlistsChanged();
    void playlistArtworkChanged(qsizetype index);
    void songsChanged();
    void currentPlaylistChanged();
    void songsSortByChanged(orvanta::music::SortBy value);

  private:
    void setDisplayResolutionFactors(DisplayResolutionFactors factors);
    void connectGeometryInputs();
    // The first tab with its pane, widget and shell, and the current-line monitoring (the terminal core).
    void createFirstTerminalSession();
    void removePaneFromTree(const QUuid& paneId, const terminal::TerminalSessionPtr& session);
    // How long a closed pane's shell has to end after its hang-up before it is killed.
    static constexpr int shellHangUpGraceMs = 2000;
    void terminateShell(terminal::NotchTerminal* widget, const QString& sessionName, const QString& paneName,
                        bool logged);
    // The panes end with the application as when they are closed; it waits for their shells, and for those
    // of panes closed just before, at most this much longer than the grace.
    static constexpr int shellKillWaitMs = 2000;
    void endShellsBeforeQuit();
    void retireWidget(terminal::NotchTerminal* widget, const QString& sessionName, const QString& paneName,
                      bool logged);
    void focusWidgetLater(const QUuid& paneId);
    void watchCurrentSession();
    // Search: the highlight of the result at `index` in `terminal`; the scan of one terminal's buffer; the
    // search following the selected tab and its focused pane; rows brought back in step with dropped lines.
    void terminalHighlightSearchResult(int index, terminal::NotchTerminal* terminal);
    static QList<terminal::TerminalSearchResult> searchInTerminalBuffer(const QString& searchText,
                                                                        terminal::NotchTerminal* terminal);
    void followSearchTarget();
    void moveToSearchResult(int step);
    void setSearchedTerminal(terminal::NotchTerminal* terminal);
    void refreshSearchRows(terminal::NotchTerminal* terminal);
    // The searched terminal blanked its screen (Clear, full reset): the matches on its screen rows go.
    void dropClearedSearchRows(terminal::NotchTerminal* terminal);
    // Keeps the results `keep` accepts (it may move their rows), the current one in its place among them.
    void keepSearchResults(terminal::NotchTerminal* terminal,
                           const std::function<bool(terminal::TerminalSearchResult&)>& keep);
    // Current line: one pass and the next one 0.5 s later; the rule for one pane; the current time on the
    // model's clock.
    void runCurrentLinePass();
    void updateCurrentLineForPane(const terminal::TerminalPanePtr& pane, terminal::NotchTerminal* terminal);
    QDateTime currentLineNow() const;
    // The focused pane's widget of the selected tab, or nothing.
    terminal::NotchTerminal* focusedWidget() const;
    // The mouse-reporting gate and the link rule of a widget.
    void connectTerminalMouse(terminal::NotchTerminal* widget, const QUuid& paneId);
    bool isAssistantWorking() const;
    // Terminal analysis: the command-finished and badge hooks, the automatic path and its filter, the
    // buffer's last lines, and the start and cancel of the one analysis task.
    void connectTerminalAnalysis();
    void performAutoAnalysis(const QString& output, const std::optional<QString>& command, int exitCode,
                             const QUuid& paneId);
    void analyzeNewBufferContent(const QString& output, const std::optional<QString>& command, const QUuid& paneId);
    void publishAnalysisResult(const std::optional<analysis::AnalysisResult>& result,
                               const std::optional<QUuid>& paneId);
    static QString getBufferContentForAnalysis(terminal::NotchTerminal* terminal, qint64 maxLines);
    void handleStatusBadgeClick();
    quint64 startAnalyzerTask();
    bool cancelAnalyzerTask();
    int analysisLineLimit() const;
    bool isModelDownloading() const;
    std::optional<QRectF> mainScreenFrame() const;
    QWidget* screenshotContentView() const;
    void finishScreenshot(const QString& location, bool copied, bool saved);

    template <typename T, typename Signal> void assign(T& member, const T& value, Signal signal) {
        if (member == value)
            return;
        member = value;
        emit(this->*signal)(value);
    }

    Environment m_environment;
    platform::Scheduler* m_scheduler;
    platform::Workspace* m_workspace;

    // Core, in declaration order.
    QUuid m_renderId;
    settings::AppSettings* m_appSettings;
    overlay::PerformanceManager* m_performanceManager;
    LiquidFormTracker* m_liquidFormTracker;
    overlay::NotchWindow* m_notchWindow = nullptr;
    DisplayResolutionFactors m_displayResolutionFactors;
    QMetaObject::Connection m_screenChangeObserver;
    bool m_isShortcutInputFocused = false;
    bool m_isHighlighted = false;
    bool m_isExpanded = false;
    bool m_isAnimating = false;
    NotchPage m_page = NotchPage::terminal;
    bool m_showToast = false;
    QString m_toastMessage;
    platform::ScheduledTask m_toastTask;
    bool m_isScreenshotInProgress = false;
    bool m_isTerminalResizing = false;
    bool m_isAgentResizing = false;
    bool m_suppressAutoCollapse = false;
    bool m_suppressAutoCollapseForSecurityAgent = false;
    platform::ScheduledTask m_autoCollapseTask;
    platform::ScheduledTask m_saveSizeTask;
    std::optional<QSizeF> m_terminalSizeBound; // the screen's maxima at the last screen change
    platform::ScheduledTask m_saveAgentSizeTask;
    std::optional<platform::RunningApplication> m_previouslyActiveApp;
    QString m_currentRandomIcon = QStringLiteral("apple.terminal");
    platform::ScheduledTask m_mouseOutTimer;
    // The other deferred steps; each newer request replaces the pending one.
    platform::ScheduledTask m_animationEndTask;
    platform::ScheduledTask m_randomIconTask;
    platform::ScheduledTask m_focusBackTask;
    platform::ScheduledTask m_screenshotCompletionTask;

    // Terminal tabs and panes.
    struct TerminalWidgets {
        QHash<QUuid, terminal::NotchTerminal*> widgets;
        // A widget deleted elsewhere (with a view that still held it) leaves the map.
        QHash<QUuid, QMetaObject::Connection> watches;
        ~TerminalWidgets(); // deletes the widgets left when the model goes
    };
    void addTerminalWidget(const QUuid& paneId, terminal::NotchTerminal* widget);
    terminal::NotchTerminal* takeTerminalWidget(const QUuid& paneId);
    QList<terminal::TerminalSessionPtr> m_terminalSessions;
    int m_selectedSessionIndex = 0;
    TerminalWidgets m_terminals;
    terminal::EndingShells m_endingShells;
    bool m_isRenamingCurrentTab = false;
    int m_labelNumberI = 1;
    bool m_lastTerminalInitFailed = false;
    AssistantAttachment m_assistantAttachment;
    std::vector<QMetaObject::Connection> m_currentSessionConnections;

    // Buffer search, and what the results belong to: the searched widget (held weakly), the tab it was in,
    // and the lines its scrollback had dropped when the rows were taken.
    bool m_isTerminalSearching = false;
    QString m_terminalSearchText;
    QList<terminal::TerminalSearchResult> m_terminalSearchResults;
    int m_terminalCurrentSearchIndex = 0;
    bool m_isTerminalSearchTextFieldFocused = false;
    QPointer<terminal::NotchTerminal> m_searchedTerminal;
    QMetaObject::Connection m_searchResetWatch;
    QUuid m_searchTabId;
    qint64 m_searchDroppedLines = 0;

    // Current line: the pending pass (at most one), and the wall-clock time at the scheduler's zero.
    platform::ScheduledTask m_currentLineTask;
    platform::ScheduledTask m_currentLineClearTask;
    QDateTime m_clockEpoch;

    // Terminal analysis. The running analysis is known by its generation: a newer start or a cancel moves it on,
    // and a task whose generation has passed publishes nothing.
    analysis::TerminalAIAnalyzer* m_analyzer;
    std::optional<analysis::AnalysisResult> m_analysisResult;
    std::optional<QUuid> m_analysisPaneId;
    bool m_isAnalyzing = false;
    quint64 m_analyzerGeneration = 0;
    bool m_hasAnalyzerTask = false;
    bool m_showAnalysisBubbles = false;
    bool m_isShowAnalysis = false;
    analysis::AnalysisBubbleType m_analysisBubbleType = analysis::AnalysisBubbleType::suggestion;
    QString m_lastErrorSummary;
    platform::ScheduledTask m_analysisBubbleDismissTask;
    bool m_isAnalysisBubbleHovered = false;
    bool m_isShowAssistiveTerminal = false;

    // Now playing.
    void resetNowPlayingToPlaceholders();
    void applyNowPlaying(const music::MusicTrack& track, bool playing);
    void setupNowPlaying();
    music::MusicServices* m_music = nullptr;
    std::unique_ptr<music::MusicPlayer> m_musicPlayer;
    std::unique_ptr<music::PlayerWatcher> m_playerWatcher; // the observer of the player's notifications
    platform::ScheduledTask m_nowPlayingUpdateTask;
    platform::ScheduledTask m_updateNowPlayingPositionTask;
    bool m_positionReadInFlight = false;
    bool m_nowPlaying = false;
    QString m_nowPlayingName;
    QString m_nowPlayingArtist;
    QString m_nowPlayingAlbum;
    QString m_nowPlayingDuration = QStringLiteral("0:00");
    double m_nowPlayingPosition = 0;
    double m_nowPlayingTotalDuration = 0;
    QImage m_nowPlayingArtwork;
    music::RepeatMode m_repeatMode = music::RepeatMode::off;
    bool m_nowPlayingIsFavorite = false;
    bool m_isStartingToPlay = false;
    std::optional<QList<music::Playlist>> m_playlists;
    std::optional<QList<music::Song>> m_songs;
    std::optional<music::Playlist> m_currentPlaylist;
    music::SortBy m_songsSortBy = music::SortBy::playlist;
    quint64 m_songLoadTask = 0;
    std::shared_ptr<std::atomic<int>> m_repeatModeCell = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> m_favoriteCell = std::make_shared<std::atomic<bool>>(false);
};

// The one model of the application, created on first use (which loads the settings) and kept for the run.
NotchModel& notchModel();
// Whether `model` is that one (without creating it).
bool isGlobalNotchModel(const NotchModel* model);
// Whether the application was started in the design-preview environment (XCODE_RUNNING_FOR_PREVIEWS="1").
bool isXcodePreview();

} // namespace orvanta::notch
