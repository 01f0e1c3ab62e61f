#include "agent/AgentService.h"
#include "agent/NotchTerminalDirectory.h"
#include "agent/ui/NotchAgentView.h"
#include "analysis/ui/TerminalAnalysisViews.h"
#include "app/AppDelegate.h"
#include "effects/VisualEffects.h"
#include "music/NotchMusicView.h"
#include "notch/NotchModel.h"
#include "platform/PhysicalMemory.h"
#include "platform/PlainTextDefault.h"
#include "platform/UnixSignals.h"
#include "settings/page/NotchSettingsView.h"
#include "terminal/ui/NotchTerminalView.h"
#include "updates/InterruptedUpdate.h"
#include "updates/UpdatesWiring.h"
#include "updates/install/VersionAnswer.h"

#include <QApplication>

#include <thread>

int main(int argc, char** argv) {
    // The updater's question whether this program runs here: answered before anything is done.
    if (orvanta::updates::install::answerVersion(argc, argv, ORVANTA_PROGRAM_NAME, ORVANTA_VERSION))
        return 0;
    // Then: an update whose install was stopped half-way is finished or undone, before anything that a
    // broken new copy could hang in.
    if (!orvanta::updates::finishInterruptedUpdates(argv))
        return 1;
    // The overlay relies on X11 window properties and input shapes; on Wayland it runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The settings' defaults count the machine's memory blocks: counted while the toolkit starts.
    std::jthread countMemory([] { orvanta::platform::physicalMemoryBytes(); });
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTA_VERSION));
    // Before any view: labels and tooltips show outside text as written.
    orvanta::platform::makePlainTextTheDefault(app);

    orvanta::platform::UnixSignals unixSignals;
    QObject::connect(&unixSignals, &orvanta::platform::UnixSignals::quitRequested, &app, &QApplication::quit);

    orvanta::terminal::ui::registerTerminalPage();
    orvanta::music::registerMusicViews();
    orvanta::agent::ui::registerAgentViews();
    orvanta::settings::page::registerSettingsPage();
    orvanta::analysis::ui::TerminalAnalysisServices analysisServices;
    analysisServices.sendToAssistant = [](const QString& prompt) {
        orvanta::agent::AgentService::shared().sendMessage(prompt);
    };
    orvanta::analysis::ui::registerTerminalAnalysisViews(std::move(analysisServices));
    orvanta::effects::registerVisualEffects();
    orvanta::updates::registerAboutPanel();
    orvanta::app::AppDelegate::Services services;
    const orvanta::updates::StartupServices updateServices = orvanta::updates::startupServices();
    services.checkPendingUpdate = updateServices.checkPendingUpdate;
    services.checkForUpdates = updateServices.checkForUpdates;
    services.showAutomationDialog = updateServices.showAutomationDialog;
    orvanta::app::AppDelegate delegate(services);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &orvanta::app::AppDelegate::applicationWillTerminate);
    if (!delegate.applicationDidFinishLaunching())
        return 0;
    orvanta::agent::connectAssistantToTerminals(orvanta::notch::notchModel());
    return app.exec();
}
