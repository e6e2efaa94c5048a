#include "db/connection.h"

#include <sqlite3.h>

#include <utility>

namespace db {

Result<Connection> Connection::open(const std::string& path)
{
    // SQLite takes a C string: a NUL inside would silently open another file.
    if (auto nul = path.find('\0'); nul != std::string::npos)
        return Error("nul byte found in provided data at position: " + std::to_string(nul));

    sqlite3* handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (!handle)
            return Error(sqlite3_errstr(rc));
        std::string message = sqlite3_errmsg(handle);
        if ((rc & 0xff) == SQLITE_CANTOPEN)
            message += ": " + path;
        sqlite3_close(handle);
        return Error(std::move(message));
    }
    // From here on the destructor closes the handle on every path.
    Connection connection(handle);
    sqlite3_extended_result_codes(handle, 1);
    if (sqlite3_busy_timeout(handle, BUSY_TIMEOUT_MS) != SQLITE_OK)
        return engine_error(handle);
    // Debian builds SQLite with foreign keys off by default; the journal relies on them.
    int enabled = 0;
    if (sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled) != SQLITE_OK)
        return engine_error(handle);
    if (!enabled)
        return Error("foreign key enforcement is not available in this SQLite build");
    return connection;
}

Connection::Connection(Connection&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

Connection::~Connection()
{
    // Every statement is finalised before its connection goes; a failure to close is ignored.
    // close_v2 still releases the file should a statement outlive the connection object.
    sqlite3_close_v2(m_handle);
}

Result<Statement> Connection::prepare(std::string_view sql)
{
    sqlite3_stmt* handle = nullptr;
    const int rc = sqlite3_prepare_v2(m_handle, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(handle);
        std::string message = sqlite3_errmsg(m_handle);
#if SQLITE_VERSION_NUMBER >= 3038000
        // sqlite3_error_offset came with 3.38.0; older engines report no position.
        if ((rc & 0xff) == SQLITE_ERROR) {
            if (const int offset = sqlite3_error_offset(m_handle); offset >= 0)
                message += " in " + std::string(sql) + " at offset " + std::to_string(offset);
        }
#endif
        return Error(std::move(message));
    }
    return Statement(handle, m_handle);
}

std::int64_t Connection::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(m_handle);
}

std::int64_t Connection::changes() const
{
    return sqlite3_changes64(m_handle);
}

}
