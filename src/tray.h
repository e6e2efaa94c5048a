#pragma once

// The tray icon and its menu: open the window, pause or resume recording, quit.

#include "core/result.h"
#include "platform/tray.h"
#include "shell/app.h"

#include <memory>

struct AppState;

inline constexpr const char* TRAY_ID = "main_tray";
inline constexpr const char* TRAY_TOOLTIP = "岚栖";
inline constexpr const char* TRAY_LABEL_OPEN = "打开主界面";
inline constexpr const char* TRAY_LABEL_PAUSE = "暂停记录";
inline constexpr const char* TRAY_LABEL_RESUME = "恢复记录";
inline constexpr const char* TRAY_LABEL_QUIT = "退出";

// The toggle item's label for the pause state: what choosing it would do.
const char* toggle_label(bool paused);

// Has AppState's pause display relabel the item, which then reads as for recording.
void attach_toggle_item(AppState& state, std::shared_ptr<platform::TrayMenuItem> item);

// Builds the menu and the tray icon and attaches the toggle item to AppState, which must
// already be registered. Called once by the setup step; its error fails the setup.
Result<void> create_tray(const platform::AppHandle& app);

// The user chose a menu item ("open", "toggle" or "quit"). User-interface thread.
void handle_tray_menu_event(const platform::AppHandle& app, const platform::TrayMenuEvent& event);

// A mouse event on the icon: a released left click opens the window. User-interface thread.
void handle_tray_icon_event(const platform::AppHandle& app, const platform::TrayIconEvent& event);

// The window labelled "main", or null.
platform::AppWindow* find_main_window(const platform::AppHandle& app);
