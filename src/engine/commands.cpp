#include "engine/commands.h"

#include "engine/base64.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace engine {

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path)
{
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return Error::from_errno();
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        std::size_t count = std::fread(chunk, 1, sizeof chunk, file.get());
        // A folder opens, and its read fails: "Is a directory (os error 21)".
        if (count < sizeof chunk && std::ferror(file.get()))
            return Error::from_errno();
        bytes.insert(bytes.end(), chunk, chunk + count);
        if (count < sizeof chunk)
            return bytes;
    }
}

}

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
    auto bytes = TRY(read_whole_file(path));
    return base64_encode(bytes);
}

}
