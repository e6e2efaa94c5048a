#include "db/records.h"

#include <string_view>

namespace db {

namespace {

void write_string(std::string_view text, std::string& out)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += HEX[(c >> 4) & 0xF];
                out += HEX[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void write_integer(std::int64_t value, std::string& out)
{
    out += std::to_string(value);
}

void write_optional(const std::optional<std::int64_t>& value, std::string& out)
{
    if (value)
        write_integer(*value, out);
    else
        out += "null";
}

// Writes "key": with the comma that separates it from the member before.
void write_key(std::string_view key, bool first, std::string& out)
{
    if (!first)
        out += ',';
    write_string(key, out);
    out += ':';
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
    out += '{';
    write_key("id", true, out);
    write_integer(tag.id, out);
    write_key("name", false, out);
    write_string(tag.name, out);
    write_key("parent_id", false, out);
    write_optional(tag.parent_id, out);
    write_key("color", false, out);
    write_string(tag.color, out);
    out += '}';
}

void write_event_json(const Event& event, std::string& out)
{
    out += '{';
    write_key("id", true, out);
    write_integer(event.id, out);
    write_key("date", false, out);
    write_string(event.date, out);
    write_key("start_minute", false, out);
    write_integer(event.start_minute, out);
    write_key("end_minute", false, out);
    write_integer(event.end_minute, out);
    write_key("main_tag_id", false, out);
    write_integer(event.main_tag_id, out);
    write_key("sub_tag_id", false, out);
    write_optional(event.sub_tag_id, out);
    write_key("content", false, out);
    write_string(event.content, out);
    out += '}';
}

void write_reminder_json(const Reminder& reminder, std::string& out)
{
    out += '{';
    write_key("id", true, out);
    write_integer(reminder.id, out);
    write_key("date", false, out);
    write_string(reminder.date, out);
    write_key("minute", false, out);
    write_integer(reminder.minute, out);
    write_key("content", false, out);
    write_string(reminder.content, out);
    write_key("is_completed", false, out);
    out += reminder.is_completed ? "true" : "false";
    out += '}';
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
