// The collapsed notch's view of the assistant, read from the model-file service and the assistant.
#include "agent/AgentService.h"
#include "model/LLMService.h"
#include "notch/NotchViewRegistry.h"

namespace orvanta::notch {

// Connects only on the first call, since repeated connections would run readServices() several
// times per signal. The closing read fills in the activity without waiting for a signal.
void AssistantActivitySource::followServices() {
    if (m_following)
        return;
    m_following = true;
    model::LLMService& files = model::LLMService::shared();
    agent::AgentService& assistant = agent::AgentService::shared();
    connect(&files, &model::LLMService::agentModelStateChanged, this, &AssistantActivitySource::readServices);
    for (auto signal : {&agent::AgentService::isProcessingChanged, &agent::AgentService::isUpdatingTopicsChanged,
                        &agent::AgentService::processingPhraseIndexChanged})
        connect(&assistant, signal, this, &AssistantActivitySource::readServices);
    readServices();
}

// Builds a fresh activity from all sources on every signal, whichever one fired, so nothing stale
// is carried over: once a download ends, the progress falls back to its default.
void AssistantActivitySource::readServices() {
    const model::LLMService::State state = model::LLMService::shared().agentModelState();
    const agent::AgentService& assistant = agent::AgentService::shared();
    AssistantActivity activity;
    if (state.isDownloading())
        activity.modelDownloadProgress = state.progress;
    activity.isProcessing = assistant.isProcessing();
    activity.isUpdatingTopics = assistant.isUpdatingTopics();
    // The assistant supplies just an index; the registry turns it into the text and its animation
    // type.
    const NotchViewRegistry::ThinkingPhrase phrase =
        NotchViewRegistry::shared().thinkingPhrase(assistant.processingPhraseIndex());
    activity.phraseText = phrase.text;
    activity.phraseAnimationType = phrase.animationType;
    setActivity(activity);
}

} // namespace orvanta::notch
