#include "db/statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <string_view>

namespace db {

namespace {

std::string_view storage_class_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

// The bytes that begin a sequence of two to four: the sequence's width and the range of its
// second byte, narrowed after E0, ED, F0 and F4 where it would begin an overlong form, a
// surrogate or a code point above U+10FFFF. Every later byte is any continuation byte.
struct LeadBytes {
    unsigned char first, last;
    int width;
    unsigned char second_low, second_high;
};
constexpr LeadBytes LEAD_BYTES[] = {
    { 0xC2, 0xDF, 2, 0x80, 0xBF }, { 0xE0, 0xE0, 3, 0xA0, 0xBF }, { 0xE1, 0xEC, 3, 0x80, 0xBF },
    { 0xED, 0xED, 3, 0x80, 0x9F }, { 0xEE, 0xEF, 3, 0x80, 0xBF }, { 0xF0, 0xF0, 4, 0x90, 0xBF },
    { 0xF1, 0xF3, 4, 0x80, 0xBF }, { 0xF4, 0xF4, 4, 0x80, 0x8F },
};

// Checks the bytes as UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// On a fault returns its description: "invalid utf-8 sequence of N bytes from index I", or
// "incomplete utf-8 byte sequence from index I" when the text ends inside a sequence.
std::optional<std::string> utf8_fault(std::string_view bytes)
{
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto is_continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        const unsigned char first = at(i);
        auto invalid = [&](int length) {
            return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(start);
        };
        auto incomplete = [&] { return "incomplete utf-8 byte sequence from index " + std::to_string(start); };
        if (first < 0x80) {
            ++i;
            continue;
        }
        const auto lead = std::find_if(std::begin(LEAD_BYTES), std::end(LEAD_BYTES),
            [&](const LeadBytes& range) { return first >= range.first && first <= range.last; });
        if (lead == std::end(LEAD_BYTES))
            return invalid(1);
        for (int k = 1; k < lead->width; ++k) {
            if (start + k >= bytes.size())
                return incomplete();
            const unsigned char byte = at(start + k);
            const bool fits = k == 1 ? (byte >= lead->second_low && byte <= lead->second_high) : is_continuation(byte);
            if (!fits)
                return invalid(k);
        }
        i = start + lead->width;
    }
    return std::nullopt;
}

}

Error engine_error(sqlite3* connection)
{
    const char* message = sqlite3_errmsg(connection);
    return Error(message ? message : "out of memory");
}

Statement::~Statement()
{
    // A failure while finalising repeats the statement's last error and is of no use here.
    sqlite3_finalize(m_handle);
}

namespace {

int bind_text_with(sqlite3_stmt* handle, int index, std::string_view text, void (*destructor)(void*))
{
    // A null pointer would bind NULL; an empty text is a text. The 64-bit length: a text
    // past 2 GiB is refused as too big instead of cut short.
    const char* data = text.data() ? text.data() : "";
    return sqlite3_bind_text64(handle, index, data, static_cast<sqlite3_uint64>(text.size()), destructor, SQLITE_UTF8);
}

}

Result<void> Statement::bind_text(int index, std::string_view text)
{
    if (bind_text_with(m_handle, index, text, SQLITE_TRANSIENT) != SQLITE_OK)
        return engine_error(m_connection);
    return {};
}

Result<void> Statement::bind_text_borrowed(int index, std::string_view text)
{
    if (bind_text_with(m_handle, index, text, SQLITE_STATIC) != SQLITE_OK)
        return engine_error(m_connection);
    return {};
}

Result<void> Statement::bind_int64(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_handle, index, value) != SQLITE_OK)
        return engine_error(m_connection);
    return {};
}

Result<void> Statement::bind_null(int index)
{
    if (sqlite3_bind_null(m_handle, index) != SQLITE_OK)
        return engine_error(m_connection);
    return {};
}

Result<bool> Statement::step()
{
    switch (sqlite3_step(m_handle)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        return engine_error(m_connection);
    }
}

Result<void> Statement::run()
{
    if (TRY(step()))
        return Error("statement returned a row where none was expected");
    return {};
}

Error Statement::column_type_error(int index) const
{
    const char* name = sqlite3_column_name(m_handle, index);
    return Error("Invalid column type " + std::string(storage_class_name(sqlite3_column_type(m_handle, index)))
        + " at index: " + std::to_string(index) + ", name: " + (name ? name : ""));
}

Result<std::int64_t> Statement::column_int64(int index) const
{
    if (sqlite3_column_type(m_handle, index) != SQLITE_INTEGER)
        return column_type_error(index);
    return static_cast<std::int64_t>(sqlite3_column_int64(m_handle, index));
}

Result<std::int32_t> Statement::column_int32(int index) const
{
    const std::int64_t value = TRY(column_int64(index));
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return Error("Integer " + std::to_string(value) + " out of range at index " + std::to_string(index));
    return static_cast<std::int32_t>(value);
}

Result<std::optional<std::int64_t>> Statement::column_optional_int64(int index) const
{
    if (sqlite3_column_type(m_handle, index) == SQLITE_NULL)
        return std::nullopt;
    return TRY(column_int64(index));
}

Result<bool> Statement::column_bool(int index) const
{
    return TRY(column_int64(index)) != 0;
}

Result<std::string> Statement::column_text(int index) const
{
    if (sqlite3_column_type(m_handle, index) != SQLITE_TEXT)
        return column_type_error(index);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, index));
    const int size = sqlite3_column_bytes(m_handle, index);
    std::string text(data ? data : "", data ? static_cast<std::size_t>(size) : 0);
    if (auto fault = utf8_fault(text))
        return Error(*fault + " at index " + std::to_string(index));
    return text;
}

}
