#pragma once

// Bodies of the capture engine's commands.

#include "core/result.h"
#include "engine/app_state.h"
#include "platform/app.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace engine {

// Flips is_paused, relabels the tray item under its lock, emits "pause-state-changed".
// Returns the new state. User-interface thread.
bool toggle_pause(const platform::AppHandle& app, AppState& state);
bool get_pause_state(const AppState& state);
void update_interval(AppState& state, std::uint64_t seconds);

// The logical day's shots as a JSON array of TimelineItem objects, in timeline order.
nlohmann::json get_timeline(const std::string& date, const std::string& base_dir);
// The same array as JSON text, written as nlohmann::json::dump writes it.
std::string get_timeline_text(const std::string& date, const std::string& base_dir);

// The file's bytes as standard base64, or the system's error text.
Result<std::string> get_image_base64(const std::string& path);

}
