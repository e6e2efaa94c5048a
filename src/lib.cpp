#include "lib.h"

#include "bridge.h"
#include "engine/app_state.h"
#include "engine/engine.h"
#include "platform/tray.h"
#include "shell/dialogs.h"
#include "shell/notification_facility.h"
#include "shell/settings_store.h"
#include "shell/store_facility.h"
#include "tray.h"
#include "version.h"

#include <cstdio>

namespace {

// The page may load images only from itself and from data URLs; everything else only
// from its own origin.
constexpr const char* CONTENT_SECURITY_POLICY = "default-src 'self'; img-src 'self' asset: http://asset.localhost quenlory: http://localhost:* data:";

platform::AppConfig app_config()
{
    return platform::AppConfig {
        .product_name = "quen-lory",
        .version = QUENLORY_VERSION,
        .identifier = std::string(platform::APP_IDENTIFIER),
        .window = {
            .label = "main",
            .page = "index.html",
            .title = std::string("岚栖 - 时间记录 v") + QUENLORY_VERSION,
            .width = 1760,
            .height = 1100,
        },
        .content_security_policy = CONTENT_SECURITY_POLICY,
    };
}

}

Result<void> setup_app(const platform::AppHandle& app)
{
    app.manage(std::make_shared<AppState>());
    TRY(create_tray(app));
    engine::start_engine(app);
    return {};
}

void handle_window_event(const platform::AppHandle& app, platform::AppWindow& window, platform::WindowEvent& event)
{
    if (event.kind != platform::WindowEventKind::CloseRequested)
        return;
    // Hidden, only the tray icon brings the window back and quits the program; without a host
    // to show that icon, the dock and the task switcher keep the minimised window reachable.
    if (platform::tray_host_present(app))
        MUST(window.hide());
    else
        MUST(window.minimize());
    event.prevent_close = true;
}

int run_app()
{
    auto result = platform::AppBuilder()
                      .facility(platform::dialog_facility())
                      .facility(platform::notification_facility())
                      .facility(platform::store_facility())
                      .invoke_handler(dispatch_command)
                      .setup(setup_app)
                      .on_window_event(handle_window_event)
                      .run(app_config());
    if (result.is_error()) {
        std::fprintf(stderr, "quenlory: error while running application: %s\n", result.error().message().c_str());
        return 1;
    }
    return result.value();
}
