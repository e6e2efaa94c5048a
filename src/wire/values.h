#pragma once

// Readers of one JSON value as the page's commands and records take it, and the texts of
// their failures. The error's message is the reason, e.g. "invalid type: string \"5\",
// expected i64".

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wire {

// The description of a JSON value met where another was wanted: "null", "boolean `true`",
// "integer `5`", "floating point `30.5`", "string \"5\"", "sequence", "map".
std::string describe_found(const nlohmann::json& value);

// "invalid type: <found>, expected <wanted>" and "invalid value: <found>, expected <wanted>".
std::string invalid_type_text(const nlohmann::json& found, std::string_view expected);
std::string invalid_value_text(const nlohmann::json& found, std::string_view expected);

// A number with a fraction or an exponent is never an integer.
Result<std::int64_t> read_i64(const nlohmann::json& value);
// null is none.
Result<std::optional<std::int64_t>> read_optional_i64(const nlohmann::json& value);
Result<std::uint64_t> read_u64(const nlohmann::json& value);
Result<std::int32_t> read_i32(const nlohmann::json& value);
Result<std::string> read_string(const nlohmann::json& value);
Result<bool> read_bool(const nlohmann::json& value);

}
