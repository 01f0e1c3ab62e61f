#include "analysis/QuickActions.h"

#include "analysis/AnalysisRules.h"
#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "platform/DesktopApps.h"
#include "platform/Logging.h"
#include "platform/UrlOpener.h"
#include "terminal/NotchTerminal.h"
#include "terminal/PaneNode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThreadPool>

namespace orvanta::analysis {

namespace {

constexpr const char* searchAddress = "https://www.google.com/search?q=";

void openInBrowser(const QUrl& url, const QuickActionServices& services) {
    if (!url.isValid() || !services.urlOpener)
        return;
    QThreadPool::globalInstance()->start([opener = services.urlOpener, url] { opener->open(url); });
}

void hideSurface(QuickActionSurface surface, notch::NotchModel& model) {
    notch::withAnimation(platform::Spring{0.3, 1.0}, [&] {
        if (surface == QuickActionSurface::overlay)
            model.setIsShowAnalysis(false);
        else
            model.setShowAnalysisBubbles(false);
    });
}

// Types `command` into the pane the finding was read from (the focused pane of the selected tab when the finding
// names none), brought in front on the terminal page with the keyboard in it: what the user types next goes on
// after the command. The click on the surface left the keyboard with the notch, or the notch was collapsed.
void tryInTerminal(const QString& command, notch::NotchModel& model) {
    const std::optional<QUuid> paneId = model.analysisPaneId();
    terminal::NotchTerminal* widget = paneId ? model.terminals().value(*paneId) : model.currentTerminal();
    if (!widget)
        return;
    const QUuid id = widget->pane()->id();
    const QList<terminal::TerminalSessionPtr>& sessions = model.terminalSessions();
    for (int i = 0; i < sessions.size(); ++i) {
        if (terminal::findPane(id, sessions.at(i)->rootPane())) {
            sessions.at(i)->setFocusedPaneId(id);
            model.setSelectedSessionIndex(i);
            break;
        }
    }
    // Shown again, the page gives the keyboard to its tab's focused pane.
    if (!model.isExpanded() || model.page() != notch::NotchPage::terminal)
        model.expand(notch::NotchPage::terminal);
    widget->pasteText(command);
    if (widget->isVisible())
        widget->setFocus(Qt::OtherFocusReason);
}

void openApplication(const QString& name, QuickActionSurface surface, const QuickActionServices& services) {
    if (!services.appLauncher)
        return;
    QThreadPool::globalInstance()->start([launcher = services.appLauncher, name, surface] {
        const platform::AppLauncher::Outcome outcome = launcher->launch(name);
        if (outcome.failure && surface == QuickActionSurface::bubble)
            qCCritical(lcNotch, "Failed to open app: %s", qUtf8Printable(*outcome.failure));
    });
}

} // namespace

QuickActionServices QuickActionServices::desktop() {
    return {std::make_shared<platform::DesktopUrlOpener>(), std::make_shared<platform::DesktopAppLauncher>()};
}

QUrl webSearchUrl(const QString& query) {
    return QUrl::fromEncoded(QByteArray(searchAddress) + QUrl::toPercentEncoding(query), QUrl::StrictMode);
}

void copyToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void performQuickAction(const AnalysisResult::QuickAction& action, QuickActionSurface surface,
                        notch::NotchModel& model, const QuickActionServices& services) {
    using ActionType = AnalysisResult::QuickAction::ActionType;
    switch (action.type) {
    case ActionType::searchGoogle:
        openInBrowser(webSearchUrl(action.argument), services);
        return;
    case ActionType::tryCommand:
        // Typed for the user to look at and run, and left on the clipboard. Only a plain line is typed: pasted, a
        // line break would go out as Return wherever the shell has not asked for paste brackets, and run the command.
        if (isPlainCommandLine(action.argument)) {
            copyToClipboard(action.argument);
            tryInTerminal(action.argument, model);
        }
        hideSurface(surface, model);
        return;
    case ActionType::copyText:
        copyToClipboard(action.argument);
        return;
    case ActionType::openURL:
        openInBrowser(QUrl::fromEncoded(action.argument.toUtf8(), QUrl::StrictMode), services);
        return;
    case ActionType::openApp:
        openApplication(action.argument, surface, services);
        hideSurface(surface, model);
        return;
    }
}

} // namespace orvanta::analysis
