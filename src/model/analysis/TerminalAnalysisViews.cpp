#include "model/analysis/TerminalAnalysisViews.h"

#include "model/LLMService.h"
#include "model/analysis/AnalysisBubbles.h"
#include "notch/NotchViewRegistry.h"

namespace orvanta::model::analysis {

void registerTerminalAnalysisViews(TerminalAnalysisServices services) {
    if (!services.llmService)
        services.llmService = [] { return &LLMService::shared(); };
    notch::NotchViewRegistry::shared().setAnalysisBubbles(
        [quickActions = services.quickActions](notch::NotchModel* model, QWidget* parent) -> QWidget* {
            return new AnalysisBubbles(model, quickActions, parent);
        });
}

} // namespace orvanta::model::analysis
