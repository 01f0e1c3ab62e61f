#pragma once
// Everything about the assistant's model session that follows from the machine's memory: context size,
// sampling, history budget, and the creation of a session with smaller contexts when a large one fails.
#include "model/ChatSession.h"

#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace orvanta::agent {

enum class TemperatureStrategy { lowReliability, balanced, highCreativity };

float temperature(TemperatureStrategy strategy);
QString logLabel(TemperatureStrategy strategy);

// Physical memory in GiB, unrounded; boundaries belong to the lower tier (8.0 GiB counts as "8 GiB or less").
struct MemoryTier {
    double gib = 0;

    static MemoryTier current();

    bool isSmall() const { return gib <= 8.0; }
    int maxContextTokenCount() const;
    float topP() const { return isSmall() ? 0.95f : 0.8f; }
    float presencePenalty() const { return isSmall() ? 0.0f : 1.5f; }
    // Tokens the rebuilt history may use in a context of the given size.
    int historyTokenBudget(int contextSize) const;
};

// What the model file service tells about the model file.
struct ModelFileState {
    enum class Kind { ready, error, notDownloaded };
    Kind kind = Kind::notDownloaded;
    std::optional<double> downloadFraction; // while a download runs
    QString errorText;
    // What keeps a present file from being checked (the installation's fault, not the file's); empty when nothing.
    QString checkError;

    // A file that is present and not being downloaded.
    bool isUsable() const { return kind == Kind::ready && !downloadFraction; }
};

// The least the agent needs of the model file service: its state and the path of the file for this machine.
class ModelFileSource {
  public:
    virtual ~ModelFileSource() = default;
    virtual ModelFileState agentModelState() const = 0;
    virtual QString agentModelFilePath() const = 0;
};

struct SessionRequest {
    QString modelPath;
    QString systemPrompt;
    TemperatureStrategy strategy = TemperatureStrategy::balanced;
    MemoryTier tier;
    std::stop_token stop{}; // ends the attempt under way (the file's check, its load) and makes no other
};

// Up to three attempts, halving the context (at least 1024) after a failure. Returns the session or nothing.
std::shared_ptr<model::ChatSession> createSessionWithRetries(const model::ChatSessionFactory& factory,
                                                             const SessionRequest& request);

} // namespace orvanta::agent
