#pragma once

// The page's desktop notifications, served as the facility "notification":
//   plugin:notification|is_permission_granted  -> true (there is no permission to ask for here)
//   plugin:notification|request_permission     -> "granted"
//   plugin:notification|notify { title, body } -> null once the desktop took the notification

#include "shell/app.h"

namespace platform {

Facility notification_facility();

}
