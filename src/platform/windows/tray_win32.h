#pragma once

// The tray icon's parts that the notifications share: its balloon shows them.

#include "core/result.h"

#include <string>

#include <windows.h>

namespace platform::windows {

// The window that receives the icon's messages; a test sends them as the shell would.
inline constexpr const wchar_t* TRAY_WINDOW_CLASS = L"QuenloryTrayWindow";
// The icon's callback message (uCallbackMessage), its lParam the mouse message.
inline constexpr UINT TRAY_CALLBACK = WM_APP + 1;

// The icon created by create_tray_icon, kept in the application's state registry.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Shows the text in the icon's balloon (Shell_NotifyIconW with NIF_INFO).
    virtual Result<void> show_balloon(const std::string& title, const std::string& body) = 0;
};

}
