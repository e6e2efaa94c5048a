#pragma once

// One SQLite connection, opened by the journal's rules and closed by its destructor. Every
// journal function opens its own and drops it before it returns; nothing is pooled.

#include "core/result.h"
#include "db/statement.h"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace db {

inline constexpr int BUSY_TIMEOUT_MS = 5000;

class Connection {
public:
    // Hands the path to SQLite unchanged (URI names allowed), read-write, created when missing,
    // with extended result codes, no connection mutex, the busy timeout and foreign keys on.
    static Result<Connection> open(const std::string& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Prepares one statement anew; a generic error with a known position names the
    // statement and the offset.
    Result<Statement> prepare(std::string_view sql);

    // Prepares, binds by position and steps a write statement once. The values outlive the
    // statement, so their texts are lent rather than copied.
    template<typename... Values>
    Result<void> execute(std::string_view sql, const Values&... values)
    {
        Statement statement = TRY(prepare(sql));
        TRY(statement.bind_all<TextBinding::Borrowed>(values...));
        return statement.run();
    }

    std::int64_t last_insert_rowid() const;
    // Rows the last finished INSERT, UPDATE or DELETE matched.
    std::int64_t changes() const;

private:
    explicit Connection(sqlite3* handle) : m_handle(handle) {}

    sqlite3* m_handle { nullptr };
};

// The journal's save: an id of 0 or less inserts the values and returns the new id; any other
// updates the row with that id (bound after the values) and returns it, or fails with
// "no <record> with id N" when no row has it (deleted meanwhile, e.g. by another window on
// the same journal: nothing was stored).
template<typename... Values>
Result<std::int64_t> insert_or_update(Connection& connection, std::string_view record, std::int64_t id,
    std::string_view insert_sql, std::string_view update_sql, const Values&... values)
{
    if (id <= 0) {
        TRY(connection.execute(insert_sql, values...));
        return connection.last_insert_rowid();
    }
    TRY(connection.execute(update_sql, values..., id));
    if (connection.changes() == 0)
        return Error("no " + std::string(record) + " with id " + std::to_string(id));
    return id;
}

}
