// Desktop notifications as the tray icon's balloon: the program always has its tray icon,
// and the balloon needs no registration with a toast service.

#include "platform/notifications.h"

#include "platform/windows/tray_win32.h"
#include "shell/app.h"

#include <utility>

namespace platform {

void show_notification(const AppHandle& app, Notification notification, std::function<void(Result<void>)> done)
{
    auto icon = app.state<windows::TrayIcon>();
    if (!icon)
        return done(Error("The notification cannot be shown: the program has no tray icon"));
    done(icon->show_balloon(notification.title, notification.body));
}

}
