#include "wire/records.h"

#include "wire/json_text.h"

#include <string_view>
#include <utility>

namespace wire {

using db::Event;
using db::Reminder;
using db::Tag;

namespace {

void write_value(std::int64_t value, std::string& out)
{
    out += std::to_string(value);
}

void write_value(std::int32_t value, std::string& out)
{
    write_value(std::int64_t(value), out);
}

void write_value(const std::optional<std::int64_t>& value, std::string& out)
{
    if (value)
        write_value(*value, out);
    else
        out += "null";
}

void write_value(bool value, std::string& out)
{
    out += value ? "true" : "false";
}

void write_value(const std::string& text, std::string& out)
{
    append_json_string(out, text);
}

template<typename Value>
struct Member {
    std::string_view key;
    const Value& value;
};

template<typename Value>
Member<Value> member(std::string_view key, const Value& value)
{
    return { key, value };
}

// {"key":value,...} with the members in the order given.
template<typename... Values>
void write_object(std::string& out, const Member<Values>&... members)
{
    bool first = true;
    auto write_member = [&](std::string_view key, const auto& value) {
        out += std::exchange(first, false) ? "" : ",";
        append_json_string(out, key);
        out += ':';
        write_value(value, out);
    };
    out += '{';
    (write_member(members.key, members.value), ...);
    out += '}';
}

template<typename Record, void (*Write)(const Record&, std::string&)>
std::string write_list(const std::vector<Record>& records)
{
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            out += ',';
        Write(records[i], out);
    }
    out += ']';
    return out;
}

}

void write_tag_json(const Tag& tag, std::string& out)
{
    write_object(out, member("id", tag.id), member("name", tag.name), member("parent_id", tag.parent_id),
        member("color", tag.color));
}

void write_event_json(const Event& event, std::string& out)
{
    write_object(out, member("id", event.id), member("date", event.date), member("start_minute", event.start_minute),
        member("end_minute", event.end_minute), member("main_tag_id", event.main_tag_id),
        member("sub_tag_id", event.sub_tag_id), member("content", event.content));
}

void write_reminder_json(const Reminder& reminder, std::string& out)
{
    write_object(out, member("id", reminder.id), member("date", reminder.date), member("minute", reminder.minute),
        member("content", reminder.content), member("is_completed", reminder.is_completed));
}

std::string write_tags_json(const std::vector<Tag>& tags)
{
    return write_list<Tag, write_tag_json>(tags);
}

std::string write_events_json(const std::vector<Event>& events)
{
    return write_list<Event, write_event_json>(events);
}

std::string write_reminders_json(const std::vector<Reminder>& reminders)
{
    return write_list<Reminder, write_reminder_json>(reminders);
}

}
