#include "analysis/QuickActions.h"

#include "analysis/AnalysisRules.h"
#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "platform/DesktopApps.h"
#include "platform/Logging.h"
#include "platform/UrlOpener.h"
#include "terminal/NotchTerminal.h"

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
            if (terminal::NotchTerminal* widget = model.currentTerminal())
                widget->pasteText(action.argument);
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
