#pragma once

// Shared by the journal tests: a temporary folder removed at the end, and a raw SQLite handle
// that plays another tool writing the file (SQLite's defaults, so foreign keys are off).

#include "db/records.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Runs the statements; returns "" or the engine's message.
inline std::string run_sql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string failure;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        failure = sqlite3_errmsg(db);
    } else {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
            failure = message ? message : "error";
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return failure;
}

// Every row of the query, each column as text ("NULL" for NULL), columns joined by "|".
inline std::vector<std::string> query_rows(const std::string& path, const std::string& sql)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (i > 0)
                    row += '|';
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row += text ? std::string(text, sqlite3_column_bytes(statement, i)) : "NULL";
            }
            rows.push_back(row);
        }
    } else {
        rows.push_back(std::string("query failed: ") + sqlite3_errmsg(db));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

inline std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
// Failure messages show records in their JSON form.
inline void PrintTo(const Event& event, std::ostream* out)
{
    std::string json;
    write_event_json(event, json);
    *out << json;
}
inline void PrintTo(const Reminder& reminder, std::ostream* out)
{
    std::string json;
    write_reminder_json(reminder, json);
    *out << json;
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
