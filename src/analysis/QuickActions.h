#pragma once
// Carrying out a quick action of an analysis: search the web, type a command into the terminal without
// running it, copy text, open a URL or start an application. The overlay's buttons and the bubble's buttons
// are one family; they differ only in which surface they hide and in the bubble's log of a failed launch.
// Called on the main thread; what may wait on the desktop (the browser, finding and starting an application)
// runs on a worker thread.
#include "analysis/AnalysisResult.h"

#include <QUrl>

#include <memory>

namespace orvanta::platform {
class AppLauncher;
class UrlOpener;
} // namespace orvanta::platform
namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::analysis {

// Where the actions reach out of the application.
struct QuickActionServices {
    // The browser. Its open() may wait for the desktop's handler, so it is called on a worker thread.
    std::shared_ptr<platform::UrlOpener> urlOpener;
    // The applications. A look-up reads every desktop entry, so it and the launch run on a worker thread.
    std::shared_ptr<platform::AppLauncher> appLauncher;

    // The desktop's own.
    static QuickActionServices desktop();
};

enum class QuickActionSurface { overlay, bubble };

// The web search for `query`: every character but the unreserved ones percent-encoded, so that "&", "=" and
// "+" stay part of the query.
QUrl webSearchUrl(const QString& query);

// Performs `action` from `surface`. tryCommand and openApp close that surface. tryCommand types its command only when it
// is one plain line (isPlainCommandLine), into the pane the analysis read, which it brings in front with the keyboard.
void performQuickAction(const AnalysisResult::QuickAction& action, QuickActionSurface surface,
                        notch::NotchModel& model, const QuickActionServices& services);

// Clears the clipboard, then puts `text` on it as plain text.
void copyToClipboard(const QString& text);

} // namespace orvanta::analysis
