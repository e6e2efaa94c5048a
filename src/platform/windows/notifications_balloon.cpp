// The page's notifications as the tray icon's balloon: the program always has its tray icon,
// and the balloon needs no registration with a toast service.

#include "platform/notifications.h"

#include "platform/windows/tray_win32.h"

namespace platform {

namespace {

Result<void> notify(const Invocation& call, const AppHandle& app)
{
    Notification notification = TRY(read_notification(call.arguments("notify")));
    auto icon = app.state<windows::TrayIcon>();
    if (!icon)
        return Error("The notification cannot be shown: the program has no tray icon");
    return icon->show_balloon(notification.title, notification.body);
}

}

Facility notification_facility()
{
    return Facility {
        "notification",
        [](std::string_view operation, Invocation& call, const AppHandle& app) {
            if (operation == "is_permission_granted") {
                call.resolve(true);
            } else if (operation == "request_permission") {
                call.resolve("granted");
            } else if (operation == "notify") {
                auto shown = notify(call, app);
                if (shown.is_error())
                    call.reject(shown.error().message());
                else
                    call.resolve(nullptr);
            }
        },
    };
}

}
