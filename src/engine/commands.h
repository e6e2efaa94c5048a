#pragma once

// Bodies of the capture engine's commands.

#include "core/result.h"
#include "engine/app_state.h"
#include "shell/app.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace engine {

// Flips is_paused, has the tray show the new state (under its lock), emits "pause-state-changed".
// Returns the new state. User-interface thread.
bool toggle_pause(const platform::AppHandle& app, AppState& state);
bool get_pause_state(const AppState& state);
void update_interval(AppState& state, std::uint64_t seconds);

// The logical day's shots as a JSON array of TimelineItem objects, in timeline order.
nlohmann::json get_timeline(const std::string& date, const std::string& base_dir);
// The same array as the JSON text wire::json_text makes of it, written directly.
std::string get_timeline_text(const std::string& date, const std::string& base_dir);

// Far above any shot; a larger file is refused rather than read into memory.
inline constexpr std::uint64_t MAX_IMAGE_BYTES = std::uint64_t(256) << 20;

// The bytes of a regular file of at most MAX_IMAGE_BYTES as standard base64, or the error
// text: the system's, or one that says the path is no regular file or is too large.
Result<std::string> get_image_base64(const std::string& path);
// The same text as a JSON string (base64 needs no escapes), written in one buffer.
Result<std::string> get_image_base64_json(const std::string& path);

}
