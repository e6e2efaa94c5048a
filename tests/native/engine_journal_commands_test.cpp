#include "db_fixture.h"
#include "engine/journal_commands.h"
#include "support/other_user.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include <sys/stat.h>

namespace {

class JournalCommands : public ::testing::Test {
protected:
    AppState state;
    TempDir dir;
    const std::string first = dir.file("first.db");
    const std::string second = dir.file("second.db");
};

TEST_F(JournalCommands, EveryCommandFailsUntilAPathIsSet)
{
    const std::vector<std::pair<std::string, std::function<std::string()>>> commands = {
        { "get_tags", [&] { return error_of(engine::get_tags(state)); } },
        { "add_tag", [&] { return error_of(engine::add_tag(state, "a", std::nullopt, "#fff")); } },
        { "delete_tag", [&] { return error_of(engine::delete_tag(state, 1)); } },
        { "get_events", [&] { return error_of(engine::get_events(state, "2024-05-01")); } },
        { "get_events_range", [&] { return error_of(engine::get_events_range(state, "2024-05-01", "2024-05-31")); } },
        { "save_event", [&] { return error_of(engine::save_event(state, make_event(0, "2024-05-01", 0, 10, 1, std::nullopt, ""))); } },
        { "delete_event", [&] { return error_of(engine::delete_event(state, 1)); } },
        { "get_reminders", [&] { return error_of(engine::get_reminders(state, "2024-05-01")); } },
        { "save_reminder", [&] { return error_of(engine::save_reminder(state, { 0, "2024-05-01", 10, "x", false })); } },
        { "delete_reminder", [&] { return error_of(engine::delete_reminder(state, 1)); } },
        { "toggle_reminder", [&] { return error_of(engine::toggle_reminder(state, 1, true)); } },
    };
    for (const auto& [name, run] : commands) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(), "Database path not set");
    }
    // A failed first update leaves the state without a path.
    const std::string missing = dir.file("missing") + "/journal.db";
    EXPECT_EQ(error_of(engine::update_db_path(state, missing)), "unable to open database file: " + missing);
    EXPECT_EQ(error_of(engine::get_tags(state)), "Database path not set");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    EXPECT_OK(engine::update_db_path(state, first));
    for (const auto& [name, run] : commands) {
        SCOPED_TRACE(name);
        EXPECT_NE(run(), "Database path not set");
    }
}

TEST_F(JournalCommands, BodiesPassTheStoredPathAndTheirResults)
{
    EXPECT_OK(engine::update_db_path(state, first));
    EXPECT_EQ(state.db_path, first);

    const auto main_tag = VALUE(engine::add_tag(state, "工作", std::nullopt, "#007AFF"));
    const auto sub_tag = VALUE(engine::add_tag(state, "写代码", main_tag, "#34C759"));
    EXPECT_EQ(error_of(engine::add_tag(state, "x", 99, "#fff")), "FOREIGN KEY constraint failed");

    const auto event_id = VALUE(engine::save_event(state, make_event(0, "2024-05-01", 60, 120, main_tag, sub_tag, "a")));
    EXPECT_EQ(VALUE(engine::save_event(state, make_event(event_id, "2024-05-01", 30, 120, main_tag, sub_tag, "b"))), event_id);
    EXPECT_OK(engine::save_event(state, make_event(0, "2024-05-03", 0, 10, main_tag, std::nullopt, "c")));
    const auto day = VALUE(engine::get_events(state, "2024-05-01"));
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(day[0], make_event(event_id, "2024-05-01", 30, 120, main_tag, sub_tag, "b"));
    EXPECT_EQ(VALUE(engine::get_events_range(state, "2024-05-01", "2024-05-03")).size(), 2u);

    EXPECT_OK(engine::delete_event(state, event_id));
    // The main tag is still used by the other event: its sub tag goes, the tag stays.
    EXPECT_EQ(error_of(engine::delete_tag(state, main_tag)), "FOREIGN KEY constraint failed");
    EXPECT_EQ(VALUE(engine::get_tags(state)).size(), 1u);

    const auto reminder_id = VALUE(engine::save_reminder(state, { 0, "2024-05-01", 90, "喝水", false }));
    EXPECT_OK(engine::toggle_reminder(state, reminder_id, true));
    const auto reminders = VALUE(engine::get_reminders(state, "2024-05-01"));
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0], (db::Reminder { reminder_id, "2024-05-01", 90, "喝水", true }));
    EXPECT_OK(engine::delete_reminder(state, reminder_id));
    EXPECT_TRUE(VALUE(engine::get_reminders(state, "2024-05-01")).empty());
}

TEST_F(JournalCommands, AnotherPathSwitchesFilesAndAFailedOneKeepsTheLast)
{
    EXPECT_OK(engine::update_db_path(state, first));
    EXPECT_OK(engine::add_tag(state, "in first", std::nullopt, "#fff"));

    EXPECT_OK(engine::update_db_path(state, second));
    EXPECT_TRUE(VALUE(engine::get_tags(state)).empty());
    EXPECT_OK(engine::add_tag(state, "in second", std::nullopt, "#fff"));

    const std::string missing = dir.file("missing") + "/journal.db";
    EXPECT_EQ(error_of(engine::update_db_path(state, missing)), "unable to open database file: " + missing);
    EXPECT_EQ(VALUE(engine::get_tags(state)).at(0).name, "in second");

    // The same path again: the tables stay as they are.
    EXPECT_OK(engine::update_db_path(state, first));
    EXPECT_OK(engine::update_db_path(state, first));
    const auto tags = VALUE(engine::get_tags(state));
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "in first");
}

TEST_F(JournalCommands, CommandsWaitForThePathLock)
{
    EXPECT_OK(engine::update_db_path(state, first));
    std::unique_lock lock(state.db_path_mutex);
    auto tags = std::async(std::launch::async, [&] { return engine::get_tags(state); });
    // While the lock is held elsewhere the command cannot have finished.
    EXPECT_EQ(tags.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    lock.unlock();
    EXPECT_OK(tags.get());
}

TEST_F(JournalCommands, ANewJournalIsTheOwnersAloneFromItsCreation)
{
    auto mode_of = [](const std::string& path) { return std::filesystem::status(path).permissions() & std::filesystem::perms::all; };
    const auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    mode_t previous = umask(022);
    EXPECT_OK(engine::update_db_path(state, first));
    umask(previous);
    EXPECT_EQ(mode_of(first), owner_only);
    EXPECT_OK(engine::save_reminder(state, db::Reminder { 0, "2024-03-10", 60, "私人", false }));
    // A journal that exists keeps its mode.
    { std::ofstream touch(second); }
    std::filesystem::permissions(second, std::filesystem::perms(0644));
    EXPECT_OK(engine::update_db_path(state, second));
    EXPECT_EQ(mode_of(second), std::filesystem::perms(0644));

    if (!can_act_as_another_user())
        GTEST_SKIP() << "reading as another user needs root and setpriv";
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    EXPECT_TRUE(another_user_can_read(second)) << "the check can read what is open";
    EXPECT_FALSE(another_user_can_read(first));
}

TEST_F(JournalCommands, WriteFileReplacesTheWholeContent)
{
    const std::string path = dir.file("export.json");
    struct Case {
        std::string name;
        std::string content;
    };
    const Case cases[] = {
        { "new file", R"([{"tag":"工作"}])" },
        { "shorter content over a longer file", "[]" },
        { "line ends and bytes as given", std::string("a\r\nb\n\xEF\xBB\xBF\0z\0", 11) },
        { "a content larger than one pipe or page", std::string(5'000'000, 'x') },
        { "empty content", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_OK(engine::write_file(path, c.content));
        EXPECT_EQ(read_bytes(path), c.content);
    }
    // It needs no database path.
    EXPECT_FALSE(state.db_path.has_value());
}

TEST_F(JournalCommands, WriteFileFailuresGiveTheSystemsMessage)
{
    const std::string missing_folder = dir.file("missing") + "/export.json";
    const std::string with_nul = dir.file("ex") + std::string(1, '\0') + "port.json";
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        { missing_folder, "No such file or directory (os error 2)" },
        { dir.path().string(), "Is a directory (os error 21)" },
        // Not a file to replace: a device is refused, not written to.
        { "/dev/full", "Not a regular file: /dev/full" },
        { with_nul, "file name contained an unexpected NUL byte" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(error_of(engine::write_file(c.path, "content")), c.error);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}
