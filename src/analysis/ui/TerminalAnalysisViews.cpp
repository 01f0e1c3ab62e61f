/*
 * Registers two factories, one for the bubbles and one for the overlay panel, with the registries
 * that build those views. Nothing is built here; the factories keep copies of the services, so the
 * caller's struct need not outlive the call.
 */
#include "analysis/ui/TerminalAnalysisViews.h"

#include "analysis/ui/AnalysisBubbles.h"
#include "analysis/ui/AnalysisOverlayView.h"
#include "model/LLMService.h"
#include "notch/NotchViewRegistry.h"
#include "terminal/ui/TerminalPageRegistry.h"

namespace orvanta::analysis::ui {

void registerTerminalAnalysisViews(TerminalAnalysisServices services) {
    if (!services.llmService)
        services.llmService = [] { return &model::LLMService::shared(); };
    notch::NotchViewRegistry::shared().setAnalysisBubbles(
        [quickActions = services.quickActions](notch::NotchModel* model, QWidget* parent) -> QWidget* {
            return new AnalysisBubbles(model, quickActions, parent);
        });
    terminal::ui::TerminalPageRegistry::shared().setAnalysisOverlay(
        [services](notch::NotchModel* model, QWidget* parent) -> QWidget* {
            // llmService() is called when a panel is built, not at registration, so the model
            // service is not fetched before it is needed.
            return new AnalysisOverlayView(
                model, AnalysisOverlayServices{services.quickActions, services.llmService(), services.sendToAssistant},
                parent);
        },
        AnalysisOverlayView::shadowOutset);
}

} // namespace orvanta::analysis::ui
