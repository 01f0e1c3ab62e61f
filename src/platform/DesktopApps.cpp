/*
 * Finds installed applications through GIO and starts them. findDesktopApp tries the cheap look-up
 * by id before it walks the whole list comparing names, and returns plain strings rather than a
 * GIO object. launchDesktopApp therefore loads the entry again from its id, and DesktopAppLauncher
 * chains the two.
 */
#include "platform/DesktopApps.h"

// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#pragma pop_macro("signals")

#include <memory>

namespace orvanta::platform {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GDesktopAppInfo, ObjectUnref>;

DesktopApp describe(GAppInfo* info) {
    return {QString::fromUtf8(g_app_info_get_id(info)), QString::fromUtf8(g_app_info_get_name(info))};
}

// Holds null when no such entry can be loaded, so callers must test it before use.
AppInfoPtr byId(const QString& name) {
    QString id = name;
    if (!id.endsWith(QLatin1String(".desktop")))
        id += QLatin1String(".desktop");
    return AppInfoPtr(g_desktop_app_info_new(id.toUtf8().constData()));
}

} // namespace

std::optional<DesktopApp> findDesktopApp(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    if (const AppInfoPtr info = byId(name))
        return describe(G_APP_INFO(info.get()));
    std::optional<DesktopApp> found;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        if (QString::fromUtf8(g_app_info_get_name(info)).compare(name, Qt::CaseInsensitive) == 0) {
            found = describe(info);
            break;
        }
    }
    // Frees the list and drops the reference on each entry, also after an early break. The result
    // stays valid because describe copied its strings.
    g_list_free_full(all, g_object_unref);
    return found;
}

AppLauncher::Outcome DesktopAppLauncher::launch(const QString& name) {
    const std::optional<DesktopApp> app = findDesktopApp(name);
    if (!app)
        return {};
    // An empty second value means it started; otherwise it holds the reason.
    return {true, launchDesktopApp(*app)};
}

std::optional<QString> launchDesktopApp(const DesktopApp& app) {
    const AppInfoPtr info(g_desktop_app_info_new(app.id.toUtf8().constData()));
    if (!info)
        return QStringLiteral("No application \"%1\" is installed").arg(app.id);
    GError* error = nullptr;
    if (g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error))
        return std::nullopt;
    // The message is copied before g_clear_error frees the error that owns it.
    QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("Unknown error");
    g_clear_error(&error);
    return reason;
}

} // namespace orvanta::platform
