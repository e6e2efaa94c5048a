#pragma once

// The journal records' JSON forms as they cross the command boundary.

#include "core/result.h"
#include "db/records.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace wire {

// Writers: append the record's JSON object (declaration order, no whitespace).
void write_tag_json(const db::Tag& tag, std::string& out);
void write_event_json(const db::Event& event, std::string& out);
void write_reminder_json(const db::Reminder& reminder, std::string& out);
// A list as a JSON array: "[" objects separated by "," "]".
std::string write_tags_json(const std::vector<db::Tag>& tags);
std::string write_events_json(const std::vector<db::Event>& events);
std::string write_reminders_json(const std::vector<db::Reminder>& reminders);

// Readers of an already parsed value (object or array form). The error's message is the
// failure text, e.g. "missing field `content`".
Result<db::Event> read_event(const nlohmann::json& value);
Result<db::Reminder> read_reminder(const nlohmann::json& value);

}
