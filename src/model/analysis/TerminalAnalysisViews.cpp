/*
 * Hands the notch and terminal page registries the factories that build the analysis widgets, so
 * neither has to construct them itself. Each factory holds its own copy of the services it needs
 * and runs when a registry calls it.
 */
#include "model/analysis/TerminalAnalysisViews.h"

#include "model/LLMService.h"
#include "model/analysis/AnalysisBubbles.h"
#include "model/analysis/AnalysisOverlayView.h"
#include "notch/NotchViewRegistry.h"
#include "terminal/ui/TerminalPageRegistry.h"

namespace orvanta::model::analysis {

void registerTerminalAnalysisViews(TerminalAnalysisServices services) {
    // Filled in before the lambdas copy the services, so the overlay's factory has something to
    // call. The LLM service itself is fetched when an overlay is built, not during registration.
    if (!services.llmService)
        services.llmService = [] { return &LLMService::shared(); };
    notch::NotchViewRegistry::shared().setAnalysisBubbles(
        [quickActions = services.quickActions](notch::NotchModel* model, QWidget* parent) -> QWidget* {
            return new AnalysisBubbles(model, quickActions, parent);
        });
    terminal::ui::TerminalPageRegistry::shared().setAnalysisOverlay(
        [services](notch::NotchModel* model, QWidget* parent) -> QWidget* {
            return new AnalysisOverlayView(
                model, AnalysisOverlayServices{services.quickActions, services.llmService(), services.sendToAssistant},
                parent);
        },
        AnalysisOverlayView::shadowOutset);
}

} // namespace orvanta::model::analysis
