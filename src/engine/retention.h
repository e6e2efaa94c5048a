#pragma once

// The retention task: removes the day folders older than the retention period, at start
// and then once a day.

#include "shell/app.h"
#include "shell/settings_store.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>

namespace engine {

inline constexpr std::chrono::seconds RETENTION_PERIOD { 86'400 };
inline constexpr std::uint64_t DEFAULT_RETAIN_DAYS = 30;

// The task's body: a pass at once, then one every RETENTION_PERIOD. Never returns.
[[noreturn]] void retention_loop(platform::AppHandle app);

// One pass over the shared settings store "config.json", for the local date of now.
void prune_old_days(const platform::AppHandle& app);

// One pass with the given settings and today's date. Empties every day folder of savePath
// whose age in days is greater than retainDays of the capture task's own files (shots and
// their temporaries) and removes it when it is then empty; a link is removed itself, never
// followed. Quiet: every failure ends the pass or skips the entry.
void prune_old_days_in(const platform::SettingsStore& settings, std::chrono::year_month_day today);

// A non-negative JSON integer is used unchanged; anything else counts as 30.
std::uint64_t retain_days_from(const std::optional<nlohmann::json>& value);

}
