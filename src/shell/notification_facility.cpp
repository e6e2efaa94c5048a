#include "shell/notification_facility.h"

#include "platform/notifications.h"

#include <memory>
#include <string>
#include <utility>

namespace platform {

namespace {

// The call's text argument; an absent one is empty unless it is required.
Result<std::string> text_argument(const Json& args, const char* key, bool required)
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

void notify(Invocation& call, const AppHandle& app)
{
    if (call.is_raw())
        return call.reject("invalid args `title` for command `notify`: the IPC call used a bytes payload");
    auto title = text_argument(call.args(), "title", true);
    if (title.is_error())
        return call.reject(title.error().message());
    auto body = text_argument(call.args(), "body", false);
    if (body.is_error())
        return call.reject(body.error().message());
    auto pending = std::make_shared<Invocation>(std::move(call));
    show_notification(app, title.release_value(), body.release_value(), [pending](Result<void> shown) {
        if (shown.is_error())
            pending->reject(shown.error().message());
        else
            pending->resolve(nullptr);
    });
}

}

Facility notification_facility()
{
    return Facility {
        "notification",
        [](std::string_view operation, Invocation& call, const AppHandle& app) {
            if (operation == "is_permission_granted")
                call.resolve(true);
            else if (operation == "request_permission")
                call.resolve("granted");
            else if (operation == "notify")
                notify(call, app);
        },
    };
}

}
