#pragma once
// The notch's sizes as pure functions of the state they depend on, in points (device-independent pixels).
// NotchModel feeds them its current state; the formulas live here so they can be checked one case at a time.
#include "settings/AppearanceEnums.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace orvanta::notch {

enum class NotchPage { main, terminal, music, nowPlayingNotification, settings, agent };

QString toString(NotchPage page);
std::optional<NotchPage> notchPageFromString(QStringView raw);
inline size_t qHash(NotchPage page, size_t seed = 0) {
    return ::qHash(int(page), seed);
}

// Scale of all notch geometry: x for widths, y for heights.
struct DisplayResolutionFactors {
    double x = 1.0;
    double y = 1.0;
    friend bool operator==(const DisplayResolutionFactors&, const DisplayResolutionFactors&) = default;
};

struct NotchGeometryInput {
    bool isExpanded = false;
    NotchPage page = NotchPage::terminal;
    bool isHighlighted = false;
    bool extremelyMinimalNotch = false;
    DisplayResolutionFactors factors;
    double terminalWidth = 1000, terminalHeight = 690, agentWidth = 970, agentHeight = 728;
    bool enableCurrentLineDisplay = true;
    // The selected tab's current line when it has one that is not empty, and its running command likewise.
    std::optional<QString> currentLine;
    std::optional<QString> currentCommand;
    bool nowPlaying = false;
    bool showNowPlayingName = false;
    bool assistantWorking = false; // the assistant processes a request or updates its topics
    bool modelDownloading = false; // the model file downloads (progress below 1)
    settings::IdleNotchMusicStyle idleNotchMusicStyle = settings::IdleNotchMusicStyle::oscillatorAndArtwork;
    double notchIconSize = 18;

    bool isIdleMinimal() const { return !isExpanded && !isHighlighted && extremelyMinimalNotch; }
};

double notchWidth(const NotchGeometryInput& in);
double notchHeight(const NotchGeometryInput& in);
double notchSideWidth(const NotchGeometryInput& in);
// Extra padding of the highlighted collapsed notch (x, y).
QSizeF notchHighlightedPadding(const NotchGeometryInput& in);

// Largest panel sizes: 90 % of the main screen's frame; 1400 by 900 without a screen.
double maxPanelWidth(const std::optional<QRectF>& mainScreenFrame);
double maxPanelHeight(const std::optional<QRectF>& mainScreenFrame);

// One mode of a display, in points.
struct DisplayMode {
    double width = 0;
    double height = 0;
};

// The factors that fit the notch to the camera housing of a built-in notched display shown at `screenFrame`
// with the display's `modes`: (1, 1) without modes or with a largest mode that has no area.
DisplayResolutionFactors displayResolutionFactors(const QSizeF& screenFrame, const QList<DisplayMode>& modes);

// The factors for the system's main screen. Linux reports no built-in notched display (screens here have no
// camera housing), so this is (1, 1).
DisplayResolutionFactors computeDisplayResolutionFactors();

} // namespace orvanta::notch
