#pragma once
// The model catalogue: two quantisations of one model, chosen by the machine's physical memory.
#include <QString>
#include <QUrl>

namespace orvanta::model {

enum class AIModelType {
    standard = 0, // more than 16 GiB of physical memory
    compact = 1,  // 16 GiB or less
};

// Every case: the files the service may have put in the Models folder, whatever this machine chooses.
inline constexpr AIModelType allAIModelTypes[] = {AIModelType::standard, AIModelType::compact};

// The host that serves the model files when nothing else is configured.
inline constexpr const char* defaultModelHost = "https://huggingface.co";

// `standard` only for strictly more than 16 GiB (unrounded).
AIModelType aiModelTypeForMemory(double physicalMemoryGiB);
// Asked afresh on every call: nothing caches the choice.
AIModelType currentAIModelType();

QString fileName(AIModelType type);
// "/unsloth/Qwen3.5-9B-GGUF/resolve/main/" followed by the file name.
QString downloadPath(AIModelType type);
// The download address of `type` on `host`; a path on `host` (a mirror's prefix) comes first.
QUrl downloadURL(AIModelType type, const QUrl& host = QUrl(QString::fromLatin1(defaultModelHost)));

} // namespace orvanta::model
