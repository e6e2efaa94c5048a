#include "engine/commands.h"

#include "engine/base64.h"
#include "platform/tray.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace engine {

namespace {

constexpr const char* LABEL_PAUSED = "恢复记录";
constexpr const char* LABEL_RECORDING = "暂停记录";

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
        std::lock_guard lock(state.tray_toggle_item_mutex);
        if (state.tray_toggle_item) {
            // A label that cannot be set changes nothing else.
            (void)state.tray_toggle_item->set_text(paused ? LABEL_PAUSED : LABEL_RECORDING);
        }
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
