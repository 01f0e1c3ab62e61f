/*
 * Loads a model through llama.cpp and turns its bare null result into a reason the caller can
 * show. The load polls the caller's cancel function through a progress callback, and the error
 * text comes from the log lines LlamaRuntime keeps per thread.
 */
#include "model/LlamaModelLoader.h"

#include "model/LlamaRuntime.h"
#include "platform/Logging.h"

#include <llama.h>

#include <exception>

namespace orvanta::model {
namespace {

// Without a progress callback the loader prints progress dots; false ends the load.
bool keepLoading(float, void* cancelled) {
    const auto& isCancelled = *static_cast<const std::function<bool()>*>(cancelled);
    // An empty function counts as not cancelled; calling it would throw.
    return !(isCancelled && isCancelled());
}

} // namespace

void LlamaModelFree::operator()(llama_model* model) const {
    llama_model_free(model);
}

LlamaModelPtr loadLlamaModel(const std::string& path, QString* failure, const std::function<bool()>& cancelled) {
    const auto failed = [&](const QString& reason) {
        if (failure)
            *failure = reason;
        return LlamaModelPtr();
    };
    if (!LlamaRuntime::start())
        return failed(QStringLiteral("llama.cpp could not start: no CPU backend"));
    llama_model_params parameters = llama_model_default_params();
    parameters.progress_callback = &keepLoading;
    // The cast only satisfies the void pointer field: keepLoading reads it back as const.
    parameters.progress_callback_user_data = const_cast<std::function<bool()>*>(&cancelled);
    // Drops an older error of this thread, since only the first is kept and it would be reported
    // for this file.
    LlamaRuntime::takeFirstError();
    LlamaModelPtr model;
    try {
        model.reset(llama_model_load_from_file(path.c_str(), parameters));
    } catch (const std::exception& e) {
        return failed(QStringLiteral("llama.cpp failed on it: %1").arg(QString::fromUtf8(e.what())));
    }
    // Null means cancelled or failed alike, so the function is asked again.
    if (!model && cancelled && cancelled()) {
        qCInfo(lcLLM, "Loading the model from %s was cancelled", path.c_str());
        return LlamaModelPtr();
    }
    if (!model) {
        qCCritical(lcLLM, "Failed to load the model from %s", path.c_str());
        const QString reason = LlamaRuntime::takeFirstError();
        return failed(reason.isEmpty() ? QStringLiteral("llama.cpp could not read it") : reason);
    }
    return model;
}

} // namespace orvanta::model
