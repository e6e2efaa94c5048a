// The command table through dispatch_command: names, inputs read in table order, argument
// error texts, results and body errors, over a real journal file in a temporary folder.

#include "bridge.h"
#include "tray.h"

#include "engine/app_state.h"
#include "platform/tray.h"
#include "support/call_answer.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::Json;

namespace {

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override { app.manage(state); }

    CallAnswer call(const std::string& name, const std::string& args_json)
    {
        auto answer = std::make_shared<CallAnswer>();
        platform::Invocation invocation(name, Json::parse(args_json), record_into(answer));
        handled = dispatch_command(invocation, app);
        return *answer;
    }

    CallAnswer call_raw(const std::string& name, std::vector<std::uint8_t> bytes = { 1, 2, 3 })
    {
        auto answer = std::make_shared<CallAnswer>();
        platform::Invocation invocation(name, std::move(bytes), record_into(answer));
        handled = dispatch_command(invocation, app);
        return *answer;
    }

    // Sets the journal path to a fresh database file in the folder.
    void open_journal()
    {
        auto answer = call("update_db_path", Json { { "path", journal().string() } }.dump());
        ASSERT_TRUE(answer.ok) << answer.json_text;
    }

    fs::path journal() const { return folder / "journal.db"; }

    std::string tags_json()
    {
        auto answer = call("get_tags", "{}");
        EXPECT_TRUE(answer.ok) << answer.json_text;
        return answer.json_text;
    }

    TempDir temp;
    const fs::path& folder { temp.path() };
    std::shared_ptr<RecordingApp> core { std::make_shared<RecordingApp>() };
    platform::AppHandle app { core };
    std::shared_ptr<AppState> state { std::make_shared<AppState>() };
    bool handled { false };
};

struct Case {
    const char* title;
    const char* command;
    const char* args;
    // The answer's JSON text on success, or the rejection's text.
    bool ok;
    const char* expected;
};

// The rows run in order, with a journal open that holds main tag 1, its sub tag 2 and
// reminder 1.
const Case TABLE[] = {
    { "no arguments needed, empty object", "get_pause_state", "{}", true, "false" },
    { "extra keys are ignored", "get_pause_state", R"({"x":1,"seconds":"no"})", true, "false" },
    { "extra keys beside the read ones", "delete_event", R"({"id":99,"ID":"x"})", true, "null" },

    { "missing key", "update_interval", "{}", false,
        "invalid args `seconds` for command `update_interval`: command update_interval missing required key seconds" },
    { "arguments not an object", "get_events", "[\"2026-03-01\"]", false,
        "invalid args `date` for command `get_events`: command get_events missing required key date" },
    { "arguments null", "write_file", "null", false,
        "invalid args `path` for command `write_file`: command write_file missing required key path" },
    { "keys are case-sensitive", "get_events", R"({"Date":"2026-03-01"})", false,
        "invalid args `date` for command `get_events`: command get_events missing required key date" },

    { "u64 negative is out of range", "update_interval", R"({"seconds":-1})", false,
        "invalid args `seconds` for command `update_interval`: invalid value: integer `-1`, expected u64" },
    { "u64 fraction is the wrong kind", "update_interval", R"({"seconds":60.5})", false,
        "invalid args `seconds` for command `update_interval`: invalid type: floating point `60.5`, expected u64" },
    { "u64 whole number with an exponent is a float", "update_interval", R"({"seconds":6e1})", false,
        "invalid args `seconds` for command `update_interval`: invalid type: floating point `60.0`, expected u64" },
    { "u64 as a string", "update_interval", R"({"seconds":"60"})", false,
        "invalid args `seconds` for command `update_interval`: invalid type: string \"60\", expected u64" },
    { "u64 null", "update_interval", R"({"seconds":null})", false,
        "invalid args `seconds` for command `update_interval`: invalid type: null, expected u64" },
    { "u64 at its top", "update_interval", R"({"seconds":18446744073709551615})", true, "null" },

    { "i64 above its top", "delete_tag", R"({"id":9223372036854775808})", false,
        "invalid args `id` for command `delete_tag`: invalid value: integer `9223372036854775808`, expected i64" },
    { "i64 negative runs the body", "delete_tag", R"({"id":-1})", true, "null" },
    { "i64 at its bottom", "delete_event", R"({"id":-9223372036854775808})", true, "null" },
    { "i64 boolean", "delete_reminder", R"({"id":true})", false,
        "invalid args `id` for command `delete_reminder`: invalid type: boolean `true`, expected i64" },
    { "i64 array", "delete_tag", R"({"id":[1]})", false,
        "invalid args `id` for command `delete_tag`: invalid type: sequence, expected i64" },

    { "optional i64 as a string of digits", "add_tag", R"({"name":"A","parentId":"5","color":"#fff"})", false,
        "invalid args `parentId` for command `add_tag`: invalid type: string \"5\", expected i64" },
    { "optional i64 above its top", "add_tag", R"({"name":"A","parentId":9223372036854775808,"color":"#fff"})", false,
        "invalid args `parentId` for command `add_tag`: invalid value: integer `9223372036854775808`, expected i64" },
    { "first bad input in reading order wins", "add_tag", "{}", false,
        "invalid args `name` for command `add_tag`: command add_tag missing required key name" },
    { "name read before parentId", "add_tag", R"({"name":7,"parentId":"x"})", false,
        "invalid args `name` for command `add_tag`: invalid type: integer `7`, expected a string" },
    { "parentId read before color", "add_tag", R"({"name":"A","parentId":{}})", false,
        "invalid args `parentId` for command `add_tag`: invalid type: map, expected i64" },
    { "color read last", "add_tag", R"({"name":"A","parentId":null})", false,
        "invalid args `color` for command `add_tag`: command add_tag missing required key color" },

    { "boolean as 1", "toggle_reminder", R"({"id":1,"isCompleted":1})", false,
        "invalid args `isCompleted` for command `toggle_reminder`: invalid type: integer `1`, expected a boolean" },
    { "boolean under the snake_case key", "toggle_reminder", R"({"id":1,"is_completed":true})", false,
        "invalid args `isCompleted` for command `toggle_reminder`: command toggle_reminder missing required key isCompleted" },
    { "id read before isCompleted", "toggle_reminder", R"({"isCompleted":"yes"})", false,
        "invalid args `id` for command `toggle_reminder`: command toggle_reminder missing required key id" },
    { "toggle_reminder runs", "toggle_reminder", R"({"id":1,"isCompleted":true})", true, "null" },

    { "text null", "get_reminders", R"({"date":null})", false,
        "invalid args `date` for command `get_reminders`: invalid type: null, expected a string" },
    { "text number", "get_events_range", R"({"startDate":"2026-03-01","endDate":20260307})", false,
        "invalid args `endDate` for command `get_events_range`: invalid type: integer `20260307`, expected a string" },
    { "empty text is a text", "get_events", R"({"date":""})", true, "[]" },

    { "record null", "save_reminder", R"({"reminder":null})", false,
        "invalid args `reminder` for command `save_reminder`: invalid type: null, expected struct Reminder" },
    { "record as a string", "save_event", R"({"event":"{}"})", false,
        "invalid args `event` for command `save_event`: invalid type: string \"{}\", expected struct Event" },
    { "record field error", "save_event",
        R"({"event":{"id":0,"date":"2026-03-01","start_minute":30.5,"end_minute":60,"main_tag_id":1,"content":""}})", false,
        "invalid args `event` for command `save_event`: invalid type: floating point `30.5`, expected i32" },
    { "record missing field", "save_reminder", R"({"reminder":{"id":0,"date":"2026-03-01","minute":5,"content":"x"}})", false,
        "invalid args `reminder` for command `save_reminder`: missing field `is_completed`" },
    { "record array too short", "save_event", R"({"event":[0,"2026-03-01",0,60,1,null]})", false,
        "invalid args `event` for command `save_event`: invalid length 6, expected struct Event with 7 elements" },
    { "event as an array of seven", "save_event", R"({"event":[0,"2026-03-01",0,60,1,null,"array form"]})", true, "1" },
    { "event as an object", "save_event",
        R"({"event":{"id":0,"date":"2026-03-01","start_minute":60,"end_minute":90,"main_tag_id":1,"content":"object form"}})", true, "2" },
    { "reminder as an array of five", "save_reminder", R"({"reminder":[0,"2026-03-01",600,"call",false]})", true, "2" },
    { "event update of no row", "save_event", R"({"event":[301,"2026-03-01",0,60,1,null,"gone"]})", false,
        "no event with id 301" },
    { "reminder update of no row", "save_reminder", R"({"reminder":[301,"2026-03-01",600,"gone",false]})", false,
        "no reminder with id 301" },

    { "timeline of a date that does not parse", "get_timeline", R"({"date":"2026-02-30","baseDir":"/nonexistent"})", true, "[]" },
    { "timeline of a folder that does not exist", "get_timeline", R"({"date":"2026-03-01","baseDir":"/nonexistent"})", true, "[]" },
    { "timeline reads date before baseDir", "get_timeline", R"({"baseDir":1})", false,
        "invalid args `date` for command `get_timeline`: command get_timeline missing required key date" },
    { "image of a missing file", "get_image_base64", R"({"path":"/nonexistent/shot.jpg"})", false,
        "No such file or directory (os error 2)" },
    { "image path not a text", "get_image_base64", R"({"path":["a"]})", false,
        "invalid args `path` for command `get_image_base64`: invalid type: sequence, expected a string" },

    { "body error passed on unchanged", "delete_tag", R"({"id":1})", false, "FOREIGN KEY constraint failed" },
    { "write_file without content", "write_file", R"({"path":"/nonexistent/out.json"})", false,
        "invalid args `content` for command `write_file`: command write_file missing required key content" },
    { "write_file error text", "write_file", R"({"path":"/nonexistent/out.json","content":"x"})", false,
        "No such file or directory (os error 2)" },
};

}

TEST_F(BridgeTest, CommandTable)
{
    open_journal();
    ASSERT_TRUE(call("add_tag", R"({"name":"Work","color":"#3b82f6"})").ok);
    ASSERT_TRUE(call("add_tag", R"({"name":"Meetings","parentId":1,"color":"#fff"})").ok);
    ASSERT_TRUE(call("save_reminder", R"({"reminder":{"id":0,"date":"2026-03-01","minute":5,"content":"x","is_completed":false}})").ok);

    for (const auto& row : TABLE) {
        SCOPED_TRACE(row.title);
        auto answer = call(row.command, row.args);
        EXPECT_TRUE(handled);
        ASSERT_EQ(answer.answers, 1);
        EXPECT_EQ(answer.ok, row.ok);
        EXPECT_EQ(row.ok ? answer.json_text : answer.error(), row.expected);
    }
}

TEST_F(BridgeTest, NamesMatchWholeAndByteForByte)
{
    for (auto name : command_names()) {
        SCOPED_TRACE(name);
        auto answer = call(std::string(name), "{}");
        EXPECT_TRUE(handled);
        EXPECT_EQ(answer.answers, 1);
    }

    platform::AppHandlers handlers;
    handlers.command_handler = dispatch_command;
    for (std::string name : { "Get_tags", "get_tags ", " get_tags", "get_tag", "get_tagsx", "GET_PAUSE_STATE", "" }) {
        SCOPED_TRACE(name);
        auto answer = std::make_shared<CallAnswer>();
        {
            platform::Invocation invocation(name, Json::object(), record_into(answer));
            EXPECT_FALSE(dispatch_command(invocation, app));
            EXPECT_FALSE(invocation.answered());
            platform::route_invocation(handlers, invocation, app);
        }
        ASSERT_EQ(answer->answers, 1);
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->error(), "Command " + name + " not found");
    }
}

// The table and the page name the same commands: a name the page calls but the table lacks
// would be "not found", a row the page never calls would be dead.
TEST(BridgeTable, ServesExactlyTheCommandsThePageCalls)
{
    std::set<std::string> page_calls;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(QUENLORY_SOURCE_DIR) / "web" / "src")) {
        auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".js" && extension != ".vue"))
            continue;
        std::ifstream file(entry.path());
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // invoke('name', ...): a plugin's "plugin:…|…" is no command name.
        for (auto at = text.find("invoke("); at != std::string::npos; at = text.find("invoke(", at + 1)) {
            auto quote = text.find_first_not_of(" \t\n", at + 7);
            if (quote == std::string::npos || text[quote] != '\'')
                continue;
            auto end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_", quote + 1);
            if (end != std::string::npos && end > quote + 1 && text[end] == '\'')
                page_calls.insert(text.substr(quote + 1, end - quote - 1));
        }
    }
    auto names = command_names();
    std::set<std::string> table(names.begin(), names.end());
    EXPECT_EQ(table.size(), names.size()) << "a name stands twice in the table";
    EXPECT_EQ(table, page_calls);
}

TEST_F(BridgeTest, ResultsAreTheRecordsJsonForms)
{
    open_journal();
    EXPECT_EQ(tags_json(), "[]");
    EXPECT_EQ(call("add_tag", R"({"name":"工作","color":"#3b82f6"})").json_text, "1");
    EXPECT_EQ(call("add_tag", R"({"name":"Sub \"q\"","parentId":1,"color":"#fff"})").json_text, "2");
    EXPECT_EQ(tags_json(), R"([{"id":1,"name":"工作","parent_id":null,"color":"#3b82f6"},{"id":2,"name":"Sub \"q\"","parent_id":1,"color":"#fff"}])");

    EXPECT_EQ(call("save_event", R"({"event":[0,"2026-03-01",60,120,1,2,"a"]})").json_text, "1");
    EXPECT_EQ(call("get_events", R"({"date":"2026-03-01"})").json_text,
        R"([{"id":1,"date":"2026-03-01","start_minute":60,"end_minute":120,"main_tag_id":1,"sub_tag_id":2,"content":"a"}])");
    EXPECT_EQ(call("get_events_range", R"({"startDate":"2026-03-01","endDate":"2026-03-07"})").json_text,
        call("get_events", R"({"date":"2026-03-01"})").json_text);

    EXPECT_EQ(call("save_reminder", R"({"reminder":[0,"2026-03-01",600,"x",true]})").json_text, "1");
    EXPECT_EQ(call("get_reminders", R"({"date":"2026-03-01"})").json_text,
        R"([{"id":1,"date":"2026-03-01","minute":600,"content":"x","is_completed":true}])");
}

TEST_F(BridgeTest, AddTagWithoutParentMakesAMainTagAndRejectedCallsStoreNothing)
{
    open_journal();
    EXPECT_TRUE(call("add_tag", R"({"name":"A","color":"#111"})").ok);
    EXPECT_TRUE(call("add_tag", R"({"name":"B","parentId":null,"color":"#222"})").ok);
    EXPECT_FALSE(call("add_tag", R"({"name":"C","parentId":"1","color":"#333"})").ok);
    EXPECT_FALSE(call("add_tag", R"({"name":"D","parentId":1})").ok);
    EXPECT_EQ(tags_json(), R"([{"id":1,"name":"A","parent_id":null,"color":"#111"},{"id":2,"name":"B","parent_id":null,"color":"#222"}])");
}

TEST_F(BridgeTest, JournalCommandsWithoutPathFailAfterTheirArgumentsAreRead)
{
    struct Row {
        const char* command;
        const char* args;
        const char* expected;
    };
    const Row rows[] = {
        { "get_tags", "{}", "Database path not set" },
        { "add_tag", R"({"name":"A","color":"#fff"})", "Database path not set" },
        { "delete_tag", R"({"id":1})", "Database path not set" },
        { "get_events", R"({"date":"2026-03-01"})", "Database path not set" },
        { "get_events_range", R"({"startDate":"a","endDate":"b"})", "Database path not set" },
        { "save_event", R"({"event":[0,"2026-03-01",0,1,1,null,""]})", "Database path not set" },
        { "delete_event", R"({"id":1})", "Database path not set" },
        { "get_reminders", R"({"date":"2026-03-01"})", "Database path not set" },
        { "save_reminder", R"({"reminder":[0,"2026-03-01",0,"",false]})", "Database path not set" },
        { "delete_reminder", R"({"id":1})", "Database path not set" },
        { "toggle_reminder", R"({"id":1,"isCompleted":false})", "Database path not set" },
        { "save_event", R"({"event":5})", "invalid args `event` for command `save_event`: invalid type: integer `5`, expected struct Event" },
        { "delete_tag", "{}", "invalid args `id` for command `delete_tag`: command delete_tag missing required key id" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        EXPECT_EQ(call(row.command, row.args).error(), row.expected);
    }
}

TEST_F(BridgeTest, UpdateDbPathFailureKeepsThePathInForce)
{
    open_journal();
    ASSERT_TRUE(call("add_tag", R"({"name":"A","color":"#111"})").ok);
    std::string missing = (folder / "no-such-folder" / "j.db").string();
    EXPECT_EQ(call("update_db_path", Json { { "path", missing } }.dump()).error(), "unable to open database file: " + missing);
    EXPECT_EQ(tags_json(), R"([{"id":1,"name":"A","parent_id":null,"color":"#111"}])");
}

TEST_F(BridgeTest, UpdateIntervalStoresWhatItReadsAndNothingElse)
{
    struct Row {
        const char* args;
        std::uint64_t interval_after;
    };
    const Row rows[] = {
        { R"({"seconds":-1})", 30 },
        { R"({"seconds":-5})", 30 },
        { R"({"seconds":2.5})", 30 },
        { R"({"seconds":"60"})", 30 },
        { R"({"seconds":0})", 0 },
        { R"({"seconds":1})", 1 },
        { R"({"seconds":120,"extra":true})", 120 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        call("update_interval", row.args);
        EXPECT_EQ(state->interval_secs.load(), row.interval_after);
    }
    EXPECT_FALSE(state->is_paused->load());
}

TEST_F(BridgeTest, TogglePauseFlipsRelabelsTheTrayItemAndEmits)
{
    // Before the tray exists the flag flips and the event goes out all the same.
    EXPECT_EQ(call("toggle_pause", "{}").json_text, "true");
    EXPECT_EQ(call("toggle_pause", R"({"ignored":1})").json_text, "false");

    auto item = platform::create_tray_menu_item("toggle", "暂停记录", true).release_value();
    attach_toggle_item(*state, item);
    EXPECT_EQ(call("toggle_pause", "{}").json_text, "true");
    EXPECT_EQ(item->text(), "恢复记录");
    EXPECT_EQ(call("get_pause_state", "{}").json_text, "true");
    EXPECT_EQ(call("toggle_pause", "{}").json_text, "false");
    EXPECT_EQ(item->text(), "暂停记录");
    EXPECT_EQ(call("get_pause_state", "{}").json_text, "false");

    std::vector<std::pair<std::string, Json>> expected = {
        { "pause-state-changed", true }, { "pause-state-changed", false },
        { "pause-state-changed", true }, { "pause-state-changed", false },
    };
    EXPECT_EQ(core->emitted(), expected);
}

TEST_F(BridgeTest, RawBytesFailTheFirstJsonArgument)
{
    struct Row {
        const char* command;
        bool ok;
        const char* expected;
    };
    const Row rows[] = {
        { "toggle_pause", true, "true" },
        { "get_pause_state", true, "true" },
        { "get_tags", false, "Database path not set" },
        { "update_interval", false, "invalid args `seconds` for command `update_interval`: command update_interval expected a value for key seconds but the IPC call used a bytes payload" },
        { "add_tag", false, "invalid args `name` for command `add_tag`: command add_tag expected a value for key name but the IPC call used a bytes payload" },
        { "get_timeline", false, "invalid args `date` for command `get_timeline`: command get_timeline expected a value for key date but the IPC call used a bytes payload" },
        { "save_event", false, "invalid args `event` for command `save_event`: command save_event expected a value for key event but the IPC call used a bytes payload" },
        { "write_file", false, "invalid args `path` for command `write_file`: command write_file expected a value for key path but the IPC call used a bytes payload" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        auto answer = call_raw(row.command);
        EXPECT_TRUE(handled);
        EXPECT_EQ(answer.ok, row.ok);
        EXPECT_EQ(row.ok ? answer.json_text : answer.error(), row.expected);
    }
    EXPECT_EQ(state->interval_secs.load(), 30u);
}

TEST_F(BridgeTest, ImageBase64OfSmallFiles)
{
    struct Row {
        std::string bytes;
        const char* expected;
    };
    const Row rows[] = { { "", "\"\"" }, { "a", "\"YQ==\"" }, { "ab", "\"YWI=\"" }, { "abc", "\"YWJj\"" }, { std::string("\xff\0\x10", 3), "\"/wAQ\"" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        fs::path file = folder / "shot.jpg";
        write_text_file(file, row.bytes);
        auto answer = call("get_image_base64", Json { { "path", file.string() } }.dump());
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.json_text, row.expected);
    }
}

TEST_F(BridgeTest, WriteFileRejectedBeforeTheBodyLeavesTheFileAlone)
{
    fs::path file = folder / "export.json";
    write_text_file(file, "keep");
    EXPECT_FALSE(call("write_file", Json { { "path", file.string() } }.dump()).ok);
    EXPECT_FALSE(call("write_file", Json { { "path", file.string() }, { "content", nullptr } }.dump()).ok);
    EXPECT_EQ(fs::file_size(file), 4u);

    fs::path fresh = folder / "fresh.json";
    EXPECT_FALSE(call("write_file", Json { { "path", fresh.string() } }.dump()).ok);
    EXPECT_FALSE(fs::exists(fresh));

    // Works without a journal path.
    EXPECT_EQ(call("write_file", Json { { "path", file.string() }, { "content", "[1]" } }.dump()).json_text, "null");
    EXPECT_EQ(read_text_file(file), "[1]");
}

TEST_F(BridgeTest, TimelineListsTheDaysShots)
{
    write_text_file(folder / "2026-03-01" / "09-30-00.jpg", "x");
    write_text_file(folder / "2026-03-02" / "01-00-00.jpg", "x");
    auto answer = call("get_timeline", Json { { "date", "2026-03-01" }, { "baseDir", folder.string() } }.dump());
    ASSERT_TRUE(answer.ok);
    // The text as sent, keys in their fixed order: parsing first would sort them.
    const std::string day = (folder / "2026-03-01" / "09-30-00.jpg").string();
    const std::string next = (folder / "2026-03-02" / "01-00-00.jpg").string();
    EXPECT_EQ(answer.json_text,
        R"([{"isNextDay":false,"path":")" + day + R"(","time":"09:30:00"},)"
        + R"({"isNextDay":true,"path":")" + next + R"(","time":"01:00:00"}])");
}

TEST(BridgeWithoutState, CommandsNeedingStateSayItIsNotManaged)
{
    platform::AppHandle app(std::make_shared<RecordingApp>());
    for (std::string name : { "toggle_pause", "get_tags", "update_interval" }) {
        auto answer = std::make_shared<CallAnswer>();
        platform::Invocation invocation(name, Json::object(), record_into(answer));
        EXPECT_TRUE(dispatch_command(invocation, app));
        EXPECT_EQ(answer->error(), "state not managed for field `state` on command `" + name + "`: AppState is not registered");
    }
    // Commands without state run.
    auto answer = std::make_shared<CallAnswer>();
    platform::Invocation invocation("get_timeline", Json { { "date", "x" }, { "baseDir", "/" } }, record_into(answer));
    EXPECT_TRUE(dispatch_command(invocation, app));
    EXPECT_EQ(answer->json_text, "[]");
}
