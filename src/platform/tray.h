#pragma once

// The tray icon and its menu (a StatusNotifierItem with a D-Bus menu on Linux).

#include "core/result.h"
#include "platform/icon.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class AppHandle;

// One item of the tray menu. Its text can change while the program runs; set_text is
// called on the user-interface thread.
class TrayMenuItem {
public:
    virtual ~TrayMenuItem() = default;
    virtual const std::string& id() const = 0;
    virtual const std::string& text() const = 0;
    virtual Result<void> set_text(std::string text) = 0;
};

// A menu of items in order, with no separators or accelerators.
class TrayMenu {
public:
    virtual ~TrayMenu() = default;
};

Result<std::shared_ptr<TrayMenuItem>> create_tray_menu_item(std::string id, std::string text, bool enabled);
// The items must come from create_tray_menu_item.
Result<std::shared_ptr<TrayMenu>> create_tray_menu(std::vector<std::shared_ptr<TrayMenuItem>> items);

// The user chose a menu item.
struct TrayMenuEvent {
    std::string id;
};

enum class TrayMouseButton {
    Left,
    Right,
    Middle,
};

enum class TrayButtonState {
    Up,
    Down,
};

// A mouse event on the icon. The Linux host reports only clicks, as released buttons.
struct TrayIconEvent {
    enum class Kind {
        Click,
        DoubleClick,
        Enter,
        Move,
        Leave,
    };
    Kind kind { Kind::Click };
    TrayMouseButton button { TrayMouseButton::Left };
    TrayButtonState button_state { TrayButtonState::Up };
    // Screen position the host gave, when it gave one.
    int x { 0 };
    int y { 0 };
};

struct TrayIconOptions {
    std::string id;
    std::string tooltip;
    IconImage icon;
    std::shared_ptr<TrayMenu> menu;
    // Off: a left click reports a Click event and the menu opens on the right button.
    bool menu_on_left_click { false };
    // Both are called on the user-interface thread.
    std::function<void(const AppHandle& app, const TrayMenuEvent& event)> on_menu_event;
    std::function<void(const AppHandle& app, const TrayIconEvent& event)> on_icon_event;
};

// Builds the tray icon and keeps it in the application's state registry for the rest
// of the run. User-interface thread. Fails when the desktop's tray cannot be reached
// (on Linux: no D-Bus session bus).
Result<void> create_tray_icon(const AppHandle& app, TrayIconOptions options);

// Whether a desktop tray host shows the icon now, asked of the desktop at the moment (a
// host may come or go at any time). False before the icon is built. User-interface thread.
bool tray_host_present(const AppHandle& app);

}
