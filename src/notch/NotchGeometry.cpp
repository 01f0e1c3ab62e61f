/*
 * Computes the notch's sizes from a NotchGeometryInput and converts pages to and from their names.
 * The size functions share no state. They pick a base size from the page, or from the highlight,
 * the terminal text and the activity while collapsed, and then apply the display factors.
 * isIdleMinimal() is false for an expanded or highlighted notch, so the minimal sizes apply only
 * at rest.
 */
#include "notch/NotchGeometry.h"

#include "platform/Text.h"

#include <algorithm>

namespace orvanta::notch {

// The switch has no default, so a compiler can warn when a new page lacks a name. A value outside
// the enum gives a null string.
QString toString(NotchPage page) {
    switch (page) {
    case NotchPage::main:
        return QStringLiteral("main");
    case NotchPage::terminal:
        return QStringLiteral("terminal");
    case NotchPage::music:
        return QStringLiteral("music");
    case NotchPage::nowPlayingNotification:
        return QStringLiteral("nowPlayingNotification");
    case NotchPage::settings:
        return QStringLiteral("settings");
    case NotchPage::agent:
        return QStringLiteral("agent");
    }
    return {};
}

// Compares with toString(), so both directions share one spelling. The match is exact and
// case-sensitive, and a new page must also be added to this list or its name will not be read
// back.
std::optional<NotchPage> notchPageFromString(QStringView raw) {
    for (NotchPage page : {NotchPage::main, NotchPage::terminal, NotchPage::music, NotchPage::nowPlayingNotification,
                           NotchPage::settings, NotchPage::agent})
        if (raw == toString(page))
            return page;
    return std::nullopt;
}

double notchWidth(const NotchGeometryInput& in) {
    double base = 0;
    if (in.isExpanded) {
        switch (in.page) {
        case NotchPage::main:
            base = 840;
            break;
        case NotchPage::terminal:
            base = in.terminalWidth;
            break;
        case NotchPage::agent:
            base = in.agentWidth;
            break;
        case NotchPage::music:
        case NotchPage::nowPlayingNotification:
        case NotchPage::settings:
            base = 600;
            break;
        }
    } else if (in.isIdleMinimal()) {
        base = 200;
    } else {
        base = in.isHighlighted ? 236 : 220;
        if (in.enableCurrentLineDisplay) {
            // The current line wins over the running command. Both operands are const optionals,
            // so the reference binds to the chosen one without a copy.
            const std::optional<QString>& text = in.currentLine ? in.currentLine : in.currentCommand;
            if (text) {
                const double n = double(platform::graphemeCount(*text));
                // Allows 7 pt a character up to 250, plus 90, and never goes below the base: 10
                // characters give 160 and stay at 220, 30 give 300, and from 36 on the width stays
                // at 340.
                base = std::max(base, std::min(7.0 * n, 250.0) + 90.0);
            }
        }
    }
    return base * in.factors.x;
}

double notchHeight(const NotchGeometryInput& in) {
    const double y = in.factors.y;
    if (in.isExpanded) {
        switch (in.page) {
        case NotchPage::main:
            return 640 * y;
        case NotchPage::terminal:
            return in.terminalHeight * y;
        case NotchPage::agent:
            return in.agentHeight * y;
        case NotchPage::music:
        case NotchPage::nowPlayingNotification:
        case NotchPage::settings:
            return 400 * y;
        }
    }
    // The cap applies after scaling: y = 1 gives 38, while y = 1.1 would give 41.8 and is held at
    // 39.6.
    if (in.isIdleMinimal())
        return std::min(38 * y, 39.6);
    return (in.isHighlighted ? 54 : 39) * y;
}

// Chooses a base width, adds what a large icon needs, then scales. A busy or highlighted side gets
// 140; a quiet one gets 40 or 56 by music style.
double notchSideWidth(const NotchGeometryInput& in) {
    if (in.isIdleMinimal())
        return 0;
    const bool terminalActive = in.enableCurrentLineDisplay && (in.currentCommand || in.currentLine);
    const bool busy = terminalActive || in.assistantWorking || in.modelDownloading;
    double base;
    if (in.nowPlaying && (in.showNowPlayingName || in.isHighlighted || in.currentLine)) {
        base = 140;
    } else if (busy || in.isHighlighted) {
        base = 140;
    } else {
        using settings::IdleNotchMusicStyle;
        switch (in.idleNotchMusicStyle) {
        case IdleNotchMusicStyle::oscillatorAndArtworkSeparated:
        case IdleNotchMusicStyle::onlyOscillator:
            base = 56;
            break;
        case IdleNotchMusicStyle::oscillatorAndArtwork:
        case IdleNotchMusicStyle::onlyArtwork:
        default:
            base = 40;
            break;
        }
    }
    // Icons above 18 pt widen the side by the excess, before scaling: size 24 turns 40 into 46.
    if (in.notchIconSize > 18)
        base += in.notchIconSize - 18;
    const double x = in.factors.x;
    // Softens the shrinking for factors below 1: x = 0.8 gives 0.8 × 1.2 = 0.96 of the base, so
    // 140 becomes 134.4.
    if (x < 1)
        base *= 2 - x;
    return x * base;
}

QSizeF notchHighlightedPadding(const NotchGeometryInput& in) {
    if (!in.isExpanded && in.isHighlighted)
        return {12 * in.factors.x, 6 * in.factors.y};
    return {0, 0};
}

double maxPanelWidth(const std::optional<QRectF>& mainScreenFrame) {
    return mainScreenFrame ? mainScreenFrame->width() * 0.9 : 1400;
}

double maxPanelHeight(const std::optional<QRectF>& mainScreenFrame) {
    return mainScreenFrame ? mainScreenFrame->height() * 0.9 : 900;
}

// Divides the screen frame by a fixed share of the mode with the largest area; on a tie the first
// mode wins. A largest mode 2000 wide gives a reference of about 1189.8, so a frame 1200 wide
// yields x of about 1.009.
DisplayResolutionFactors displayResolutionFactors(const QSizeF& screenFrame, const QList<DisplayMode>& modes) {
    if (modes.isEmpty())
        return {};
    const DisplayMode* largest = &modes.first();
    for (const DisplayMode& mode : modes)
        if (mode.width * mode.height > largest->width * largest->height)
            largest = &mode;
    // Keeps zero and negative sizes out of the divisions below.
    if (largest->width <= 0 || largest->height <= 0)
        return {};
    return {screenFrame.width() / (largest->width * 0.5949074074074074),
            screenFrame.height() / (largest->height * 0.5948970456580125)};
}

DisplayResolutionFactors computeDisplayResolutionFactors() {
    return {};
}

} // namespace orvanta::notch
