#pragma once
// The model file service as the agent sees it: its state and the path of the file for this machine.
#include "agent/ModelSession.h"

#include <functional>

namespace orvanta::model {
class LLMService;
}

namespace orvanta::agent {

class LLMServiceModelFiles : public ModelFileSource {
  public:
    // The service is looked up on every read (main thread), so the shared one is created only when needed.
    explicit LLMServiceModelFiles(std::function<model::LLMService&()> service);
    LLMServiceModelFiles();

    ModelFileState agentModelState() const override;
    QString agentModelFilePath() const override;

  private:
    std::function<model::LLMService&()> m_service;
};

} // namespace orvanta::agent
