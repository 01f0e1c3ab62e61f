#pragma once
// Loading a model file with llama.cpp's own loader, as every session does: memory-mapped, so the weights stay in
// the file's pages instead of being copied. The model check program loads a file the same way before the
// application ever does (ModelLoadCheck.h).
#include <QString>

#include <functional>
#include <memory>
#include <string>

struct llama_model;

namespace orvanta::model {

struct LlamaModelFree {
    void operator()(llama_model* model) const;
};
using LlamaModelPtr = std::unique_ptr<llama_model, LlamaModelFree>;

// Starts llama.cpp when needed. Nothing when the file does not load; `failure` (when given) then says why:
// llama.cpp's first error line, without the name of the function that logged it. `cancelled`, asked while the
// file is read, ends the load with nothing and no failure.
LlamaModelPtr loadLlamaModel(const std::string& path, QString* failure = nullptr,
                             const std::function<bool()>& cancelled = {});

} // namespace orvanta::model
