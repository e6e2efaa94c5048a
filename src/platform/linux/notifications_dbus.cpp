// Desktop notifications through org.freedesktop.Notifications on the session bus.

#include "platform/notifications.h"

#include "platform/icon.h"
#include "platform/linux/glib_ptr.h"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace platform {

namespace {

constexpr const char* NOTIFICATIONS_NAME = "org.freedesktop.Notifications";
constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
constexpr const char* APP_NAME = "岚栖";
// The name under which the program's icon and desktop entry are installed.
constexpr const char* APP_ICON = "quenlory";
// The side of the icon's pixels sent along, for a daemon that cannot find the named icon
// (the program run from its build folder is not installed in any theme).
constexpr int IMAGE_SIZE_PX = 128;

std::string error_text(glib::Error& error)
{
    if (!error)
        return "unknown error";
    g_dbus_error_strip_remote_error(error.get());
    return error->message;
}

using NotifiedHandler = std::function<void(Result<void>)>;

void on_notified(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<NotifiedHandler> done(static_cast<NotifiedHandler*>(data));
    glib::Error error;
    glib::Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (!reply) {
        (*done)(Error("Failed to show the notification: " + error_text(error)));
        return;
    }
    (*done)({});
}

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels and
// straight RGBA rows. Null when the icon cannot be drawn; the named icon still goes along.
GVariant* image_data_hint()
{
    auto icon = program_icon(IMAGE_SIZE_PX);
    if (icon.is_error())
        return nullptr;
    const IconImage& image = icon.value();
    GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.rgba.data(), image.rgba.size(), 1);
    return g_variant_new("(iiibii@ay)", image.width, image.height, image.width * 4, TRUE, 8, 4, pixels);
}

}

void show_notification(const AppHandle&, Notification notification, std::function<void(Result<void>)> done)
{
    glib::Error error;
    glib::Object<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!connection) {
        done(Error("Failed to connect to the D-Bus session bus: " + error_text(error)));
        return;
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(APP_ICON));
    if (GVariant* image = image_data_hint())
        g_variant_builder_add(&hints, "{sv}", "image-data", image);
    // Floating: the call below takes it.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", APP_NAME, 0u, APP_ICON,
        notification.title.c_str(), notification.body.c_str(), nullptr, &hints, -1);
    auto* pending = new NotifiedHandler(std::move(done));
    g_dbus_connection_call(connection.get(), NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_NAME, "Notify",
        parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified, pending);
}

}
