/*
 * Presents the model file service to the agent as a ModelFileSource, calling the stored function
 * on every read and keeping no state or path between reads.
 */
#include "agent/LLMServiceModelFiles.h"

#include "model/LLMService.h"

namespace orvanta::agent {

LLMServiceModelFiles::LLMServiceModelFiles(std::function<model::LLMService&()> service)
    : m_service(std::move(service)) {}

LLMServiceModelFiles::LLMServiceModelFiles() : LLMServiceModelFiles(&model::LLMService::shared) {}

ModelFileState LLMServiceModelFiles::agentModelState() const {
    const model::LLMService::State state = m_service().agentModelState();
    ModelFileState out;
    // A kind matching no case leaves the default notDownloaded, which isUsable() rejects.
    switch (state.kind) {
    case model::LLMService::State::Kind::ready:
        out.kind = ModelFileState::Kind::ready;
        break;
    case model::LLMService::State::Kind::error:
        out.kind = ModelFileState::Kind::error;
        break;
    case model::LLMService::State::Kind::notDownloaded:
        out.kind = ModelFileState::Kind::notDownloaded;
        break;
    }
    // Copied whatever the kind, because isUsable() also turns down a ready file while a fraction
    // is set.
    out.downloadFraction = state.progress;
    out.errorText = state.errorText;
    out.checkError = m_service().agentModelCheckError();
    return out;
}

QString LLMServiceModelFiles::agentModelFilePath() const {
    return m_service().agentModelFilePath();
}

} // namespace orvanta::agent
