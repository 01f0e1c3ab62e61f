/*
 * Turns the machine's memory and a temperature strategy into the settings of a chat session, then
 * creates that session through the caller's factory. The memory tier picks the first context size,
 * and each failed attempt leads to a smaller one until a session exists, a stop is requested or
 * the attempts run out. The history budget is worked out from the context obtained and is only
 * logged here.
 */
#include "agent/ModelSession.h"

#include "agent/AgentLog.h"
#include "platform/PhysicalMemory.h"

#include <QRandomGenerator>

namespace orvanta::agent {

float temperature(TemperatureStrategy strategy) {
    switch (strategy) {
    case TemperatureStrategy::lowReliability:
        return 0.6f;
    case TemperatureStrategy::balanced:
        return 0.7f;
    case TemperatureStrategy::highCreativity:
        return 1.0f;
    }
    return 0.7f;
}

QString logLabel(TemperatureStrategy strategy) {
    switch (strategy) {
    case TemperatureStrategy::lowReliability:
        return QStringLiteral("Low (tool calling)");
    case TemperatureStrategy::balanced:
        return QStringLiteral("Balanced");
    case TemperatureStrategy::highCreativity:
        return QStringLiteral("High (planning)");
    }
    return {};
}

MemoryTier MemoryTier::current() {
    return MemoryTier{platform::physicalMemoryGiB()};
}

int MemoryTier::maxContextTokenCount() const {
    // The comparisons run upwards and the first match wins, so 16.0 GiB gives 4096 tokens and 16.5
    // GiB gives 8192.
    if (gib <= 8.0)
        return 2048;
    if (gib <= 16.0)
        return 4096;
    if (gib <= 24.0)
        return 8192;
    return 16384;
}

int MemoryTier::historyTokenBudget(int contextSize) const {
    // The part held back from history depends on the tier, and the floor applies when little or
    // nothing remains. On a small tier, 2048 leaves 1192, while 1024 would leave 168 and is raised
    // to 256. On a larger tier, 4096 leaves 1084, and 2048 would go negative, so 512 is returned.
    return isSmall() ? std::max(256, contextSize - 856) : std::max(512, contextSize - 3012);
}

std::shared_ptr<model::ChatSession> createSessionWithRetries(const model::ChatSessionFactory& factory,
                                                             const SessionRequest& request) {
    const MemoryTier& tier = request.tier;
    const float temp = temperature(request.strategy);
    std::int32_t contextSize = tier.maxContextTokenCount();
    for (long attempt = 1; attempt <= 3; ++attempt) {
        // Checked before each attempt, so a stop that made the factory return nothing ends here
        // instead of starting another load.
        if (request.stop.stop_requested())
            return nullptr;
        if (attempt > 1) {
            // From 16384 the attempts ask for 16384, 8192 and 4096; from 2048 they ask for 2048,
            // 1024 and 1024 again.
            contextSize = contextSize > 2047 ? contextSize / 2 : 1024;
            logError("Retrying LLM init with reduced context: %d tokens (attempt %ld)", {int(contextSize), attempt});
        }
        model::SessionParameters p;
        p.modelPath = request.modelPath.toStdString();
        p.systemPrompt = request.systemPrompt.toStdString();
        p.seed = QRandomGenerator::system()->generate();
        p.topK = 20;
        p.topP = tier.topP();
        p.temperature = temp;
        p.repetitionPenalty = 1.0f;
        p.repetitionLookback = 64;
        p.presencePenalty = tier.presencePenalty();
        p.fullSizeSlidingWindowCache = true;
        p.historyLimit = 30;
        p.contextSize = contextSize;
        p.stop = request.stop;
        // An empty factory counts as a failed attempt, so the caller gets null after the last one.
        std::unique_ptr<model::ChatSession> session = factory ? factory(p) : nullptr;
        if (!session)
            continue;
        // The budget follows the context that was really made, which a retry or padding may have changed.
        const int created = session->contextSize() > 0 ? session->contextSize() : contextSize;
        logInfo("LLM created successfully with temperature strategy: %s (value: %f), topP: %f, presencePenalty: %f, "
                "context: %d tokens, historyBudget: %ld tokens, RAM: %sGB",
                {logLabel(request.strategy), temp, tier.topP(), tier.presencePenalty(), created,
                 long(tier.historyTokenBudget(created)), QString::number(tier.gib, 'f', 1)});
        return std::shared_ptr<model::ChatSession>(std::move(session));
    }
    logError("Failed to create agent LLM instance after retries with temp: %f", {temp});
    return nullptr;
}

} // namespace orvanta::agent
