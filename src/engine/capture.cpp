#include "engine/capture.h"

#include "engine/canvas.h"
#include "engine/shot_names.h"
#include "platform/file.h"
#include "platform/jpeg.h"
#include "platform/memory.h"
#include "platform/path_text.h"
#include "platform/tasks.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace engine {

namespace {

// Creates the folder with its parents, each for the owner alone, unless something exists
// there; a path whose state cannot be reported counts as missing.
Result<void> ensure_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::exists(folder, error) && !error)
        return {};
    return platform::create_private_folders(folder);
}

// A file written this close to a capture is a shot of the same moment (a second instance
// recording too): the new shot replaces it.
constexpr auto SAME_MOMENT = std::chrono::minutes(10);

// Where the shot of the clock reading `stem` goes. The name is the clock reading, which
// repeats when the clock goes back (the end of daylight saving time): a file of that name
// written well before this capture is a shot of the earlier pass and stays, and the new shot
// takes the first free "_N" name instead.
std::filesystem::path shot_path_in(const std::filesystem::path& day_folder, std::string_view stem,
    platform::Clock::WallTime captured_at)
{
    for (unsigned number = 1;; ++number) {
        std::filesystem::path path = day_folder / shot_file_name(stem, number);
        std::error_code error;
        auto written = std::filesystem::last_write_time(path, error);
        if (error)
            return path;
        auto apart = captured_at - std::chrono::file_clock::to_sys(written);
        if (apart <= SAME_MOMENT && apart >= -SAME_MOMENT)
            return path;
    }
}

// Wrapping 32-bit arithmetic, so an empty monitor list spans 1 × 1.
std::int32_t add32(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); }
std::int32_t sub32(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) - std::uint32_t(b)); }

void write_line(std::FILE* stream, std::string_view text)
{
    std::string line(text);
    line += '\n';
    // A line that cannot be written is dropped.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}

Result<CaptureOutcome> capture_screens(CaptureServices& services)
{
    auto settings = services.open_settings();
    if (settings.is_error())
        return CaptureOutcome::Skipped;
    auto save_path = settings.value()->get("savePath");
    // An empty text names no folder; it is treated like a missing one.
    if (!save_path || !save_path->is_string() || save_path->get_ref<const std::string&>().empty())
        return CaptureOutcome::Skipped;
    const auto& save_text = save_path->get_ref<const std::string&>();
    if (services.last_save_path && *services.last_save_path != save_text)
        services.screens.settings_changed();
    services.last_save_path = save_text;
    std::filesystem::path root = platform::path_of_text(save_text);
    TRY(ensure_folder(root));

    auto monitors = TRY(services.screens.monitors());

    auto captured_at = services.clock.wall_now();
    std::string shot_stem = platform::format_local(captured_at, "%H-%M-%S");
    std::filesystem::path day_folder = root / platform::format_local(captured_at, "%Y-%m-%d");
    TRY(ensure_folder(day_folder));

    std::int32_t left = std::numeric_limits<std::int32_t>::max();
    std::int32_t top = std::numeric_limits<std::int32_t>::max();
    std::int32_t right = std::numeric_limits<std::int32_t>::min();
    std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
    for (auto& monitor : monitors) {
        std::int32_t x = TRY(monitor->x());
        std::int32_t y = TRY(monitor->y());
        std::int32_t width = std::int32_t(TRY(monitor->width()));
        std::int32_t height = std::int32_t(TRY(monitor->height()));
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, add32(x, width));
        bottom = std::max(bottom, add32(y, height));
    }
    std::uint32_t width = std::uint32_t(sub32(right, left));
    std::uint32_t height = std::uint32_t(sub32(bottom, top));
    std::filesystem::path shot_path = shot_path_in(day_folder, shot_stem, captured_at);

    platform::ShotCanvas* direct = services.screens.shot_canvas();
    if (direct && TRY(direct->begin(width, height))) {
        // Straight into the source's own canvas.
        auto stored = [&]() -> Result<void> {
            for (auto& monitor : monitors) {
                std::int32_t x = TRY(monitor->x());
                std::int32_t y = TRY(monitor->y());
                TRY(direct->draw(*monitor, std::int64_t(x) - left, std::int64_t(y) - top));
            }
            return platform::write_jpeg(shot_path, TRY(direct->finish()));
        }();
        direct->release();
        TRY(stored);
    } else {
        auto stored = [&]() -> Result<void> {
            Canvas canvas = TRY(Canvas::create(width, height));
            for (auto& monitor : monitors) {
                platform::RgbaImage image = TRY(monitor->capture());
                if (image.pixels.size() < std::size_t(image.width) * image.height * 4)
                    return Error("The monitor image is incomplete");
                std::int32_t x = TRY(monitor->x());
                std::int32_t y = TRY(monitor->y());
                canvas.draw(image, std::int64_t(x) - left, std::int64_t(y) - top);
            }
            return platform::write_jpeg(shot_path, canvas.rgb_view());
        }();
        // The canvas and the monitor images are freed; the heap would otherwise keep their pages.
        platform::return_free_memory();
        TRY(stored);
    }

    // Once per day folder and run: what a crash left there is found by the first shot after it.
    if (services.swept_day_folder != day_folder) {
        platform::remove_stale_temporaries(day_folder, is_shot_name);
        services.swept_day_folder = day_folder;
    }
    return CaptureOutcome::Stored;
}

CaptureTask::CaptureTask(platform::AppHandle app, CaptureServices services, LogLines log)
    : m_app(std::move(app))
    , m_services(std::move(services))
    , m_log(std::move(log))
    , m_state(find_app_state(m_app))
{
    if (!m_state) {
        // setup_app registers AppState before it starts the engine.
        fatal("state not managed: AppState must be registered before the capture task starts");
    }
    m_is_paused = m_state->is_paused;
}

void CaptureTask::on_tick()
{
    bool paused = m_is_paused->load();
    // A desktop session held for recording is let go while paused.
    m_services.screens.set_recording(!paused);
    if (paused)
        return;
    std::uint64_t interval_secs = m_state->interval_secs.load();
    if (interval_secs == 0)
        return;
    auto now = m_services.clock.wall_now();
    auto second = platform::unix_seconds(now);
    if (!second || *second % interval_secs != 0)
        return;
    if (*second == m_last_served_second)
        return;
    // Stored first: a second whose capture fails is not tried again.
    m_last_served_second = *second;
    if (m_last_due_interval != 0 && m_last_due_interval != interval_secs)
        m_services.screens.settings_changed();
    m_last_due_interval = interval_secs;
    m_log.out("Tick: capturing screen at " + platform::format_local(now, "%H:%M:%S") + "...");

    auto outcome = capture_screens(m_services);
    if (outcome.is_error()) {
        m_log.err("Failed to capture screens: " + outcome.error().message());
        return;
    }
    m_app.emit("refresh-timeline", nullptr);
}

void run_capture_task(platform::AppHandle app, CaptureServices services, LogLines log,
    const std::function<bool()>& after_tick)
{
    platform::PeriodicTimer ticker(TICK_PERIOD, services.clock);
    CaptureTask task(std::move(app), std::move(services), std::move(log));
    for (;;) {
        ticker.tick();
        task.on_tick();
        if (!after_tick())
            return;
    }
}

void capture_loop(platform::AppHandle app)
{
    auto screens = platform::desktop_screens();
    CaptureServices services {
        [] { return platform::SettingsStore::open("config.json"); },
        *screens,
        platform::real_clock(),
    };
    LogLines log {
        [](std::string_view line) { write_line(stdout, line); },
        [](std::string_view line) { write_line(stderr, line); },
    };
    run_capture_task(std::move(app), std::move(services), std::move(log), [] { return true; });
    fatal("the capture task ended"); // unreachable: the task goes on for ever
}

}
