#pragma once

// JSON at the program's edges. Text taken in (the settings file, calls from the page) is
// parsed with a nesting limit, so that no later walk over the value (a save, an answer)
// recurses without bound. Text handed to the page is valid UTF-8: the page's side cannot
// take anything else, and texts from SQLite or the file system may hold raw bytes.

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace wire {

// The deepest nesting of arrays and objects taken in: `[]` is 1 deep, a number 0.
inline constexpr int MAX_JSON_DEPTH = 512;

// Parses JSON text nested at most MAX_JSON_DEPTH deep. Fails with a text that says why,
// before anything is built when the text is nested too deep.
Result<nlohmann::json> parse_json(std::string_view text);

// Whether the value holds arrays and objects nested more than depth deep. Walks no deeper
// than depth + 1.
bool nested_deeper_than(const nlohmann::json& value, int depth);

// The compact JSON text of the value, with invalid UTF-8 in its strings replaced by U+FFFD.
// Never throws for the text's content.
std::string json_text(const nlohmann::json& value);

// Appends the text as a JSON string, escaped as json_text escapes it: quotation mark, reverse
// solidus and control characters; every other byte as it is, so invalid UTF-8 stays for the
// answer's own check (wire/utf8.h) to replace.
void append_json_string(std::string& out, std::string_view text);

}
