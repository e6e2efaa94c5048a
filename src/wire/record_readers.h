#pragma once

// The parts of the Event and Reminder readers: the object form (members in key order, unknown
// keys passed over, missing fields judged after all members), the array form (fields by
// position) and the failure texts they compose.

#include "core/result.h"
#include "db/records.h"
#include "wire/records.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wire {

// The fields in declaration order.
enum class EventField { Id, Date, StartMinute, EndMinute, MainTagId, SubTagId, Content };
enum class ReminderField { Id, Date, Minute, Content, IsCompleted };

// The field a member's key names (exact bytes, case included), or none.
std::optional<EventField> match_event_key(std::string_view key);
std::optional<ReminderField> match_reminder_key(std::string_view key);

Result<db::Event> read_event_object(const nlohmann::json::object_t& members);
Result<db::Event> read_event_array(const nlohmann::json::array_t& elements);
Result<db::Reminder> read_reminder_object(const nlohmann::json::object_t& members);
Result<db::Reminder> read_reminder_array(const nlohmann::json::array_t& elements);

// The failure for a value that is neither object nor array:
// "invalid type: <found>, expected struct Event" (or struct Reminder).
std::string expected_event_text(const nlohmann::json& found);
std::string expected_reminder_text(const nlohmann::json& found);

// "invalid length <length>, expected <expected>" and "missing field `<key>`".
std::string invalid_length_text(std::size_t length, std::string_view expected);
std::string missing_field_text(std::string_view key);

}
