/*
 * Drives the notch between collapsed, highlighted and expanded, and answers questions about
 * shortcuts and colours from the settings. Pointer events and callers enter through onMouseOver(),
 * onMouseOut(), expand() and collapse(), which write state through the setters; a setter emits its
 * signal only on a real change, and the signals that affect size are funnelled into
 * geometryChanged. Delayed steps sit in one scheduled task per purpose, so a later transition can
 * cancel or replace what an earlier one left pending. Within a transition the order matters: the
 * previous application is noted before the window takes the keyboard, and the state is written
 * before the animating flag.
 */
#include "notch/NotchModel.h"

#include "analysis/TerminalAIAnalyzer.h"
#include "music/MusicPlayer.h"
#include "music/PlayerWatcher.h"
#include "notch/Animation.h"
#include "notch/LiquidFormTracker.h"
#include "notch/NotchTouchBar.h"
#include "notch/NotchViewRegistry.h"
#include "overlay/GlobalHotkey.h"
#include "overlay/NotchWindow.h"
#include "overlay/PerformanceManager.h"
#include "platform/KeyCodes.h"
#include "platform/ModifierMasks.h"
#include "platform/ScreenChanges.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"

#include <QKeyCombination>
#include <QKeyEvent>
#include <QRandomGenerator>

namespace orvanta::notch {

using PerformanceLevel = overlay::PerformanceManager::PerformanceLevel;

// Members initialise in the order the header declares them, so m_environment is filled first and
// the later initialisers read their overrides from it, not from the moved-from parameter.
NotchModel::NotchModel(overlay::NotchWindow* notchWindow, Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)),
      m_scheduler(m_environment.scheduler ? m_environment.scheduler : &platform::Scheduler::main()),
      m_workspace(m_environment.workspace ? m_environment.workspace : platform::Workspace::shared()),
      m_renderId(QUuid::createUuid()), m_appSettings(new settings::AppSettings(this)),
      m_performanceManager(m_environment.performanceManager ? m_environment.performanceManager
                                                            : &overlay::PerformanceManager::shared()),
      m_liquidFormTracker(new LiquidFormTracker(this)),
      m_analyzer(m_environment.analyzer ? m_environment.analyzer : &analysis::TerminalAIAnalyzer::shared()) {
    // Binds these deferred steps to the chosen scheduler before anything can schedule them, so a
    // scheduler passed in the environment controls their timing.
    for (platform::ScheduledTask* task : {&m_toastTask, &m_autoCollapseTask, &m_saveSizeTask, &m_saveAgentSizeTask,
                                          &m_mouseOutTimer, &m_animationEndTask, &m_randomIconTask, &m_focusBackTask,
                                          &m_screenshotCompletionTask, &m_analysisBubbleDismissTask})
        task->setScheduler(m_scheduler);
    setupNowPlaying();

    // Written straight to the members: these are starting values, not changes, so no signal goes
    // out. The factors of 1 are what a design preview keeps.
    m_notchWindow = notchWindow;
    m_displayResolutionFactors = {1, 1};
    connectGeometryInputs();
    connectTerminalAnalysis();
    // A preview stops here: it gets the signal wiring but no screen observer, no first terminal
    // tab and no liquid-form tracking.
    if (isXcodePreview())
        return;
    m_displayResolutionFactors =
        m_environment.displayFactors ? m_environment.displayFactors() : computeDisplayResolutionFactors();
    auto* screenChanges = new platform::ScreenChanges(this);
    m_screenChangeObserver = connect(screenChanges, &platform::ScreenChanges::screenParametersChanged, this,
                                     &NotchModel::updateDisplayResolutionFactors);
    createFirstTerminalSession();
    if (m_appSettings->enableLiquidFormMode())
        m_liquidFormTracker->startTracking();
}

NotchModel::~NotchModel() {
    // The screen observer is a child object, deleted only in the QObject destructor, after this
    // class's members are gone. Cutting the connection first keeps a late screen change from
    // reaching a half-destroyed model. In a preview the connection is empty and this does nothing.
    disconnect(m_screenChangeObserver);
}

// width, height, sideWidth and isIdleMinimal have no change signals of their own; they all notify
// through geometryChanged. Whatever new input their calculation reads has to be connected here
// too, or bindings keep the old value.
void NotchModel::connectGeometryInputs() {
    auto changed = [this] { emit geometryChanged(); };
    // These three can share a loop because their signals have the same type, taking one bool; an
    // initializer list cannot mix signatures.
    for (auto signal :
         {&NotchModel::isHighlightedChanged, &NotchModel::isExpandedChanged, &NotchModel::nowPlayingChanged})
        connect(this, signal, this, changed);
    connect(this, &NotchModel::pageChanged, this, changed);
    connect(this, &NotchModel::displayResolutionFactorsChanged, this, changed);
    connect(this, &NotchModel::terminalSessionsChanged, this, changed);
    connect(this, &NotchModel::selectedSessionIndexChanged, this, changed);
    const settings::AppSettings* s = m_appSettings;
    // Terminal size settings go through terminalPanelSizeChanged, which is itself connected to
    // geometryChanged below. Connecting them to geometryChanged directly as well would notify
    // twice for one change.
    connect(s, &settings::AppSettings::notchTerminalWidthChanged, this, &NotchModel::terminalPanelSizeChanged);
    connect(s, &settings::AppSettings::notchTerminalHeightChanged, this, &NotchModel::terminalPanelSizeChanged);
    connect(this, &NotchModel::terminalPanelSizeChanged, this, changed);
    connect(s, &settings::AppSettings::notchAgentWidthChanged, this, changed);
    connect(s, &settings::AppSettings::notchAgentHeightChanged, this, changed);
    connect(s, &settings::AppSettings::enableCurrentLineDisplayChanged, this, changed);
    connect(s, &settings::AppSettings::extremelyMinimalNotchChanged, this, changed);
    connect(s, &settings::AppSettings::showNowPlayingNameChanged, this, changed);
    connect(s, &settings::AppSettings::idleNotchMusicStyleChanged, this, changed);
    connect(s, &settings::AppSettings::notchIconSizeChanged, this, changed);
    connect(&AssistantActivitySource::shared(), &AssistantActivitySource::activityChanged, this, changed);
}

// ---- Core state ----

void NotchModel::setNotchWindow(overlay::NotchWindow* notchWindow) {
    // Written out because assign() passes the new value to its signal and this signal carries
    // none; the same holds for the display factors and the previous application.
    if (m_notchWindow == notchWindow)
        return;
    m_notchWindow = notchWindow;
    emit notchWindowChanged();
}

void NotchModel::setDisplayResolutionFactors(DisplayResolutionFactors factors) {
    if (m_displayResolutionFactors == factors)
        return;
    m_displayResolutionFactors = factors;
    emit displayResolutionFactorsChanged();
}

void NotchModel::setIsShortcutInputFocused(bool value) {
    // assign() stores the value before it emits, so a slot that reads the property back sees the
    // new value. The setters below rely on the same order.
    assign(m_isShortcutInputFocused, value, &NotchModel::isShortcutInputFocusedChanged);
}
void NotchModel::setIsHighlighted(bool value) {
    assign(m_isHighlighted, value, &NotchModel::isHighlightedChanged);
}
void NotchModel::setIsExpanded(bool value) {
    assign(m_isExpanded, value, &NotchModel::isExpandedChanged);
}
void NotchModel::setIsAnimating(bool value) {
    assign(m_isAnimating, value, &NotchModel::isAnimatingChanged);
}
void NotchModel::setPage(NotchPage page) {
    assign(m_page, page, &NotchModel::pageChanged);
}
void NotchModel::setShowToast(bool value) {
    assign(m_showToast, value, &NotchModel::showToastChanged);
}
void NotchModel::setToastMessage(const QString& value) {
    assign(m_toastMessage, value, &NotchModel::toastMessageChanged);
}
void NotchModel::setIsScreenshotInProgress(bool value) {
    assign(m_isScreenshotInProgress, value, &NotchModel::isScreenshotInProgressChanged);
}
void NotchModel::setIsTerminalResizing(bool value) {
    assign(m_isTerminalResizing, value, &NotchModel::isTerminalResizingChanged);
}
void NotchModel::setIsAgentResizing(bool value) {
    assign(m_isAgentResizing, value, &NotchModel::isAgentResizingChanged);
}
void NotchModel::setSuppressAutoCollapse(bool value) {
    assign(m_suppressAutoCollapse, value, &NotchModel::suppressAutoCollapseChanged);
}
void NotchModel::setSuppressAutoCollapseForSecurityAgent(bool value) {
    assign(m_suppressAutoCollapseForSecurityAgent, value, &NotchModel::suppressAutoCollapseForSecurityAgentChanged);
}
void NotchModel::setCurrentRandomIcon(const QString& value) {
    assign(m_currentRandomIcon, value, &NotchModel::currentRandomIconChanged);
}

void NotchModel::setPreviouslyActiveApp(const std::optional<platform::RunningApplication>& app) {
    // An empty value is accepted and clears the target, after which
    // focusBackToPreviouslyActiveApp() does nothing.
    if (m_previouslyActiveApp == app)
        return;
    m_previouslyActiveApp = app;
    emit previouslyActiveAppChanged();
}

const QStringList& NotchModel::randomIconList() {
    // The length is repeated as numbers in selectRandomIcon(), as the bound 8 and the last index
    // 7. Adding or removing an icon means changing those as well.
    static const QStringList icons{QStringLiteral("nyancat"),     QStringLiteral("blinkingeye"),
                                   QStringLiteral("fireflame"),   QStringLiteral("transflag"),
                                   QStringLiteral("lgbtflag"),    QStringLiteral("femboyflag"),
                                   QStringLiteral("lesbianflag"), QStringLiteral("ufo")};
    return icons;
}

bool NotchModel::isIdleMinimal() const {
    return !m_isExpanded && !m_isHighlighted && m_appSettings->extremelyMinimalNotch();
}

bool NotchModel::lowPowerCondition() const {
    return m_appSettings->enableLowPowerThrottle() && !overlay::OSVersionCheck::shouldDisablePerformanceManager();
}

// ---- Transitions ----

void NotchModel::expand(std::optional<NotchPage> page, bool asNotification, double notificationDuration,
                        bool updatePreviouslyActivatedApp) {
    // The icon is swapped 0.75 s after the start, well after the animating flag has dropped at
    // 0.33 s.
    if (m_appSettings->notchIcon() == QLatin1String("random"))
        m_randomIconTask.schedule(0.75, this, [this] { selectRandomIcon(); });
    // A now-playing notification raises the level before the animated change, any other expansion
    // after it. The two conditions exclude each other, so one call raises it at most once.
    if (page == NotchPage::nowPlayingNotification && lowPowerCondition())
        m_performanceManager->setPerformanceLevel(PerformanceLevel::normal, 0);
    // A countdown left by an earlier notification must not close this one. With 3 s each, a second
    // notification at 2 s closes at 5 s, not at 3 s. The ordinary path cancels it further down.
    if (asNotification)
        m_autoCollapseTask.cancel();
    if (m_notchWindow)
        m_notchWindow->fitToPrimaryScreen();
    // Has to come before makeKeyAndOrderFront(), after which the frontmost application could be
    // this one. When none is reported, the one remembered earlier stays.
    if (updatePreviouslyActivatedApp) {
        if (std::optional<platform::RunningApplication> front = m_workspace->frontmostApplication())
            setPreviouslyActiveApp(front);
    }
    if (!asNotification) {
        m_autoCollapseTask.cancel();
        if (m_notchWindow)
            m_notchWindow->makeKeyAndOrderFront();
    }
    withAnimation(expandSpring, [&] {
        // The page goes first, so a slot on isExpandedChanged already reads the page being opened.
        if (page && *page != m_page)
            setPage(*page);
        setIsExpanded(true);
    });
    // After the state it announces: its observers read the new isExpanded and page.
    setIsAnimating(true);
    // Both transitions share this task, so the flag drops 0.33 s after the latest one: expanding
    // at 0 and collapsing at 0.2 s clears it at 0.53 s. Until then onMouseOver() does not
    // highlight.
    m_animationEndTask.schedule(0.33, this, [this] { setIsAnimating(false); });
    if (m_showAnalysisBubbles)
        startAnalysisBubbleDismissTimer();
    if (lowPowerCondition() && page != NotchPage::nowPlayingNotification)
        m_performanceManager->setPerformanceLevel(PerformanceLevel::normal, 0);
    updateTouchBar();
    // The notification never took the keyboard, so its collapse does not hand focus back.
    // onMouseOver() cancels this countdown, and leaving the notch does not start it again.
    if (asNotification)
        m_autoCollapseTask.schedule(notificationDuration, this, [this] { collapse(false, true); });
}

// Leaves isHighlighted as it is: a notch collapsed under the pointer stays highlighted until the
// timer in onMouseOut() clears it.
void NotchModel::collapse(bool activatePreviousApp, bool ignoresMouseEvents) {
    m_autoCollapseTask.cancel();
    if (m_showAnalysisBubbles)
        startAnalysisBubbleDismissTimer();
    if (m_notchWindow)
        m_notchWindow->setIgnoresMouseEvents(ignoresMouseEvents);
    withAnimation(expandSpring, [&] { setIsExpanded(false); });
    setIsAnimating(true);
    m_animationEndTask.schedule(0.33, this, [this] { setIsAnimating(false); });
    if (lowPowerCondition())
        m_performanceManager->setPerformanceLevel(PerformanceLevel::minimal, 2.0);
    updateTouchBar();
    if (activatePreviousApp)
        focusBackToPreviouslyActiveApp();
    if (m_appSettings->enableLiquidFormMode())
        m_liquidFormTracker->startTracking();
}

void NotchModel::focusBackToPreviouslyActiveApp() {
    if (!m_previouslyActiveApp)
        return;
    // Copied into the task, so a change of the remembered application during the 0.1 s does not
    // redirect this activation. The remembered value is not cleared and serves later collapses
    // too.
    const platform::RunningApplication app = *m_previouslyActiveApp;
    m_focusBackTask.schedule(0.1, this, [this, app] { m_workspace->activate(app); });
}

void NotchModel::onMouseOver() {
    if (m_notchWindow)
        m_notchWindow->setIgnoresMouseEvents(false);
    // Both cancellations apply even during an animation; only the highlight and the performance
    // level below depend on the animating flag.
    m_mouseOutTimer.cancel();
    m_autoCollapseTask.cancel();
    if (!m_isAnimating) {
        withAnimation(hoverInSpring, [&] { setIsHighlighted(true); });
        if (lowPowerCondition())
            m_performanceManager->setPerformanceLevel(PerformanceLevel::normal, 0);
    }
}

void NotchModel::onMouseOut() {
    if (m_notchWindow)
        m_notchWindow->setIgnoresMouseEvents(true);
    m_mouseOutTimer.cancel();
    // A grace period against flicker at the edge: a pointer that leaves and returns 0.2 s later
    // cancels the timer, and the highlight never drops.
    m_mouseOutTimer.schedule(0.25, this, [this] {
        withAnimation(hoverOutSpring, [&] {
            if (m_notchWindow && !m_isExpanded)
                m_notchWindow->setIgnoresMouseEvents(true);
            setIsHighlighted(false);
        });
        // An expanded notch keeps its level here; collapse() lowers it when the notch closes.
        if (lowPowerCondition() && !m_isExpanded)
            m_performanceManager->setPerformanceLevel(PerformanceLevel::minimal, 2.0);
    });
}

void NotchModel::selectRandomIcon() {
    const int index =
        m_environment.randomIconIndex ? m_environment.randomIconIndex() : int(QRandomGenerator::system()->bounded(8));
    // The clamp guards against an index from the environment that is out of range: 9 gives the
    // last icon, -1 the first. The built-in generator yields 0 to 7 already.
    setCurrentRandomIcon(randomIconList().value(std::clamp(index, 0, 7)));
}

std::optional<QList<overlay::TouchBarButton>> NotchModel::touchBarButtons() const {
    return makeTouchBar(isExpanded(), page(), terminalSessionNames(), selectedSessionIndex());
}

void NotchModel::updateTouchBar() {
    if (m_notchWindow)
        m_notchWindow->updateTouchBar();
}

void NotchModel::updateLiquidFormMode() {
    if (m_appSettings->enableLiquidFormMode())
        m_liquidFormTracker->startTracking();
    else
        m_liquidFormTracker->stopTracking();
}

// ---- Shortcuts and colours ----

namespace {
// Only these four take part in comparisons. Other flags Qt may set, such as the keypad one, are
// masked out and cannot spoil a match.
constexpr Qt::KeyboardModifiers shortcutModifiers =
    Qt::MetaModifier | Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier;
}

bool NotchModel::matchesShortcut(Qt::KeyboardModifiers modifiers, std::optional<int> keyCode, const QString& characters,
                                 const QString& shortcut) {
    const overlay::ParsedShortcut parsed = overlay::GlobalHotkey::parseShortcut(shortcut);
    // The sets must be equal, not merely overlap: Control+Shift+K does not trigger a shortcut of
    // Control+K.
    if ((modifiers & shortcutModifiers) != (parsed.modifiers & shortcutModifiers))
        return false;
    // Any key that types the shortcut's key in the layout in force.
    if (parsed.keyCode)
        return keyCode && parsed.keyCodes.contains(quint16(*keyCode));
    // Reached only when the shortcut has no key code. A shortcut with one is decided by codes
    // alone, and an event without a code then fails whatever its text.
    if (!parsed.key || characters.isEmpty())
        return false;
    return characters.toUpper() == parsed.key->toUpper();
}

bool NotchModel::matchesShortcut(const QKeyEvent& event, const QString& shortcut) const {
    std::optional<int> keyCode;
    // X key codes are evdev codes shifted by a fixed offset. An event without a scan code comes
    // out negative, leaves keyCode empty and can match only by characters.
    const int evdev = int(event.nativeScanCode()) - platform::xKeyCodeOffset;
    if (evdev > 0)
        keyCode = platform::carbonKeyCodeFromEvdev(evdev);
    // The characters the key types without modifiers: Qt's key value for printable keys, else the event text.
    QString characters;
    // The event text cannot serve for printable keys: with Control held, the text for A is the
    // control character U+0001, which would never equal "A".
    const int key = event.key();
    if (key >= 0x20 && key < Qt::Key_Escape && key != Qt::Key_unknown)
        characters = QString::fromUcs4(reinterpret_cast<const char32_t*>(&key), 1);
    else
        characters = event.text();
    if (!matchesShortcut(event.modifiers(), keyCode, characters, shortcut))
        return false;
    // A modifier no shortcut names is down (AltGr): the press is not the shortcut's, as the recorder refuses it and
    // no hot key's grab takes it. Its X state tells, read through the server's mapping (a round trip: asked last).
    return !platform::unnamedModifiers(event.nativeModifiers(), platform::modifierMasks());
}

std::optional<QKeyCombination> NotchModel::convertToViewShortcut(const QString& shortcut) {
    const overlay::ParsedShortcut parsed = overlay::GlobalHotkey::parseShortcut(shortcut);
    if (!parsed.key)
        return std::nullopt;
    // Lower-cased so that key names compare regardless of case. "delete" means Backspace here, not
    // Qt::Key_Delete. A longer name outside this list gives no shortcut, while a single character
    // counts by code point: "k" becomes Qt::Key_K.
    const QString key = parsed.key->toLower();
    Qt::Key qtKey;
    if (key == QLatin1String("tab"))
        qtKey = Qt::Key_Tab;
    else if (key == QLatin1String("return") || key == QLatin1String("enter"))
        qtKey = Qt::Key_Return;
    else if (key == QLatin1String("delete") || key == QLatin1String("backspace"))
        qtKey = Qt::Key_Backspace;
    else if (key == QLatin1String("escape") || key == QLatin1String("esc"))
        qtKey = Qt::Key_Escape;
    else if (key == QLatin1String("space"))
        qtKey = Qt::Key_Space;
    else if (key.toUcs4().size() == 1)
        // Qt names a character key by its upper-case code point.
        qtKey = Qt::Key(QString(key).toUpper().toUcs4().first());
    else
        return std::nullopt;
    return QKeyCombination(parsed.modifiers & shortcutModifiers, qtKey);
}

QColor NotchModel::shadowColor() const {
    const QString key = m_appSettings->notchShadow();
    static const QHash<QString, QColor> table{
        {QStringLiteral("none"), Qt::transparent},
        {QStringLiteral("dark"), Qt::black},
        {QStringLiteral("light"), Qt::white},
        {QStringLiteral("electricBlue"), QColor::fromRgbF(0, 0.5f, 1)},
        {QStringLiteral("neonGreen"), QColor::fromRgbF(0, 1, 0)},
        {QStringLiteral("hotPink"), QColor::fromRgbF(1, 0.08f, 0.58f)},
        {QStringLiteral("sunsetOrange"), QColor::fromRgbF(1, 0.5f, 0)},
        {QStringLiteral("deepPurple"), QColor::fromRgbF(0.5f, 0, 0.8f)},
        {QStringLiteral("crimsonRed"), QColor::fromRgbF(0.86f, 0.08f, 0.24f)},
        {QStringLiteral("goldenYellow"), QColor::fromRgbF(1, 0.84f, 0)},
        {QStringLiteral("cyanGlow"), QColor::fromRgbF(0, 1, 1)},
    };
    const auto it = table.constFind(key);
    // The accent colour is asked for on each call and not kept in the static table, so an unlisted
    // key does not freeze the colour seen first.
    return it != table.constEnd() ? *it : platform::accentColor();
}

double NotchModel::shadowRadius() const {
    // "none" overrides the stored radius without changing it, so choosing another shadow brings
    // the user's value back. The opacity works the same way.
    return m_appSettings->notchShadow() == QLatin1String("none") ? 0 : m_appSettings->notchShadowRadius();
}

double NotchModel::shadowOpacity() const {
    return m_appSettings->notchShadow() == QLatin1String("none") ? 0 : m_appSettings->notchShadowOpacity();
}

QColor NotchModel::notchIconColor() const {
    static const QStringList named{
        QStringLiteral("green"),       QStringLiteral("blue"),    QStringLiteral("orange"),   QStringLiteral("red"),
        QStringLiteral("purple"),      QStringLiteral("pink"),    QStringLiteral("yellow"),   QStringLiteral("cyan"),
        QStringLiteral("mint"),        QStringLiteral("indigo"),  QStringLiteral("brown"),    QStringLiteral("gray"),
        QStringLiteral("accentColor"), QStringLiteral("primary"), QStringLiteral("secondary")};
    const QString key = m_appSettings->notchIconColor();
    // Two ways lead to the green fallback: a setting outside this list, and a listed name for
    // which the platform has no colour.
    if (named.contains(key)) {
        if (std::optional<QColor> color = platform::systemColorNamed(key))
            return *color;
    }
    return platform::systemColor(platform::SystemColor::green);
}

// ---- The global model ----

namespace {
// Kept apart from the function's static so that isGlobalNotchModel() can compare without creating
// the model.
NotchModel* globalNotchModel = nullptr;
}

NotchModel& notchModel() {
    // The pointer is set only once the constructor has returned, so isGlobalNotchModel() is false
    // for the model while it is being built. Nothing run by that constructor may call
    // notchModel(), as re-entering the initialisation of a static is undefined. The model starts
    // without a window and is not deleted here.
    static auto* model = globalNotchModel = new NotchModel(nullptr);
    return *model;
}

bool isGlobalNotchModel(const NotchModel* model) {
    // The null check matters before first use, when the global pointer is null as well and a null
    // argument would compare equal.
    return model && model == globalNotchModel;
}

bool isXcodePreview() {
    // Only the exact value "1" counts; an unset variable reads as empty and gives false.
    return qgetenv("XCODE_RUNNING_FOR_PREVIEWS") == "1";
}

} // namespace orvanta::notch
