#pragma once
// Plugs the terminal analysis into the notch and the terminal page: the bubble row under the notch and the
// analysis panel over the terminal. Call once at start-up, before the overlay window is built.
#include "analysis/QuickActions.h"

#include <functional>

namespace orvanta::model {
class LLMService;
}

namespace orvanta::analysis::ui {

struct TerminalAnalysisServices {
    QuickActionServices quickActions = QuickActionServices::desktop();
    // The model file service whose state the panel's model button shows (default: the shared one).
    std::function<model::LLMService*()> llmService;
    // Hands a prompt to the assistant as the user's message.
    std::function<void(const QString& prompt)> sendToAssistant;
};

void registerTerminalAnalysisViews(TerminalAnalysisServices services);

} // namespace orvanta::analysis::ui
