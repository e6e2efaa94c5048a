#include "bridge.h"

#include "db/records.h"
#include "engine/app_state.h"
#include "engine/commands.h"
#include "engine/journal_commands.h"
#include "wire/arguments.h"
#include "wire/records.h"
#include "wire/values.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using platform::AppHandle;
using platform::Invocation;

namespace {

// The inputs of one command, read one at a time in table order. Each reader fails with
// the text the page receives: "invalid args `KEY` for command `NAME`: " and the reason.
class CommandInputs {
public:
    CommandInputs(const Invocation& call, const AppHandle& app)
        : m_call(call)
        , m_args(call.arguments(call.name()))
        , m_app(app)
    {
    }

    Result<std::shared_ptr<AppState>> state() const
    {
        auto state = find_app_state(m_app);
        if (!state)
            return Error("state not managed for field `state` on command `" + m_call.name() + "`: AppState is not registered");
        return state;
    }

    Result<std::string> text(std::string_view key) const { return m_args.read(key, wire::read_string); }
    Result<std::int64_t> i64(std::string_view key) const { return m_args.read(key, wire::read_i64); }
    Result<std::uint64_t> u64(std::string_view key) const { return m_args.read(key, wire::read_u64); }
    Result<bool> boolean(std::string_view key) const { return m_args.read(key, wire::read_bool); }
    Result<db::Event> event(std::string_view key) const { return m_args.read(key, wire::read_event); }
    Result<db::Reminder> reminder(std::string_view key) const { return m_args.read(key, wire::read_reminder); }
    // An absent key reads as none, like null.
    Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const { return m_args.read_optional(key, wire::read_i64); }

private:
    const Invocation& m_call;
    wire::Arguments m_args;
    const AppHandle& m_app;
};

// A command's answer as JSON text, or the error text that rejects the call.
using CommandResult = Result<std::string>;

std::string json_null() { return "null"; }
std::string json_bool(bool value) { return value ? "true" : "false"; }
std::string json_number(std::int64_t value) { return std::to_string(value); }

CommandResult null_or_error(Result<void> result)
{
    if (result.is_error())
        return result.release_error();
    return json_null();
}

CommandResult number_or_error(Result<std::int64_t> result)
{
    if (result.is_error())
        return result.release_error();
    return json_number(result.value());
}

void answer(Invocation& call, CommandResult result)
{
    if (result.is_error())
        call.reject(result.error().message());
    else
        call.resolve_json_text(result.release_value());
}

// A command's body: reads its inputs in order, stops at the first failure, and gives the
// answer.
using CommandBody = CommandResult (*)(const CommandInputs&, const AppHandle&);

// The capture engine's commands.

CommandResult toggle_pause(const CommandInputs& in, const AppHandle& app)
{
    auto state = TRY(in.state());
    return json_bool(engine::toggle_pause(app, *state));
}

CommandResult get_pause_state(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    return json_bool(engine::get_pause_state(*state));
}

CommandResult update_interval(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto seconds = TRY(in.u64("seconds"));
    engine::update_interval(*state, seconds);
    return json_null();
}

CommandResult get_timeline(const CommandInputs& in, const AppHandle&)
{
    auto date = TRY(in.text("date"));
    auto base_dir = TRY(in.text("baseDir"));
    return engine::get_timeline_text(date, base_dir);
}

CommandResult get_image_base64(const CommandInputs& in, const AppHandle&)
{
    auto path = TRY(in.text("path"));
    return engine::get_image_base64_json(path);
}

// The journal commands and write_file.

CommandResult update_db_path(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto path = TRY(in.text("path"));
    return null_or_error(engine::update_db_path(*state, path));
}

CommandResult get_tags(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto tags = TRY(engine::get_tags(*state));
    return wire::write_tags_json(tags);
}

CommandResult add_tag(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto name = TRY(in.text("name"));
    auto parent_id = TRY(in.optional_i64("parentId"));
    auto color = TRY(in.text("color"));
    return number_or_error(engine::add_tag(*state, name, parent_id, color));
}

CommandResult delete_tag(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto id = TRY(in.i64("id"));
    return null_or_error(engine::delete_tag(*state, id));
}

CommandResult get_events(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto date = TRY(in.text("date"));
    auto events = TRY(engine::get_events(*state, date));
    return wire::write_events_json(events);
}

CommandResult get_events_range(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto start_date = TRY(in.text("startDate"));
    auto end_date = TRY(in.text("endDate"));
    auto events = TRY(engine::get_events_range(*state, start_date, end_date));
    return wire::write_events_json(events);
}

CommandResult save_event(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto event = TRY(in.event("event"));
    return number_or_error(engine::save_event(*state, event));
}

CommandResult delete_event(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto id = TRY(in.i64("id"));
    return null_or_error(engine::delete_event(*state, id));
}

CommandResult get_reminders(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto date = TRY(in.text("date"));
    auto reminders = TRY(engine::get_reminders(*state, date));
    return wire::write_reminders_json(reminders);
}

CommandResult save_reminder(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto reminder = TRY(in.reminder("reminder"));
    return number_or_error(engine::save_reminder(*state, reminder));
}

CommandResult delete_reminder(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto id = TRY(in.i64("id"));
    return null_or_error(engine::delete_reminder(*state, id));
}

CommandResult toggle_reminder(const CommandInputs& in, const AppHandle&)
{
    auto state = TRY(in.state());
    auto id = TRY(in.i64("id"));
    auto is_completed = TRY(in.boolean("isCompleted"));
    return null_or_error(engine::toggle_reminder(*state, id, is_completed));
}

CommandResult write_file(const CommandInputs& in, const AppHandle&)
{
    auto path = TRY(in.text("path"));
    auto content = TRY(in.text("content"));
    return null_or_error(engine::write_file(path, content));
}

struct Command {
    std::string_view name;
    CommandBody body;
};

// Names are matched whole and byte for byte.
constexpr Command COMMANDS[] = {
    { "toggle_pause", toggle_pause },
    { "get_pause_state", get_pause_state },
    { "update_interval", update_interval },
    { "get_timeline", get_timeline },
    { "get_image_base64", get_image_base64 },
    { "update_db_path", update_db_path },
    { "get_tags", get_tags },
    { "add_tag", add_tag },
    { "delete_tag", delete_tag },
    { "get_events", get_events },
    { "get_events_range", get_events_range },
    { "save_event", save_event },
    { "delete_event", delete_event },
    { "get_reminders", get_reminders },
    { "save_reminder", save_reminder },
    { "delete_reminder", delete_reminder },
    { "toggle_reminder", toggle_reminder },
    { "write_file", write_file },
};

template<std::size_t size>
constexpr bool each_name_once(const Command (&table)[size])
{
    for (std::size_t i = 0; i < size; ++i) {
        for (std::size_t j = i + 1; j < size; ++j) {
            if (table[i].name == table[j].name)
                return false;
        }
    }
    return true;
}

// A second row of the same name could never be reached.
static_assert(each_name_once(COMMANDS), "the command table must hold each command name exactly once");

}

bool dispatch_command(Invocation& call, const AppHandle& app)
{
    for (const auto& command : COMMANDS) {
        if (command.name == call.name()) {
            CommandInputs inputs(call, app);
            answer(call, command.body(inputs, app));
            return true;
        }
    }
    return false;
}

std::vector<std::string_view> command_names()
{
    std::vector<std::string_view> names;
    for (const auto& command : COMMANDS)
        names.push_back(command.name);
    return names;
}
