#pragma once

// Bodies of the journal commands and of write_file. Each journal body but update_db_path
// holds AppState::db_path_mutex for all of its database work and fails with
// "Database path not set" while there is no path. Error messages are the display texts
// the page receives, unchanged.

#include "core/result.h"
#include "db/records.h"
#include "engine/app_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// A journal file that does not exist yet is created for the owner alone.
Result<void> update_db_path(AppState& state, const std::string& path);
Result<std::vector<db::Tag>> get_tags(AppState& state);
Result<std::int64_t> add_tag(AppState& state, const std::string& name, std::optional<std::int64_t> parent_id, const std::string& color);
Result<void> delete_tag(AppState& state, std::int64_t id);
Result<std::vector<db::Event>> get_events(AppState& state, const std::string& date);
Result<std::vector<db::Event>> get_events_range(AppState& state, const std::string& start_date, const std::string& end_date);
Result<std::int64_t> save_event(AppState& state, const db::Event& event);
Result<void> delete_event(AppState& state, std::int64_t id);
Result<std::vector<db::Reminder>> get_reminders(AppState& state, const std::string& date);
Result<std::int64_t> save_reminder(AppState& state, const db::Reminder& reminder);
Result<void> delete_reminder(AppState& state, std::int64_t id);
Result<void> toggle_reminder(AppState& state, std::int64_t id, bool is_completed);

// Writes the bytes whole as a new file renamed over the old one, which stays as it was when
// the write fails; a link is written where it points; something other than a regular file
// at the path is refused. Takes no lock.
Result<void> write_file(const std::string& path, const std::string& content);

}
