/*
 * Loads a vocabulary file the first time a tokenizer is asked for and hands every caller the same
 * shared object.
 */
#include "support/QwenVocabulary.h"

#include "model/LlamaRuntime.h"

#include <QFile>

#include <llama.h>

#include <mutex>

namespace orvanta::test {

QString qwenVocabularyPath() {
    return QStringLiteral(ORVANTA_QWEN_VOCABULARY);
}

std::shared_ptr<const model::PromptTokenizer> qwenTokenizer() {
    static std::once_flag once;
    static std::shared_ptr<const model::PromptTokenizer> tokenizer;
    std::call_once(once, [] {
        model::LlamaRuntime::routeLogs();
        llama_model_params parameters = llama_model_default_params();
        parameters.vocab_only = true;
        // Kept for the whole process, like the tokenizer that reads it.
        llama_model* vocabulary =
            llama_model_load_from_file(QFile::encodeName(qwenVocabularyPath()).constData(), parameters);
        // A failed load leaves the pointer null, and call_once still counts as done, so later
        // callers get null as well and the file is not tried again.
        if (vocabulary)
            tokenizer = std::make_shared<model::PromptTokenizer>(llama_model_get_vocab(vocabulary));
    });
    return tokenizer;
}

} // namespace orvanta::test
