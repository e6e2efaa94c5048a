#pragma once

// The desktop's notifications.

#include "core/result.h"

#include <functional>
#include <string>

namespace platform {

class AppHandle;

struct Notification {
    std::string title;
    std::string body;
};

// Shows one notification; done gets the outcome once the desktop has taken it or refused,
// now or later, on the user-interface thread. User-interface thread.
void show_notification(const AppHandle& app, Notification notification, std::function<void(Result<void>)> done);

}
