#pragma once

// The journal's records in tests: comparison, failure output, a short way to make an event,
// and the values and errors of results.

#include "core/result.h"
#include "db/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace db {
inline bool operator==(const Event& a, const Event& b)
{
    return a.id == b.id && a.date == b.date && a.start_minute == b.start_minute && a.end_minute == b.end_minute
        && a.main_tag_id == b.main_tag_id && a.sub_tag_id == b.sub_tag_id && a.content == b.content;
}
inline bool operator==(const Reminder& a, const Reminder& b)
{
    return a.id == b.id && a.date == b.date && a.minute == b.minute && a.content == b.content && a.is_completed == b.is_completed;
}
// Failure messages show records field by field.
inline void PrintTo(const Event& event, std::ostream* out)
{
    *out << "Event{" << event.id << ", " << testing::PrintToString(event.date) << ", " << event.start_minute << ", "
         << event.end_minute << ", " << event.main_tag_id << ", " << testing::PrintToString(event.sub_tag_id) << ", "
         << testing::PrintToString(event.content) << "}";
}
inline void PrintTo(const Reminder& reminder, std::ostream* out)
{
    *out << "Reminder{" << reminder.id << ", " << testing::PrintToString(reminder.date) << ", " << reminder.minute << ", "
         << testing::PrintToString(reminder.content) << ", " << reminder.is_completed << "}";
}
}

inline db::Event make_event(std::int64_t id, std::string date, std::int32_t start, std::int32_t end,
    std::int64_t main_tag, std::optional<std::int64_t> sub_tag, std::string content)
{
    return db::Event { id, std::move(date), start, end, main_tag, sub_tag, std::move(content) };
}

// Unwraps a result that must have succeeded, failing the test with its message otherwise.
#define EXPECT_OK(expression)                                                        \
    do {                                                                             \
        auto _result = (expression);                                                 \
        EXPECT_FALSE(_result.is_error()) << #expression << ": " << _result.error().message(); \
    } while (0)

template<typename T>
T value_or_fail(Result<T> result, const char* what)
{
    if (result.is_error()) {
        ADD_FAILURE() << what << ": " << result.error().message();
        return T {};
    }
    return result.release_value();
}
#define VALUE(expression) value_or_fail((expression), #expression)

// The error message of a result that must have failed, or "<no error>".
template<typename T>
std::string error_of(const Result<T>& result)
{
    return result.is_error() ? result.error().message() : "<no error>";
}
