#pragma once

// The journal database: schema creation and the queries on tags, events and reminders.
// Each function takes the database path first, opens its own connection and closes it before
// it returns. An error's message is the display text the page receives, with no prefix.

#include "core/result.h"
#include "db/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {

// Creates the file when missing and the three tables when missing; a table of one of these
// names with other columns is left as it is.
Result<void> init_db(const std::string& path);

// All tags, main and sub tags mixed, in the engine's order.
Result<std::vector<Tag>> get_tags(const std::string& path);
// Returns the new tag's id.
Result<std::int64_t> add_tag(const std::string& path, const std::string& name, std::optional<std::int64_t> parent_id, const std::string& color);
// Deletes the tag's direct sub tags, then the tag; each in its own statement.
Result<void> delete_tag(const std::string& path, std::int64_t id);

// The events whose date equals the text exactly, in the engine's order.
Result<std::vector<Event>> get_events(const std::string& path, const std::string& date);
// The events from the first to the last date inclusive, by date, then start minute.
Result<std::vector<Event>> get_events_range(const std::string& path, const std::string& start_date, const std::string& end_date);
// Inserts when the id is 0 or less (returns the new id), else updates (returns the given id);
// an update that matches no row fails with "no event with id N".
Result<std::int64_t> save_event(const std::string& path, const Event& event);
Result<void> delete_event(const std::string& path, std::int64_t id);

// The day's reminders by minute.
Result<std::vector<Reminder>> get_reminders(const std::string& path, const std::string& date);
// Inserts when the id is 0 or less (returns the new id), else updates (returns the given id);
// an update that matches no row fails with "no reminder with id N".
Result<std::int64_t> save_reminder(const std::string& path, const Reminder& reminder);
Result<void> delete_reminder(const std::string& path, std::int64_t id);
// Sets the done flag to the given value.
Result<void> toggle_reminder(const std::string& path, std::int64_t id, bool is_completed);

}
