#pragma once

// A prepared SQLite statement that finalises itself. Parameters are bound by position from 1;
// columns are read by index from 0 with the journal's conversions and error texts.

#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// How a text parameter reaches SQLite: copied at once, or read in place until the
// statement is done, which the caller must then keep the text alive and unchanged for.
enum class TextBinding {
    Copied,
    Borrowed,
};

class Statement {
public:
    Statement(Statement&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
        , m_connection(other.m_connection)
    {
    }
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // SQLite takes its own copy of the text.
    Result<void> bind_text(int index, std::string_view text);
    // No copy: the text must outlive every step of the statement.
    Result<void> bind_text_borrowed(int index, std::string_view text);
    Result<void> bind_int64(int index, std::int64_t value);
    Result<void> bind_null(int index);

    // Binds the values to ?1, ?2, ... in order. Kinds: text, signed 64-bit, signed 32-bit
    // (widened), boolean (1 or 0), optional signed 64-bit (NULL when absent). Texts are
    // copied unless the caller asks to lend them.
    template<TextBinding texts = TextBinding::Copied, typename... Values>
    Result<void> bind_all(const Values&... values)
    {
        [[maybe_unused]] int index = 0;
        Result<void> result;
        (void)((result = bind_value<texts>(++index, values), !result.is_error()) && ...);
        return result;
    }

    // Steps once; true while a row is available.
    Result<bool> step();
    // Steps a write statement, which must finish without a row.
    Result<void> run();

    Result<std::int64_t> column_int64(int index) const;
    Result<std::int32_t> column_int32(int index) const;
    Result<std::optional<std::int64_t>> column_optional_int64(int index) const;
    Result<bool> column_bool(int index) const;
    Result<std::string> column_text(int index) const;

    // Reads the columns from 0 on into the fields in order, each by its kind (the kinds of
    // bind_all); stops at the first failure.
    template<typename... Fields>
    Result<void> read_columns(Fields&... fields) const
    {
        [[maybe_unused]] int index = 0;
        Result<void> result;
        (void)((result = read_column(index++, fields), !result.is_error()) && ...);
        return result;
    }

    // Steps through every row and turns each into a record; the first failure drops the list.
    template<typename Record, typename ReadRow>
    Result<std::vector<Record>> collect(ReadRow read_row)
    {
        std::vector<Record> records;
        while (TRY(step()))
            records.push_back(TRY(read_row(*this)));
        return records;
    }

private:
    // Only a connection makes statements, from handles it prepared.
    friend class Connection;
    Statement(sqlite3_stmt* handle, sqlite3* connection) : m_handle(handle), m_connection(connection) {}

    template<TextBinding texts, typename Value>
    Result<void> bind_value(int index, const Value& value)
    {
        if constexpr (std::is_same_v<Value, std::string>)
            return texts == TextBinding::Borrowed ? bind_text_borrowed(index, value) : bind_text(index, value);
        else if constexpr (std::is_same_v<Value, bool>)
            return bind_int64(index, value ? 1 : 0);
        else if constexpr (std::is_same_v<Value, std::int64_t> || std::is_same_v<Value, std::int32_t>)
            return bind_int64(index, value);
        else if constexpr (std::is_same_v<Value, std::optional<std::int64_t>>)
            return value ? bind_int64(index, *value) : bind_null(index);
        else
            static_assert(!sizeof(Value), "no binding for this kind of value");
    }

    template<typename Field>
    Result<void> read_column(int index, Field& field) const
    {
        if constexpr (std::is_same_v<Field, std::string>)
            field = TRY(column_text(index));
        else if constexpr (std::is_same_v<Field, bool>)
            field = TRY(column_bool(index));
        else if constexpr (std::is_same_v<Field, std::int64_t>)
            field = TRY(column_int64(index));
        else if constexpr (std::is_same_v<Field, std::int32_t>)
            field = TRY(column_int32(index));
        else if constexpr (std::is_same_v<Field, std::optional<std::int64_t>>)
            field = TRY(column_optional_int64(index));
        else
            static_assert(!sizeof(Field), "no column reader for this kind of field");
        return {};
    }

    Error column_type_error(int index) const;

    sqlite3_stmt* m_handle { nullptr };
    sqlite3* m_connection { nullptr };
};

// The engine's current message on the connection, unchanged.
Error engine_error(sqlite3* connection);

}
