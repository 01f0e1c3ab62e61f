// The notch view's change handlers: model changes that have effects beyond drawing (hot keys, focus, music).
#include "notch/NotchView.h"

#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "notch/NotchViewRegistry.h"
#include "notch/PageHotkeys.h"
#include "overlay/NotchWindow.h"
#include "overlay/PerformanceManager.h"
#include "platform/FirstFrame.h"
#include "platform/Workspace.h"
#include "settings/AppSettings.h"

namespace orvanta::notch {

namespace {
constexpr platform::Spring pulseInSpring{0.5, 0.7};
constexpr platform::Spring pulseOutSpring{0.5, 1.0};

// The focus is asked for again when an expansion ends (the first request may not have been granted yet), but not
// from an application the user switched to meanwhile, whose activation may not have reached us yet.
bool anotherApplicationTookOver(const NotchModel& model) {
    platform::Workspace* workspace = model.workspace();
    const std::optional<platform::RunningApplication>& before = model.previouslyActiveApp();
    if (model.isAnimating() || !workspace || !before)
        return false;
    const std::optional<platform::RunningApplication> front = workspace->frontmostApplication();
    return front && !workspace->isThisApplication(*front) && !front->isSameApplication(*before);
}
} // namespace

void NotchView::connectHandlers() {
    NotchModel* model = m_model;
    const settings::AppSettings* s = model->appSettings();
    connect(model, &NotchModel::isAnimatingChanged, this, &NotchView::isAnimatingChanged);
    connect(model, &NotchModel::nowPlayingChanged, this, &NotchView::playStateChanged);
    connect(model, &NotchModel::isExpandedChanged, this, [model] { model->handleNowPlayingPositionConditions(); });
    connect(model, &NotchModel::pageChanged, this, [model] { model->handleNowPlayingPositionConditions(); });
    // A new playlist or order supersedes the running song load.
    connect(model, &NotchModel::songsSortByChanged, this, [model] { model->restartSongLoadTask(); });
    connect(model, &NotchModel::currentPlaylistChanged, this, [model] { model->restartSongLoadTask(); });
    connect(model, &NotchModel::nowPlayingNameChanged, this, [model] {
        // A new song opens the collapsed notch as a notification.
        if (!model->isExpanded())
            model->expand(NotchPage::nowPlayingNotification, true, 3.0, false);
    });
    connect(s, &settings::AppSettings::toggleShortcutChanged, this,
            [](const QString& shortcut) { toggleHotkey().registerFor(shortcut); });
    connect(s, &settings::AppSettings::agentToggleShortcutChanged, this,
            [](const QString& shortcut) { agentHotkey().registerFor(shortcut); });
    connect(model, &NotchModel::isShortcutInputFocusedChanged, this, [](bool focused) {
        // While a shortcut recorder listens, the global hot keys must not swallow its keys.
        if (focused) {
            toggleHotkey().unregister();
            agentHotkey().unregister();
        } else {
            toggleHotkey().registerFor();
            agentHotkey().registerFor();
        }
    });
}

void NotchView::appeared() {
    // Nothing of this shows in the first frame: at launch it waits until that frame is on screen.
    platform::FirstFrame::after(this, [this] {
        // The application's own notch shows what its assistant does.
        if (isGlobalNotchModel(m_model))
            AssistantActivitySource::shared().followServices();
        if (m_model->appSettings()->enableAppleMusicIntegration()) {
            m_model->setupMusicNotificationObservers();
            m_model->updateNowPlaying();
        }
    });
}

void NotchView::isAnimatingChanged() {
    // At the start and the end of an expansion: take the focus (a notification leaves it where it is), and give
    // it to the terminal on the terminal page.
    if (!m_model->isExpanded())
        return;
    overlay::NotchWindow* window = m_model->notchWindow();
    if (m_model->page() != NotchPage::nowPlayingNotification && window && !anotherApplicationTookOver(*m_model))
        window->makeKeyAndOrderFront();
    if (m_model->page() == NotchPage::terminal) {
        if (QWidget* terminal = currentTerminalWidget(*m_model); terminal && terminal->window())
            terminal->setFocus(Qt::OtherFocusReason);
    }
}

void NotchView::playStateChanged() {
    // A change of the play state lights the notch up for a second.
    NotchModel* model = m_model;
    using Level = overlay::PerformanceManager::PerformanceLevel;
    if (model->lowPowerCondition())
        model->performanceManager()->setPerformanceLevel(Level::normal, 0);
    withAnimation(pulseInSpring, [&] { model->setIsHighlighted(true); });
    // Each change clears its own highlight; a later change does not cancel an earlier one.
    model->scheduler().schedule(1.0, this, [model] {
        withAnimation(pulseOutSpring, [&] { model->setIsHighlighted(false); });
        if (model->lowPowerCondition() && !model->isExpanded())
            model->performanceManager()->setPerformanceLevel(Level::minimal, 2.0);
    });
    model->handleNowPlayingPositionConditions();
}

} // namespace orvanta::notch
