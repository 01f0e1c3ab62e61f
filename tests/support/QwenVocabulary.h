#pragma once
// llama.cpp's Qwen3.5 test vocabulary (scripts/setup keeps it beside the libraries): the tokenizer of the
// assistant's model, for tests that count tokens as that model does.
#include "model/PromptTokens.h"

#include <QString>

#include <memory>

namespace orvanta::test {

QString qwenVocabularyPath();

// Its tokenizer, read once per process (the vocabulary alone, no weights); nothing when the file cannot be read.
std::shared_ptr<const model::PromptTokenizer> qwenTokenizer();

} // namespace orvanta::test
