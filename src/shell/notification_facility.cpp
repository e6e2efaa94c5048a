#include "shell/notification_facility.h"

#include <memory>
#include <string>
#include <utility>

namespace platform {

namespace {

Result<std::string> read_text(const Json& value)
{
    if (!value.is_string())
        return Error("expected a string");
    return value.get<std::string>();
}

}

Result<Notification> read_notification(const wire::Arguments& args)
{
    if (args.is_bytes_payload())
        return args.bytes_payload("title");
    // A null title is as absent.
    auto title = TRY(args.read_optional("title", read_text));
    if (!title)
        return args.missing("title");
    auto body = TRY(args.read_optional("body", read_text));
    return Notification { std::move(*title), std::move(body).value_or(std::string()) };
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
                auto notification = read_notification(call.arguments("notify"));
                if (notification.is_error())
                    return call.reject(notification.error().message());
                auto pending = std::make_shared<Invocation>(std::move(call));
                show_notification(app, notification.release_value(), [pending](Result<void> shown) {
                    if (shown.is_error())
                        pending->reject(shown.error().message());
                    else
                        pending->resolve(nullptr);
                });
            }
        },
    };
}

}
