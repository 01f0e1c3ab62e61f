// The notch's sizes, the display factors and the user-resizable panel sizes.
#include "notch/NotchModel.h"

#include "notch/NotchViewRegistry.h"
#include "platform/Logging.h"
#include "settings/AppSettings.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvanta::notch {

NotchGeometryInput NotchModel::geometryInput() const {
    NotchGeometryInput in;
    const settings::AppSettings& s = *m_appSettings;
    in.isExpanded = m_isExpanded;
    in.page = m_page;
    in.isHighlighted = m_isHighlighted;
    in.extremelyMinimalNotch = s.extremelyMinimalNotch();
    in.factors = m_displayResolutionFactors;
    in.terminalWidth = s.notchTerminalWidth();
    in.terminalHeight = s.notchTerminalHeight();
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

std::optional<QRectF> NotchModel::mainScreenFrame() const {
    if (m_environment.mainScreenFrame)
        return m_environment.mainScreenFrame();
    QScreen* screen = QGuiApplication::primaryScreen();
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
    return progress && *progress < 1;
}

namespace {

using Setter = void (settings::AppSettings::*)(double);

// Applies a panel size at once and saves the settings 1 s after the last change.
void storePanelSize(settings::AppSettings* s, platform::ScheduledTask& save, const QObject* owner, Setter setWidth,
                    Setter setHeight, double width, double height) {
    (s->*setWidth)(width);
    (s->*setHeight)(height);
    save.schedule(1.0, owner, [s, setWidth, setHeight, width, height] {
        (s->*setWidth)(width);
        (s->*setHeight)(height);
        s->save();
    });
}

// Lowers a stored panel size to the screen's bounds; nothing when it fits.
void clampPanel(const char* panel, double width, double height, double maxWidth, double maxHeight,
                const std::function<void(double, double)>& update) {
    bool changed = false;
    if (width > maxWidth) {
        width = maxWidth;
        qCInfo(lcNotch, "%s width clamped to %f (90%% of screen width)", panel, width);
        changed = true;
    }
    if (height > maxHeight) {
        height = maxHeight;
        qCInfo(lcNotch, "%s height clamped to %f (90%% of screen height)", panel, height);
        changed = true;
    }
    if (changed)
        update(width, height);
}

} // namespace

void NotchModel::updateTerminalSize(double width, double height) {
    storePanelSize(m_appSettings, m_saveSizeTask, this, &settings::AppSettings::setNotchTerminalWidth,
                   &settings::AppSettings::setNotchTerminalHeight, width, height);
}

void NotchModel::updateAgentSize(double width, double height) {
    storePanelSize(m_appSettings, m_saveAgentSizeTask, this, &settings::AppSettings::setNotchAgentWidth,
                   &settings::AppSettings::setNotchAgentHeight, width, height);
}

void NotchModel::clampTerminalSizeToScreen() {
    clampPanel("Terminal", m_appSettings->notchTerminalWidth(), m_appSettings->notchTerminalHeight(),
               maxTerminalWidth(), maxTerminalHeight(), [this](double w, double h) { updateTerminalSize(w, h); });
}

void NotchModel::clampAgentSizeToScreen() {
    clampPanel("Agent", m_appSettings->notchAgentWidth(), m_appSettings->notchAgentHeight(), maxAgentWidth(),
               maxAgentHeight(), [this](double w, double h) { updateAgentSize(w, h); });
}

void NotchModel::updateDisplayResolutionFactors() {
    const DisplayResolutionFactors factors =
        m_environment.displayFactors ? m_environment.displayFactors() : computeDisplayResolutionFactors();
    if (factors != m_displayResolutionFactors) {
        setDisplayResolutionFactors(factors);
        qCInfo(lcNotch, "Display resolution factors updated: (%f, %f)", factors.x, factors.y);
    }
    clampTerminalSizeToScreen();
    clampAgentSizeToScreen();
}

} // namespace orvanta::notch
