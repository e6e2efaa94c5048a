#include "wire/record_readers.h"
#include "wire/records.h"
#include "wire/values.h"

#include <array>
#include <cstdint>

namespace wire {

using db::Event;
using db::Reminder;

namespace {

using json = nlohmann::json;

template<typename Record>
struct FieldRule {
    std::string_view key;
    // Whether the object form may leave the field out (it is then none).
    bool may_be_absent;
    Result<void> (*read)(const json& value, Record& record);
};

template<typename>
struct MemberOf;
template<typename Record, typename Value>
struct MemberOf<Value Record::*> {
    using type = Record;
};

template<auto Member, auto Reader>
Result<void> read_member(const json& value, typename MemberOf<decltype(Member)>::type& record)
{
    record.*Member = TRY(Reader(value));
    return {};
}

// In declaration order, the order of EventField and of the array form.
const FieldRule<Event> EVENT_FIELDS[] = {
    { "id", false, read_member<&Event::id, read_i64> },
    { "date", false, read_member<&Event::date, read_string> },
    { "start_minute", false, read_member<&Event::start_minute, read_i32> },
    { "end_minute", false, read_member<&Event::end_minute, read_i32> },
    { "main_tag_id", false, read_member<&Event::main_tag_id, read_i64> },
    { "sub_tag_id", true, read_member<&Event::sub_tag_id, read_optional_i64> },
    { "content", false, read_member<&Event::content, read_string> },
};

const FieldRule<Reminder> REMINDER_FIELDS[] = {
    { "id", false, read_member<&Reminder::id, read_i64> },
    { "date", false, read_member<&Reminder::date, read_string> },
    { "minute", false, read_member<&Reminder::minute, read_i32> },
    { "content", false, read_member<&Reminder::content, read_string> },
    { "is_completed", false, read_member<&Reminder::is_completed, read_bool> },
};

template<typename Record, std::size_t N>
std::optional<std::size_t> match_key(const FieldRule<Record> (&fields)[N], std::string_view key)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].key == key)
            return i;
    }
    return std::nullopt;
}

template<typename Record, std::size_t N>
Result<Record> read_object(const FieldRule<Record> (&fields)[N], const json::object_t& members)
{
    // The parsed object holds each key once (the last one given) and iterates in byte order.
    Record record;
    std::array<bool, N> seen {};
    for (const auto& [key, value] : members) {
        const auto field = match_key(fields, key);
        if (!field)
            continue;
        TRY(fields[*field].read(value, record));
        seen[*field] = true;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (!seen[i] && !fields[i].may_be_absent)
            return Error(missing_field_text(fields[i].key));
    }
    return record;
}

template<typename Record, std::size_t N>
Result<Record> read_array(const FieldRule<Record> (&fields)[N], const json::array_t& elements, std::string_view short_expected)
{
    Record record;
    for (std::size_t i = 0; i < N; ++i) {
        if (i == elements.size())
            return Error(invalid_length_text(i, short_expected));
        TRY(fields[i].read(elements[i], record));
    }
    if (elements.size() > N)
        return Error(invalid_length_text(elements.size(), "fewer elements in array"));
    return record;
}

}

std::string invalid_length_text(std::size_t length, std::string_view expected)
{
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field_text(std::string_view key)
{
    return "missing field `" + std::string(key) + "`";
}

std::string expected_event_text(const json& found)
{
    return invalid_type_text(found, "struct Event");
}

std::string expected_reminder_text(const json& found)
{
    return invalid_type_text(found, "struct Reminder");
}

std::optional<EventField> match_event_key(std::string_view key)
{
    const auto index = match_key(EVENT_FIELDS, key);
    return index ? std::optional(static_cast<EventField>(*index)) : std::nullopt;
}

std::optional<ReminderField> match_reminder_key(std::string_view key)
{
    const auto index = match_key(REMINDER_FIELDS, key);
    return index ? std::optional(static_cast<ReminderField>(*index)) : std::nullopt;
}

Result<Event> read_event_object(const json::object_t& members)
{
    return read_object(EVENT_FIELDS, members);
}

Result<Event> read_event_array(const json::array_t& elements)
{
    return read_array(EVENT_FIELDS, elements, "struct Event with 7 elements");
}

Result<Reminder> read_reminder_object(const json::object_t& members)
{
    return read_object(REMINDER_FIELDS, members);
}

Result<Reminder> read_reminder_array(const json::array_t& elements)
{
    return read_array(REMINDER_FIELDS, elements, "struct Reminder with 5 elements");
}

namespace {

template<typename Record>
Result<Record> read_record(const json& value, Result<Record> (*from_object)(const json::object_t&),
    Result<Record> (*from_array)(const json::array_t&), std::string (*expected)(const json&))
{
    if (value.is_object())
        return from_object(value.get_ref<const json::object_t&>());
    if (value.is_array())
        return from_array(value.get_ref<const json::array_t&>());
    return Error(expected(value));
}

}

Result<Event> read_event(const json& value)
{
    return read_record(value, read_event_object, read_event_array, expected_event_text);
}

Result<Reminder> read_reminder(const json& value)
{
    return read_record(value, read_reminder_object, read_reminder_array, expected_reminder_text);
}

}
