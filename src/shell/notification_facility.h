#pragma once

// The page's desktop notifications, served as the facility "notification":
//   plugin:notification|is_permission_granted  -> true (there is no permission to ask for here)
//   plugin:notification|request_permission     -> "granted"
//   plugin:notification|notify { title, body } -> null once the desktop took the notification

#include "core/result.h"
#include "platform/notifications.h"
#include "shell/app.h"
#include "wire/arguments.h"

namespace platform {

// notify's arguments: a title, and a body that may be absent or null (then empty). Fails with
// the text the page receives, e.g. "invalid args `title` for command `notify`: expected a string".
Result<Notification> read_notification(const wire::Arguments& args);

Facility notification_facility();

}
