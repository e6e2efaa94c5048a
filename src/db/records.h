#pragma once

// The journal records and their JSON forms as they cross the command boundary.

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

struct Tag {
    std::int64_t id { 0 };
    std::string name;
    std::optional<std::int64_t> parent_id;
    std::string color;
};

struct Event {
    std::int64_t id { 0 };
    std::string date;
    std::int32_t start_minute { 0 };
    std::int32_t end_minute { 0 };
    std::int64_t main_tag_id { 0 };
    std::optional<std::int64_t> sub_tag_id;
    std::string content;
};

struct Reminder {
    std::int64_t id { 0 };
    std::string date;
    std::int32_t minute { 0 };
    std::string content;
    bool is_completed { false };
};

// Writers: append the record's JSON object (declaration order, no whitespace).
void write_tag_json(const Tag& tag, std::string& out);
void write_event_json(const Event& event, std::string& out);
void write_reminder_json(const Reminder& reminder, std::string& out);
// A list as a JSON array: "[" objects separated by "," "]".
std::string write_tags_json(const std::vector<Tag>& tags);
std::string write_events_json(const std::vector<Event>& events);
std::string write_reminders_json(const std::vector<Reminder>& reminders);

// Readers of an already parsed value (object or array form). The error's message is the
// failure text, e.g. "missing field `content`".
Result<Event> read_event(const nlohmann::json& value);
Result<Reminder> read_reminder(const nlohmann::json& value);

// The description of a JSON value met where another was wanted: "null", "boolean `true`",
// "integer `5`", "floating point `30.5`", "string \"5\"", "sequence", "map".
std::string describe_found(const nlohmann::json& value);

// "invalid type: <found>, expected <wanted>" and "invalid value: <found>, expected <wanted>".
std::string invalid_type_text(const nlohmann::json& found, std::string_view expected);
std::string invalid_value_text(const nlohmann::json& found, std::string_view expected);

// Readers of one value, shared by the record readers and the command bridge. The error's
// message is the reason, e.g. "invalid type: string \"5\", expected i64". A number with a
// fraction or an exponent is never an integer.
Result<std::int64_t> read_i64(const nlohmann::json& value);
// null is none.
Result<std::optional<std::int64_t>> read_optional_i64(const nlohmann::json& value);
Result<std::uint64_t> read_u64(const nlohmann::json& value);
Result<std::int32_t> read_i32(const nlohmann::json& value);
Result<std::string> read_string(const nlohmann::json& value);
Result<bool> read_bool(const nlohmann::json& value);

}
