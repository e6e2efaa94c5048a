#pragma once

#include "shell/app.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

inline constexpr std::uint64_t DEFAULT_INTERVAL_SECS = 30;

// The application state shared by every subsystem; created once by setup_app and alive
// for the whole run. Only the user-interface thread writes it; the capture task, which
// holds it for the run, reads the two atomics from a worker thread at every tick.
struct AppState {
    std::shared_ptr<std::atomic<bool>> is_paused { std::make_shared<std::atomic<bool>>(false) };
    std::atomic<std::uint64_t> interval_secs { DEFAULT_INTERVAL_SECS };

    std::mutex db_path_mutex;
    std::optional<std::string> db_path;

    // Installed by the tray once its menu exists: shows the pause state on the toggle item.
    // Called under tray_mutex; empty before the tray is built.
    std::mutex tray_mutex;
    std::function<void(bool paused)> show_pause_state;
};

// AppState from the state registry, or null before the setup step registered it.
inline std::shared_ptr<AppState> find_app_state(const platform::AppHandle& app)
{
    return app.state<AppState>();
}
