#include "engine/commands.h"

#include "engine/base64.h"
#include "platform/file.h"

namespace engine {

bool toggle_pause(const platform::AppHandle& app, AppState& state)
{
    bool paused = !state.is_paused->load();
    state.is_paused->store(paused);
    {
        std::lock_guard lock(state.tray_mutex);
        if (state.show_pause_state)
            state.show_pause_state(paused);
    }
    app.emit("pause-state-changed", paused);
    return paused;
}

bool get_pause_state(const AppState& state)
{
    return state.is_paused->load();
}

void update_interval(AppState& state, std::uint64_t seconds)
{
    state.interval_secs.store(seconds);
}

Result<std::string> get_image_base64(const std::string& path)
{
    auto bytes = TRY(platform::read_regular_file(path, MAX_IMAGE_BYTES));
    return base64_encode(bytes);
}

Result<std::string> get_image_base64_json(const std::string& path)
{
    auto bytes = TRY(platform::read_regular_file(path, MAX_IMAGE_BYTES));
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4 + 2);
    text += '"';
    base64_append(text, bytes);
    text += '"';
    return text;
}

}
