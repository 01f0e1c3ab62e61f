// The notch's sizes, the display factors and the user-resizable panel sizes.
#include "notch/NotchModel.h"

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

// The assistant and the model-file service report here once they exist; until then they are never busy.
bool NotchModel::isAssistantWorking() const {
    return false;
}

bool NotchModel::isModelDownloading() const {
    return false;
}

void NotchModel::updateTerminalSize(double width, double height) {
    m_appSettings->setNotchTerminalWidth(width);
    m_appSettings->setNotchTerminalHeight(height);
    m_saveSizeTask.schedule(1.0, this, [this, width, height] {
        m_appSettings->setNotchTerminalWidth(width);
        m_appSettings->setNotchTerminalHeight(height);
        m_appSettings->save();
    });
}

void NotchModel::updateAgentSize(double width, double height) {
    m_appSettings->setNotchAgentWidth(width);
    m_appSettings->setNotchAgentHeight(height);
    m_saveAgentSizeTask.schedule(1.0, this, [this, width, height] {
        m_appSettings->setNotchAgentWidth(width);
        m_appSettings->setNotchAgentHeight(height);
        m_appSettings->save();
    });
}

void NotchModel::clampTerminalSizeToScreen() {
    double w = m_appSettings->notchTerminalWidth();
    double h = m_appSettings->notchTerminalHeight();
    bool changed = false;
    if (w > maxTerminalWidth()) {
        w = maxTerminalWidth();
        qCInfo(lcNotch, "Terminal width clamped to %f (90%% of screen width)", w);
        changed = true;
    }
    if (h > maxTerminalHeight()) {
        h = maxTerminalHeight();
        qCInfo(lcNotch, "Terminal height clamped to %f (90%% of screen height)", h);
        changed = true;
    }
    if (changed)
        updateTerminalSize(w, h);
}

void NotchModel::clampAgentSizeToScreen() {
    double w = m_appSettings->notchAgentWidth();
    double h = m_appSettings->notchAgentHeight();
    bool changed = false;
    if (w > maxAgentWidth()) {
        w = maxAgentWidth();
        qCInfo(lcNotch, "Agent width clamped to %f (90%% of screen width)", w);
        changed = true;
    }
    if (h > maxAgentHeight()) {
        h = maxAgentHeight();
        qCInfo(lcNotch, "Agent height clamped to %f (90%% of screen height)", h);
        changed = true;
    }
    if (changed)
        updateAgentSize(w, h);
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
