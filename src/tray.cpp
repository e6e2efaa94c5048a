#include "tray.h"

#include "engine/app_state.h"
#include "engine/commands.h"
#include "platform/icon.h"

#include <memory>
#include <mutex>
#include <vector>

namespace {

// The icon the window shows; the tray shows the same image.
constexpr int TRAY_ICON_SIZE_PX = 128;

// AppState is registered before the tray exists; a tray event without it breaks that order.
AppState& app_state(const platform::AppHandle& app)
{
    auto state = find_app_state(app);
    if (!state)
        fatal("state not managed: AppState is not registered before the tray");
    return *state;
}

void open_main_window(const platform::AppHandle& app)
{
    platform::AppWindow* window = find_main_window(app);
    if (!window)
        return;
    // Failures only affect what the user sees; there is nothing else to do about them.
    (void)window->show();
    (void)window->set_focus();
}

}

const char* toggle_label(bool paused)
{
    return paused ? TRAY_LABEL_RESUME : TRAY_LABEL_PAUSE;
}

void attach_toggle_item(AppState& state, std::shared_ptr<platform::TrayMenuItem> item)
{
    std::lock_guard lock(state.tray_mutex);
    state.show_pause_state = [item = std::move(item)](bool paused) {
        // A label that cannot be set changes nothing else.
        (void)item->set_text(toggle_label(paused));
    };
}

Result<void> create_tray(const platform::AppHandle& app)
{
    auto open = TRY(platform::create_tray_menu_item("open", TRAY_LABEL_OPEN, true));
    auto toggle = TRY(platform::create_tray_menu_item("toggle", toggle_label(false), true));
    auto quit = TRY(platform::create_tray_menu_item("quit", TRAY_LABEL_QUIT, true));
    auto menu = TRY(platform::create_tray_menu({ open, toggle, quit }));

    attach_toggle_item(app_state(app), toggle);

    auto icon = platform::program_icon(TRAY_ICON_SIZE_PX);
    if (icon.is_error())
        return icon.release_error();

    platform::TrayIconOptions options;
    options.id = TRAY_ID;
    options.tooltip = TRAY_TOOLTIP;
    options.icon = icon.release_value();
    options.menu = std::move(menu);
    options.menu_on_left_click = false;
    options.on_menu_event = handle_tray_menu_event;
    options.on_icon_event = handle_tray_icon_event;
    return platform::create_tray_icon(app, std::move(options));
}

void handle_tray_menu_event(const platform::AppHandle& app, const platform::TrayMenuEvent& event)
{
    if (event.id == "toggle") {
        // The same steps as the page's toggle_pause; the tray has no use for the result.
        (void)engine::toggle_pause(app, app_state(app));
    } else if (event.id == "open") {
        open_main_window(app);
    } else if (event.id == "quit") {
        app.exit(0);
    }
}

void handle_tray_icon_event(const platform::AppHandle& app, const platform::TrayIconEvent& event)
{
    if (event.kind == platform::TrayIconEvent::Kind::Click
        && event.button == platform::TrayMouseButton::Left
        && event.button_state == platform::TrayButtonState::Up)
        open_main_window(app);
}

platform::AppWindow* find_main_window(const platform::AppHandle& app)
{
    return app.window("main");
}
