#pragma once
// What the analysis panel derives from its state: the model button's text and tooltip, the prompt it hands
// to the assistant, the code its code-block buttons send, and the bound of its scrolling body.
#include "analysis/AnalysisResult.h"
#include "model/LLMService.h"

#include <optional>

namespace orvanta::analysis {

struct ModelButtonTexts {
    QString text;
    QString tooltip;
};

// "Ask Tavrin" while the model is there, the download's whole percent while it arrives, "LLM Error", or
// "Download AI Model".
ModelButtonTexts modelButtonTexts(const model::LLMService::State& state);

// The request for the assistant: the instruction, preceded by the fenced summary when the result found
// errors or warnings.
QString assistantPrompt(const std::optional<AnalysisResult>& result);

// A code block's text as its buttons type, run or copy it: a shell prompt "$ " opening a line is left out.
QString codeForTerminal(const QString& code);

// The scrolling body's greatest height for the notch's height.
double overlayBodyMaxHeight(double notchHeight);

} // namespace orvanta::analysis
