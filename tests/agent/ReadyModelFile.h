#pragma once
// A model file that is always there and ready, at a path the caller made: for runs of the service whose sessions
// are scripted or tiny.
#include "agent/ModelSession.h"

namespace orvanta::agent::test {

class ReadyModelFile : public ModelFileSource {
  public:
    explicit ReadyModelFile(QString path) : m_path(std::move(path)) {}
    ModelFileState agentModelState() const override { return {ModelFileState::Kind::ready, std::nullopt, {}, {}}; }
    QString agentModelFilePath() const override { return m_path; }

  private:
    QString m_path;
};

} // namespace orvanta::agent::test
