// The notch's sizes, the display factors and the user-resizable panel sizes.
#include "notch/NotchModel.h"

#include "notch/NotchViewRegistry.h"
#include "platform/Logging.h"
#include "settings/AppSettings.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvanta::notch {

// Collected anew for each size query, so width(), height(), sideWidth() and highlightedPadding()
// work from the same set of inputs and nothing has to be invalidated. Whatever the size functions
// depend on has to be copied in here. The current line and command come from the selected tab,
// whose changes are passed on as geometryChanged by the connections made in
// createFirstTerminalSession().
NotchGeometryInput NotchModel::geometryInput() const {
    NotchGeometryInput in;
    const settings::AppSettings& s = *m_appSettings;
    in.isExpanded = m_isExpanded;
    in.page = m_page;
    in.isHighlighted = m_isHighlighted;
    in.extremelyMinimalNotch = s.extremelyMinimalNotch();
    in.factors = m_displayResolutionFactors;
    // The size after the screen bound, not the stored one. The agent size below is read straight
    // from the settings, because clampAgentSizeToScreen() writes the lowered size back there.
    const QSizeF terminal = terminalPanelSize();
    in.terminalWidth = terminal.width();
    in.terminalHeight = terminal.height();
    in.agentWidth = s.notchAgentWidth();
    in.agentHeight = s.notchAgentHeight();
    in.enableCurrentLineDisplay = s.enableCurrentLineDisplay();
    in.currentLine = currentSessionLine();
    in.currentCommand = currentSessionCommand();
    in.nowPlaying = m_nowPlaying;
    in.showNowPlayingName = s.showNowPlayingName();
    in.assistantWorking = isAssistantWorking();
    in.modelDownloading = isModelDownloading();
    in.idleNotchMusicStyle = s.idleNotchMusicStyle();
    in.notchIconSize = s.notchIconSize();
    return in;
}

double NotchModel::width() const {
    return notchWidth(geometryInput());
}

double NotchModel::height() const {
    return notchHeight(geometryInput());
}

double NotchModel::sideWidth() const {
    return notchSideWidth(geometryInput());
}

QSizeF NotchModel::highlightedPadding() const {
    return notchHighlightedPadding(geometryInput());
}

// A frame function in the environment takes precedence, and its answer is returned as it is,
// without falling back to the Qt screens.
std::optional<QRectF> NotchModel::mainScreenFrame() const {
    if (m_environment.mainScreenFrame)
        return m_environment.mainScreenFrame();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the first listed one serves; with none at all the result is empty,
    // and the limits below are computed from that empty frame.
    if (!screen) {
        const auto screens = QGuiApplication::screens();
        screen = screens.isEmpty() ? nullptr : screens.first();
    }
    if (!screen)
        return std::nullopt;
    return QRectF(screen->geometry());
}

double NotchModel::maxTerminalWidth() const {
    return maxPanelWidth(mainScreenFrame());
}

double NotchModel::maxTerminalHeight() const {
    return maxPanelHeight(mainScreenFrame());
}

double NotchModel::maxAgentWidth() const {
    return maxPanelWidth(mainScreenFrame());
}

double NotchModel::maxAgentHeight() const {
    return maxPanelHeight(mainScreenFrame());
}

// The assistant and the model-file service report their state through the activity source.
bool NotchModel::isAssistantWorking() const {
    return AssistantActivitySource::shared().activity().isWorking();
}

bool NotchModel::isModelDownloading() const {
    const std::optional<double>& progress = AssistantActivitySource::shared().activity().modelDownloadProgress;
    // No progress value means no download, and a value of 1 or more counts as finished: 0.4 gives
    // true, 1.0 gives false.
    return progress && *progress < 1;
}

namespace {

using Setter = void (settings::AppSettings::*)(double);

// Applies a panel size at once and saves the settings 1 s after the last change.
void storePanelSize(settings::AppSettings* s, platform::ScheduledTask& save, const QObject* owner, Setter setWidth,
                    Setter setHeight, double width, double height) {
    (s->*setWidth)(width);
    (s->*setHeight)(height);
    // The sizes are captured by value and set again just before saving, so this size is the one
    // saved even if the settings were given another during the wait.
    save.schedule(1.0, owner, [s, setWidth, setHeight, width, height] {
        (s->*setWidth)(width);
        (s->*setHeight)(height);
        s->save();
    });
}

// A panel size lowered to the screen's bounds, with a log line for each side that was lowered.
QSizeF clampedPanel(const char* panel, QSizeF size, double maxWidth, double maxHeight) {
    // Each side is lowered on its own, without keeping the proportions: 1200 x 500 within 1000 x
    // 600 becomes 1000 x 500. A side equal to its limit is left alone and not logged.
    if (size.width() > maxWidth) {
        size.setWidth(maxWidth);
        qCInfo(lcNotch, "%s width clamped to %f (90%% of screen width)", panel, size.width());
    }
    if (size.height() > maxHeight) {
        size.setHeight(maxHeight);
        qCInfo(lcNotch, "%s height clamped to %f (90%% of screen height)", panel, size.height());
    }
    return size;
}

} // namespace

// The size is stored as given; terminalPanelSize() applies the screen bound on reading. The
// terminal and the agent panel have a save task each, so resizing one does not put off or replace
// the pending save of the other.
void NotchModel::updateTerminalSize(double width, double height) {
    storePanelSize(m_appSettings, m_saveSizeTask, this, &settings::AppSettings::setNotchTerminalWidth,
                   &settings::AppSettings::setNotchTerminalHeight, width, height);
}

void NotchModel::updateAgentSize(double width, double height) {
    storePanelSize(m_appSettings, m_saveAgentSizeTask, this, &settings::AppSettings::setNotchAgentWidth,
                   &settings::AppSettings::setNotchAgentHeight, width, height);
}

QSizeF NotchModel::terminalPanelSize() const {
    const QSizeF stored(m_appSettings->notchTerminalWidth(), m_appSettings->notchTerminalHeight());
    // Takes the smaller value side by side: 1500 x 700 stored with a bound of 1296 x 810 gives
    // 1296 x 700. Until clampTerminalSizeToScreen() has run there is no bound and the stored size
    // is used.
    return m_terminalSizeBound ? stored.boundedTo(*m_terminalSizeBound) : stored;
}

// The terminal panel is held within the screen for as long as the screen is small; its stored size stays the user's
// choice, so that it comes back when the screen grows again.
void NotchModel::clampTerminalSizeToScreen() {
    // Taken before the bound is replaced, so that the comparison at the end can tell whether the
    // size in use really changed.
    const QSizeF shown = terminalPanelSize();
    m_terminalSizeBound = QSizeF(maxTerminalWidth(), maxTerminalHeight());
    // Called for its log lines only. The returned size is dropped, since the new bound already
    // takes effect through terminalPanelSize().
    clampedPanel("Terminal", QSizeF(m_appSettings->notchTerminalWidth(), m_appSettings->notchTerminalHeight()),
                 m_terminalSizeBound->width(), m_terminalSizeBound->height());
    if (terminalPanelSize() != shown)
        emit terminalPanelSizeChanged();
}

// Unlike the terminal's, a lowered agent size replaces the stored one and is saved, so it does not
// grow back on a larger screen. A size that already fits causes no write.
void NotchModel::clampAgentSizeToScreen() {
    const QSizeF stored(m_appSettings->notchAgentWidth(), m_appSettings->notchAgentHeight());
    const QSizeF clamped = clampedPanel("Agent", stored, maxAgentWidth(), maxAgentHeight());
    if (clamped != stored)
        updateAgentSize(clamped.width(), clamped.height());
}

void NotchModel::updateDisplayResolutionFactors() {
    const DisplayResolutionFactors factors =
        m_environment.displayFactors ? m_environment.displayFactors() : computeDisplayResolutionFactors();
    if (factors != m_displayResolutionFactors) {
        setDisplayResolutionFactors(factors);
        qCInfo(lcNotch, "Display resolution factors updated: (%f, %f)", factors.x, factors.y);
    }
    // Both clamps run even when the factors are unchanged: they depend on the screen frame, which
    // can differ while the factors stay equal.
    clampTerminalSizeToScreen();
    clampAgentSizeToScreen();
}

} // namespace orvanta::notch
