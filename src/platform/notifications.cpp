#include "platform/notifications.h"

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

}
