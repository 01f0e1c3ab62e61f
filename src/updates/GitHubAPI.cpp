/*
 * Asks for the latest release and boils the answer down to one newer release or none.
 * checkLatestRelease fetches the body into memory and hands it to readRelease, which needs no
 * network and checks each field before using it. A failed transfer and a body that is no JSON set
 * `failed`; valid JSON without a usable release does not.
 */
#include "updates/GitHubAPI.h"

#include "platform/Logging.h"
#include "updates/HttpFetch.h"
#include "updates/Version.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace orvanta::updates {
namespace {

using json = nlohmann::json;

// Nothing for a missing key and for a value of another type, such as a number or null.
std::optional<QString> text(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The address is parsed strictly, not repaired, and must also pass isAllowedAddress.
std::optional<QUrl> address(const json& asset) {
    const std::optional<QString> url = text(asset, "browser_download_url");
    if (!url)
        return std::nullopt;
    const QUrl parsed(*url, QUrl::StrictMode);
    return isAllowedAddress(parsed) ? std::optional(parsed) : std::nullopt;
}

} // namespace

// Only one letter goes: "v1.2.0" gives "1.2.0", "vv1" gives "v1".
QString tagVersion(const QString& tag) {
    return tag.startsWith(QLatin1Char('v')) || tag.startsWith(QLatin1Char('V')) ? tag.mid(1) : tag;
}

ReleaseCheck readRelease(const QByteArray& answer, const QString& runningVersion) {
    json release;
    try {
        release = json::parse(answer.constData(), answer.constData() + answer.size());
    } catch (const json::exception& e) {
        qCInfo(lcUpdater, "Error parsing JSON:");
        std::printf("%s\n", e.what());
        std::fflush(stdout);
        return {std::nullopt, true};
    }
    // From here on an unusable answer, such as "[]", is an empty result with `failed` unset.
    if (!release.is_object())
        return {};
    const std::optional<QString> tag = text(release, "tag_name");
    const auto assets = release.find("assets");
    if (!tag || assets == release.end() || !assets->is_array() || assets->empty())
        return {};
    // A single entry that is no object discards the whole list.
    if (!std::all_of(assets->begin(), assets->end(), [](const json& asset) { return asset.is_object(); }))
        return {};

    // Gives the first match in list order. The pointer leads into `release` and holds only as long
    // as that does.
    const auto named = [&](const auto& matches) -> const json* {
        for (const json& asset : *assets)
            if (const std::optional<QString> name = text(asset, "name"); name && matches(*name))
                return &asset;
        return nullptr;
    };
    const json* archive = named([](const QString& name) { return name.endsWith(QLatin1String(".zip")); });
    if (!archive)
        return {};
    // The dereference relies on `named` having matched a string name. "app.zip" asks for exactly
    // "app.zip.sig".
    const QString signatureName = *text(*archive, "name") + QStringLiteral(".sig");
    const json* signature = named([&](const QString& name) { return name == signatureName; });
    if (!signature)
        return {};
    const std::optional<QUrl> archiveUrl = address(*archive);
    const std::optional<QUrl> signatureUrl = address(*signature);
    if (!archiveUrl || !signatureUrl)
        return {};

    Release result{tagVersion(*tag), *archiveUrl, *signatureUrl};
    // An unknown running version counts as nothing newer, since there is nothing to compare with.
    if (runningVersion.isEmpty() || !isVersionGreater(result.version, runningVersion))
        return {};
    return {result};
}

void GitHubAPI::checkLatestRelease(const UpdateConfiguration& configuration,
                                   std::function<void(ReleaseCheck)> onChecked) {
    FetchRequest request;
    request.url = configuration.latestReleaseUrl;
    request.maxBytes = configuration.limits.releaseJsonBytes;
    request.idleTimeout = configuration.limits.requestIdleTimeout;
    request.totalTimeout = configuration.limits.requestTotalTimeout;
    // Copied for the callback, which runs after this call has returned and must not refer to
    // `configuration`.
    const QString running = configuration.runningVersion;
    fetch(m_network, request, [onChecked = std::move(onChecked), running](const FetchResult& result) {
        if (!result.ok) {
            qCDebug(lcUpdater, "Release check failed: %s", qUtf8Printable(result.error));
            return onChecked({std::nullopt, true});
        }
        onChecked(readRelease(result.body, running));
    });
}

} // namespace orvanta::updates
