#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class TrayMenuItem;
}

inline constexpr std::uint64_t DEFAULT_INTERVAL_SECS = 30;

// The application state shared by every subsystem; created once by setup_app and alive
// for the whole run. Only the user-interface thread writes it; the capture task reads
// the two atomics from a worker thread.
struct AppState {
    // In an allocation of its own so the capture task can hold it without AppState.
    std::shared_ptr<std::atomic<bool>> is_paused { std::make_shared<std::atomic<bool>>(false) };
    std::atomic<std::uint64_t> interval_secs { DEFAULT_INTERVAL_SECS };

    std::mutex db_path_mutex;
    std::optional<std::string> db_path;

    std::mutex tray_toggle_item_mutex;
    std::shared_ptr<platform::TrayMenuItem> tray_toggle_item;
};
