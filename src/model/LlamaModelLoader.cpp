#include "model/LlamaModelLoader.h"

#include "model/LlamaRuntime.h"
#include "platform/Logging.h"

#include <llama.h>

namespace orvanta::model {
namespace {

// Without a progress callback the loader prints progress dots.
bool keepLoading(float, void*) {
    return true;
}

} // namespace

void LlamaModelFree::operator()(llama_model* model) const {
    llama_model_free(model);
}

LlamaModelPtr loadLlamaModel(const std::string& path, QString* failure) {
    const auto failed = [&](const QString& reason) {
        if (failure)
            *failure = reason;
        return LlamaModelPtr();
    };
    if (!LlamaRuntime::start())
        return failed(QStringLiteral("llama.cpp could not start: no CPU backend"));
    llama_model_params parameters = llama_model_default_params();
    parameters.progress_callback = &keepLoading;
    LlamaRuntime::takeFirstError();
    LlamaModelPtr model(llama_model_load_from_file(path.c_str(), parameters));
    if (!model) {
        qCCritical(lcLLM, "Failed to load the model from %s", path.c_str());
        const QString reason = LlamaRuntime::takeFirstError();
        return failed(reason.isEmpty() ? QStringLiteral("llama.cpp could not read it") : reason);
    }
    return model;
}

} // namespace orvanta::model
