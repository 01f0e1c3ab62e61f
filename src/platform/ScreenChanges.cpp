/*
 * Merges the application's screen signals and those of each screen into one
 * screenParametersChanged(). Screens present at construction are watched at once, later ones as
 * they are added.
 */
#include "platform/ScreenChanges.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvanta::platform {

ScreenChanges::ScreenChanges(QObject* parent) : QObject(parent) {
    auto changed = [this] { emit screenParametersChanged(); };
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, changed);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, changed](QScreen* screen) {
        watch(screen);
        changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        watch(screen);
}

void ScreenChanges::watch(QScreen* screen) {
    // Qt drops these connections when the screen or this object is destroyed, so a removed screen
    // needs no disconnecting.
    connect(screen, &QScreen::geometryChanged, this, &ScreenChanges::screenParametersChanged);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &ScreenChanges::screenParametersChanged);
}

} // namespace orvanta::platform
