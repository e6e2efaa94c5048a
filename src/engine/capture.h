#pragma once

// The capture task: at every due second of the interval one shot of all monitors, stored
// as savePath/"%Y-%m-%d"/"%H-%M-%S".jpg.

#include "core/result.h"
#include "engine/app_state.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "shell/app.h"
#include "shell/settings_store.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

inline constexpr std::chrono::milliseconds TICK_PERIOD { 500 };

enum class CaptureOutcome {
    Stored,
    Skipped, // no settings store, or no savePath text in it
};

using SettingsOpener = std::function<Result<std::shared_ptr<platform::SettingsStore>>()>;

// What a capture reads from the outside world.
struct CaptureServices {
    SettingsOpener open_settings;
    platform::ScreenSource& screens;
    platform::Clock& clock;
    // The day folder last cleared of temporary files that an interrupted write left behind.
    std::filesystem::path swept_day_folder {};
    // The shots folder of the last due second that had one; a change is told to the screens.
    std::optional<std::string> last_save_path {};
};

// The task's two log lines, each written whole with its line feed.
struct LogLines {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
};

// One capture. Nothing is stored unless every step succeeds; the error is the failing
// step's own text.
Result<CaptureOutcome> capture_screens(CaptureServices& services);

// The capture task's decisions for one tick of its ticker.
class CaptureTask {
public:
    // Looks AppState up in the application's registry; its absence is fatal.
    CaptureTask(platform::AppHandle app, CaptureServices services, LogLines log);

    // Skips while paused, with interval 0, when the Unix second is not a multiple of the
    // interval or was served already; otherwise logs, captures and reports.
    void on_tick();

private:
    platform::AppHandle m_app;
    CaptureServices m_services;
    LogLines m_log;
    std::shared_ptr<AppState> m_state;
    std::shared_ptr<std::atomic<bool>> m_is_paused;
    std::uint64_t m_last_served_second { 0 };
    std::uint64_t m_last_due_interval { 0 }; // of the last due second, 0 before the first
};

// Runs the task on a TICK_PERIOD ticker of the services' clock; after every tick asks
// after_tick whether to go on.
void run_capture_task(platform::AppHandle app, CaptureServices services, LogLines log,
    const std::function<bool()>& after_tick);

// The task's body over the desktop's screens, the shared settings store "config.json",
// the real clock and the process's standard output and error. Never returns.
[[noreturn]] void capture_loop(platform::AppHandle app);

}
