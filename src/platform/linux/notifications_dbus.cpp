// Desktop notifications through org.freedesktop.Notifications on the session bus.

#include "platform/notifications.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace platform {

namespace {

constexpr const char* NOTIFICATIONS_NAME = "org.freedesktop.Notifications";
constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
constexpr const char* APP_NAME = "岚栖";
// The name under which the program's icon and desktop entry are installed.
constexpr const char* APP_ICON = "quenlory";

std::string take_error_text(GError* error)
{
    if (!error)
        return "unknown error";
    g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_error_free(error);
    return text;
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Invocation> call(static_cast<Invocation*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        call->reject("Failed to show the notification: " + take_error_text(error));
        return;
    }
    g_variant_unref(reply);
    call->resolve(nullptr);
}

Result<std::string> text_argument(const Invocation& call, const char* key, bool required)
{
    const Json& args = call.args();
    auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end() || it->is_null()) {
        if (required)
            return Error(std::string("invalid args `") + key + "` for command `notify`: command notify missing required key " + key);
        return std::string();
    }
    if (!it->is_string())
        return Error(std::string("invalid args `") + key + "` for command `notify`: expected a string");
    return it->get<std::string>();
}

void notify(Invocation& call)
{
    if (call.is_raw()) {
        call.reject("invalid args `title` for command `notify`: the IPC call used a bytes payload");
        return;
    }
    auto title = text_argument(call, "title", true);
    if (title.is_error()) {
        call.reject(title.error().message());
        return;
    }
    auto body = text_argument(call, "body", false);
    if (body.is_error()) {
        call.reject(body.error().message());
        return;
    }

    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        call.reject("Failed to connect to the D-Bus session bus: " + take_error_text(error));
        return;
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(APP_ICON));
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", APP_NAME, 0u, APP_ICON,
        title.value().c_str(), body.value().c_str(), nullptr, &hints, -1);
    auto* pending = new Invocation(std::move(call));
    g_dbus_connection_call(connection, NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_NAME, "Notify",
        parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified, pending);
    g_object_unref(connection);
}

}

Facility notification_facility()
{
    return Facility {
        "notification",
        [](std::string_view operation, Invocation& call, const AppHandle&) {
            if (operation == "is_permission_granted")
                call.resolve(true);
            else if (operation == "request_permission")
                call.resolve("granted");
            else if (operation == "notify")
                notify(call);
        },
    };
}

}
