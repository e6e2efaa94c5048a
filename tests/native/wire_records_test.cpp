#include "wire/record_readers.h"
#include "wire/records.h"
#include "wire/values.h"
#include "support/records.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

json parse(const std::string& text)
{
    json value = json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << text;
    return value;
}

std::string tag_json(const db::Tag& tag)
{
    std::string out;
    wire::write_tag_json(tag, out);
    return out;
}

TEST(RecordWriters, FieldsInDeclarationOrderWithoutWhitespace)
{
    EXPECT_EQ(tag_json({ 1, "工作", std::nullopt, "#007AFF" }), R"({"id":1,"name":"工作","parent_id":null,"color":"#007AFF"})");
    EXPECT_EQ(tag_json({ 2, "写代码", 1, "#fff" }), R"({"id":2,"name":"写代码","parent_id":1,"color":"#fff"})");

    std::string event = "prefix:";
    wire::write_event_json(make_event(-3, "2024-05-01", INT32_MIN, 1439, INT64_MAX, 2, ""), event);
    EXPECT_EQ(event, R"(prefix:{"id":-3,"date":"2024-05-01","start_minute":-2147483648,"end_minute":1439,"main_tag_id":9223372036854775807,"sub_tag_id":2,"content":""})");

    std::string reminder;
    wire::write_reminder_json({ 1, "2024-05-01", 30, "喝水", true }, reminder);
    EXPECT_EQ(reminder, R"({"id":1,"date":"2024-05-01","minute":30,"content":"喝水","is_completed":true})");
    reminder.clear();
    wire::write_reminder_json({ 2, "d", 0, "", false }, reminder);
    EXPECT_EQ(reminder, R"({"id":2,"date":"d","minute":0,"content":"","is_completed":false})");
}

TEST(RecordWriters, TextEscapes)
{
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        { "say \"hi\"\nbye", R"("say \"hi\"\nbye")" },
        { "back\\slash /solidus", R"("back\\slash /solidus")" },
        { "\b\t\f\r", R"("\b\t\f\r")" },
        { std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")" },
        { "\x7f 中文 😀", "\"\x7f 中文 😀\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string written = tag_json({ 1, c.text, std::nullopt, "" });
        EXPECT_EQ(written, R"({"id":1,"name":)" + c.written + R"(,"parent_id":null,"color":""})");
        EXPECT_EQ(parse(written)["name"], c.text);
    }
}

TEST(RecordWriters, ListsAreArrays)
{
    EXPECT_EQ(wire::write_tags_json({}), "[]");
    EXPECT_EQ(wire::write_events_json({}), "[]");
    EXPECT_EQ(wire::write_reminders_json({}), "[]");
    EXPECT_EQ(wire::write_tags_json({ { 1, "a", std::nullopt, "x" }, { 2, "b", 1, "y" } }),
        R"([{"id":1,"name":"a","parent_id":null,"color":"x"},{"id":2,"name":"b","parent_id":1,"color":"y"}])");
    EXPECT_EQ(wire::write_reminders_json({ { 1, "d", 1, "c", false }, { 2, "d", 2, "c", true } }),
        R"([{"id":1,"date":"d","minute":1,"content":"c","is_completed":false},{"id":2,"date":"d","minute":2,"content":"c","is_completed":true}])");
    EXPECT_EQ(parse(wire::write_events_json({ make_event(1, "d", 1, 2, 3, std::nullopt, "c"), make_event(2, "d", 1, 2, 3, 4, "c") })).size(), 2u);
}

TEST(FoundDescriptions, ByKindOfValue)
{
    struct Case {
        std::string json;
        std::string found;
    };
    const Case cases[] = {
        { "null", "null" },
        { "true", "boolean `true`" },
        { "false", "boolean `false`" },
        { "0", "integer `0`" },
        { "-5", "integer `-5`" },
        { "18446744073709551615", "integer `18446744073709551615`" },
        { "-9223372036854775808", "integer `-9223372036854775808`" },
        { "30.0", "floating point `30.0`" },
        { "30.5", "floating point `30.5`" },
        { "5e0", "floating point `5.0`" },
        { "0.1", "floating point `0.1`" },
        { "-0.0", "floating point `-0.0`" },
        { "1e-7", "floating point `0.0000001`" },
        { "1.5e300", "floating point `15" + std::string(299, '0') + ".0`" },
        { "18446744073709551616", "floating point `18446744073709552000.0`" },
        { "-9223372036854775809", "floating point `-9223372036854776000.0`" },
        { R"("5")", R"(string "5")" },
        { R"("a\"b\\c\nd\t\u0001\u007f\u0085é")", "string \"a\\\"b\\\\c\\nd\\t\\u{1}\\u{7f}\\u{85}é\"" },
        { "[1]", "sequence" },
        { "{}", "map" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(wire::describe_found(parse(c.json)), c.found);
    }
}

TEST(ValueReaders, ReasonsAsTheBridgeGivesThem)
{
    struct Case {
        std::string json;
        std::string i64, i32, u64, text, flag;
    };
    const std::string ok;
    const Case cases[] = {
        { "-9223372036854775808", ok, "invalid value: integer `-9223372036854775808`, expected i32", "invalid value: integer `-9223372036854775808`, expected u64",
            "invalid type: integer `-9223372036854775808`, expected a string", "invalid type: integer `-9223372036854775808`, expected a boolean" },
        { "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64", "invalid value: integer `9223372036854775808`, expected i32", ok,
            "invalid type: integer `9223372036854775808`, expected a string", "invalid type: integer `9223372036854775808`, expected a boolean" },
        { "2147483648", ok, "invalid value: integer `2147483648`, expected i32", ok, "invalid type: integer `2147483648`, expected a string",
            "invalid type: integer `2147483648`, expected a boolean" },
        { "-2147483649", ok, "invalid value: integer `-2147483649`, expected i32", "invalid value: integer `-2147483649`, expected u64",
            "invalid type: integer `-2147483649`, expected a string", "invalid type: integer `-2147483649`, expected a boolean" },
        { "-2147483648", ok, ok, "invalid value: integer `-2147483648`, expected u64", "invalid type: integer `-2147483648`, expected a string",
            "invalid type: integer `-2147483648`, expected a boolean" },
        { "60.5", "invalid type: floating point `60.5`, expected i64", "invalid type: floating point `60.5`, expected i32",
            "invalid type: floating point `60.5`, expected u64", "invalid type: floating point `60.5`, expected a string",
            "invalid type: floating point `60.5`, expected a boolean" },
        { R"("")", R"(invalid type: string "", expected i64)", R"(invalid type: string "", expected i32)", R"(invalid type: string "", expected u64)", ok,
            R"(invalid type: string "", expected a boolean)" },
        { "false", "invalid type: boolean `false`, expected i64", "invalid type: boolean `false`, expected i32", "invalid type: boolean `false`, expected u64",
            "invalid type: boolean `false`, expected a string", ok },
        { "null", "invalid type: null, expected i64", "invalid type: null, expected i32", "invalid type: null, expected u64",
            "invalid type: null, expected a string", "invalid type: null, expected a boolean" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const json value = parse(c.json);
        auto reason = [](const auto& result) { return result.is_error() ? result.error().message() : std::string(); };
        EXPECT_EQ(reason(wire::read_i64(value)), c.i64);
        EXPECT_EQ(reason(wire::read_i32(value)), c.i32);
        EXPECT_EQ(reason(wire::read_u64(value)), c.u64);
        EXPECT_EQ(reason(wire::read_string(value)), c.text);
        EXPECT_EQ(reason(wire::read_bool(value)), c.flag);
    }
    EXPECT_EQ(VALUE(wire::read_i64(parse("-9223372036854775808"))), INT64_MIN);
    EXPECT_EQ(VALUE(wire::read_u64(parse("18446744073709551615"))), UINT64_MAX);
    EXPECT_EQ(VALUE(wire::read_optional_i64(parse("null"))), std::nullopt);
    EXPECT_EQ(VALUE(wire::read_optional_i64(parse("7"))), std::optional<std::int64_t>(7));
    EXPECT_EQ(error_of(wire::read_optional_i64(parse("\"7\""))), R"(invalid type: string "7", expected i64)");
}

// A complete event object with the case's members merged in; a member given as null is
// removed (JSON merge patch).
std::string event_object(const std::string& change = "")
{
    json object = parse(R"({"id":5,"date":"2024-05-01","start_minute":60,"end_minute":120,"main_tag_id":1,"sub_tag_id":2,"content":"c"})");
    if (!change.empty())
        object.merge_patch(parse(change));
    return object.dump();
}

TEST(EventReader, ObjectAndArrayForms)
{
    const db::Event full = make_event(5, "2024-05-01", 60, 120, 1, 2, "c");
    const db::Event no_sub = make_event(5, "2024-05-01", 60, 120, 1, std::nullopt, "c");
    struct Case {
        std::string json;
        std::optional<db::Event> event;
        std::string error;
    };
    const Case cases[] = {
        { event_object(), full, "" },
        { event_object(R"({"sub_tag_id":null})"), no_sub, "" },
        { R"({"id":5,"date":"2024-05-01","start_minute":60,"end_minute":120,"main_tag_id":1,"sub_tag_id":null,"content":"c"})", no_sub, "" },
        { event_object(R"({"id":-9})"), make_event(-9, "2024-05-01", 60, 120, 1, 2, "c"), "" },
        { event_object(R"({"content":""})"), make_event(5, "2024-05-01", 60, 120, 1, 2, ""), "" },
        { event_object(R"({"extra":{"x":[1]},"Id":"bad"})"), full, "" },
        // The text repeats a key: the last value counts.
        { R"({"id":"bad","id":5,"date":"2024-05-01","start_minute":60,"end_minute":120,"main_tag_id":1,"sub_tag_id":2,"content":"c"})", full, "" },
        { R"({"id":5,"id":"bad","date":"2024-05-01","start_minute":60,"end_minute":120,"main_tag_id":1,"sub_tag_id":2,"content":"c"})", std::nullopt,
            R"(invalid type: string "bad", expected i64)" },
        { event_object(R"({"start_minute":null,"startMinute":60})"), std::nullopt, "missing field `start_minute`" },
        { event_object(R"({"start_minute":2147483648})"), std::nullopt, "invalid value: integer `2147483648`, expected i32" },
        { event_object(R"({"end_minute":-2147483649})"), std::nullopt, "invalid value: integer `-2147483649`, expected i32" },
        { event_object(R"({"start_minute":30.5})"), std::nullopt, "invalid type: floating point `30.5`, expected i32" },
        { event_object(R"({"start_minute":30.0})"), std::nullopt, "invalid type: floating point `30.0`, expected i32" },
        { event_object(R"({"id":"5"})"), std::nullopt, R"(invalid type: string "5", expected i64)" },
        { event_object(R"({"id":9223372036854775808})"), std::nullopt, "invalid value: integer `9223372036854775808`, expected i64" },
        { event_object(R"({"main_tag_id":1e3})"), std::nullopt, "invalid type: floating point `1000.0`, expected i64" },
        { event_object(R"({"sub_tag_id":"2"})"), std::nullopt, R"(invalid type: string "2", expected i64)" },
        { R"({"id":5,"date":"2024-05-01","start_minute":60,"end_minute":120,"main_tag_id":1,"content":null})", std::nullopt,
            "invalid type: null, expected a string" },
        // Members are visited in byte order of their keys: content before date before start_minute.
        { event_object(R"({"date":5,"start_minute":"x"})"), std::nullopt, "invalid type: integer `5`, expected a string" },
        { event_object(R"({"content":[],"date":5})"), std::nullopt, "invalid type: sequence, expected a string" },
        // Missing fields are judged after all members, in declaration order.
        { event_object(R"({"id":null,"start_minute":true})"), std::nullopt, "invalid type: boolean `true`, expected i32" },
        { R"({"content":"c","main_tag_id":1})", std::nullopt, "missing field `id`" },
        { R"({"id":1,"date":"d","start_minute":1,"end_minute":2,"main_tag_id":1})", std::nullopt, "missing field `content`" },
        { "{}", std::nullopt, "missing field `id`" },
        // The array form: fields by position, sub_tag_id present.
        { R"([5,"2024-05-01",60,120,1,2,"c"])", full, "" },
        { R"([5,"2024-05-01",60,120,1,null,"c"])", no_sub, "" },
        { R"([5,"2024-05-01",60,120,1,"c"])", std::nullopt, R"(invalid type: string "c", expected i64)" },
        { R"([5,"2024-05-01",60,120,1,null])", std::nullopt, "invalid length 6, expected struct Event with 7 elements" },
        { "[]", std::nullopt, "invalid length 0, expected struct Event with 7 elements" },
        { R"([5,"2024-05-01",60,120,1,null,"c",8])", std::nullopt, "invalid length 8, expected fewer elements in array" },
        { R"([5,"2024-05-01",60.5,120,1,null,"c",8])", std::nullopt, "invalid type: floating point `60.5`, expected i32" },
        { R"([5,7,60])", std::nullopt, "invalid type: integer `7`, expected a string" },
        // Neither object nor array.
        { R"("{}")", std::nullopt, R"(invalid type: string "{}", expected struct Event)" },
        { "null", std::nullopt, "invalid type: null, expected struct Event" },
        { "3", std::nullopt, "invalid type: integer `3`, expected struct Event" },
        { "true", std::nullopt, "invalid type: boolean `true`, expected struct Event" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto read = wire::read_event(parse(c.json));
        EXPECT_EQ(error_of(read), c.error.empty() ? "<no error>" : c.error);
        if (c.event && !read.is_error()) {
            EXPECT_EQ(read.value(), *c.event);
        }
    }
}

TEST(ReminderReader, ObjectAndArrayForms)
{
    const db::Reminder done { 3, "2024-05-01", 30, "喝水", true };
    struct Case {
        std::string json;
        std::optional<db::Reminder> reminder;
        std::string error;
    };
    const Case cases[] = {
        { R"({"id":3,"date":"2024-05-01","minute":30,"content":"喝水","is_completed":true})", done, "" },
        { R"([3,"2024-05-01",30,"喝水",true])", done, "" },
        { R"({"id":3,"date":"2024-05-01","minute":30,"content":"喝水","is_completed":1})", std::nullopt, "invalid type: integer `1`, expected a boolean" },
        { R"({"id":3,"date":"2024-05-01","minute":30,"content":"喝水","isCompleted":true})", std::nullopt, "missing field `is_completed`" },
        { R"({"date":"2024-05-01","minute":30,"is_completed":true})", std::nullopt, "missing field `id`" },
        { R"({"id":3,"date":"2024-05-01","is_completed":true})", std::nullopt, "missing field `minute`" },
        { R"({"id":3,"date":"2024-05-01","minute":1e1,"content":"x","is_completed":false})", std::nullopt, "invalid type: floating point `10.0`, expected i32" },
        { R"([3,"2024-05-01",30,"喝水"])", std::nullopt, "invalid length 4, expected struct Reminder with 5 elements" },
        { R"([3,"2024-05-01",30,"喝水",true,null])", std::nullopt, "invalid length 6, expected fewer elements in array" },
        { R"([3,"2024-05-01",30,"喝水",0,null])", std::nullopt, "invalid type: integer `0`, expected a boolean" },
        { "null", std::nullopt, "invalid type: null, expected struct Reminder" },
        { R"("x")", std::nullopt, R"(invalid type: string "x", expected struct Reminder)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto read = wire::read_reminder(parse(c.json));
        EXPECT_EQ(error_of(read), c.error.empty() ? "<no error>" : c.error);
        if (c.reminder && !read.is_error()) {
            EXPECT_EQ(read.value(), *c.reminder);
        }
    }
}

TEST(RecordKeys, MatchExactBytesOnly)
{
    EXPECT_EQ(wire::match_event_key("sub_tag_id"), wire::EventField::SubTagId);
    EXPECT_EQ(wire::match_event_key("content"), wire::EventField::Content);
    EXPECT_EQ(wire::match_reminder_key("is_completed"), wire::ReminderField::IsCompleted);
    for (std::string_view key : { "subTagId", "Content", "content ", "", "minute" })
        EXPECT_EQ(wire::match_event_key(key), std::nullopt) << key;
    for (std::string_view key : { "isCompleted", "start_minute", "ID" })
        EXPECT_EQ(wire::match_reminder_key(key), std::nullopt) << key;
}

}
