#pragma once

// Date texts in the form "%Y-%m-%d", as the timeline listing and the retention task read
// them and as the screenshot store writes them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// A year, "-", a month, "-" and a day, and nothing after the day. The year is one to four
// digits, or a sign followed by digits; month and day are one or two digits; white space
// before any of the numbers is skipped. Nothing unless the text names an existing date
// (years -32767 to 32767).
std::optional<std::chrono::year_month_day> read_date_text(std::string_view text);

// Zero-padded: four-digit year, two-digit month and day.
std::string format_date(std::chrono::year_month_day date);

// The next calendar day; nothing past the last representable date.
std::optional<std::chrono::year_month_day> next_day(std::chrono::year_month_day date);

}
