// The page's notifications as the tray icon's balloon: the program always has its tray icon,
// and the balloon needs no registration with a toast service.

#include "platform/notifications.h"

#include "platform/windows/tray_win32.h"

namespace platform {

namespace {

// The call's text argument; an absent one is empty unless it is required.
Result<std::string> text_of(const Json& args, const char* key, bool required)
{
    auto it = args.is_object() ? args.find(key) : args.end();
    std::string prefix = std::string("invalid args `") + key + "` for command `notify`: ";
    if (it == args.end() || it->is_null()) {
        if (!required)
            return std::string();
        return Error(prefix + "command notify missing required key " + key);
    }
    if (!it->is_string())
        return Error(prefix + "expected a string");
    return it->get<std::string>();
}

Result<void> notify(const Invocation& call, const AppHandle& app)
{
    if (call.is_raw())
        return Error("invalid args `title` for command `notify`: the IPC call used a bytes payload");
    std::string title = TRY(text_of(call.args(), "title", true));
    std::string body = TRY(text_of(call.args(), "body", false));
    auto icon = app.state<windows::TrayIcon>();
    if (!icon)
        return Error("The notification cannot be shown: the program has no tray icon");
    return icon->show_balloon(title, body);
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
