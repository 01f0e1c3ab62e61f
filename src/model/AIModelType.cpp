/*
 * Turns a memory size into a model choice, and that choice into a file name, a path on the host
 * and a full address.
 */
#include "model/AIModelType.h"

#include "platform/PhysicalMemory.h"

namespace orvanta::model {

AIModelType aiModelTypeForMemory(double physicalMemoryGiB) {
    return physicalMemoryGiB > 16.0 ? AIModelType::standard : AIModelType::compact;
}

AIModelType currentAIModelType() {
    return aiModelTypeForMemory(platform::physicalMemoryGiB());
}

QString fileName(AIModelType type) {
    switch (type) {
    case AIModelType::standard:
        return QStringLiteral("Qwen3.5-9B-UD-Q5_K_XL.gguf");
    case AIModelType::compact:
        break;
    }
    // Sits after the switch, so compact and any value outside the enum both get the smaller file.
    return QStringLiteral("Qwen3.5-9B-UD-IQ2_XXS.gguf");
}

QString downloadPath(AIModelType type) {
    return QStringLiteral("/unsloth/Qwen3.5-9B-GGUF/resolve/main/") + fileName(type);
}

QUrl downloadURL(AIModelType type, const QUrl& host) {
    QUrl url = host.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    // A mirror path such as "/hf//" is cut to "/hf", since the download path brings its own
    // leading slash.
    QString prefix = url.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + downloadPath(type));
    return url;
}

} // namespace orvanta::model
