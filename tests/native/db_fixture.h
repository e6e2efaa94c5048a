#pragma once

// Shared by the journal tests: a temporary folder removed at the end, and a raw SQLite handle
// that plays another tool writing the file (SQLite's defaults, so foreign keys are off).

#include "support/records.h"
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
