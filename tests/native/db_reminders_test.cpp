#include "db/journal.h"
#include "db_fixture.h"

#include <gtest/gtest.h>

namespace {

class Reminders : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(db::init_db(path).is_error()); }

    std::int64_t save(const db::Reminder& reminder) { return VALUE(db::save_reminder(path, reminder)); }
    std::vector<std::string> rows() { return query_rows(path, "SELECT * FROM reminders ORDER BY id"); }

    TempDir dir;
    const std::string path = dir.file("journal.db");
};

TEST_F(Reminders, DayIsReadByMinuteWithDoneAndOpenAlike)
{
    EXPECT_TRUE(VALUE(db::get_reminders(path, "2024-05-01")).empty());
    save({ 0, "2024-05-01", 600, "late", false });
    save({ 0, "2024-05-01", 30, "early", true });
    save({ 0, "2024-05-02", 0, "other day", false });
    save({ 0, "2024-05-01", 300, "middle", false });

    const auto reminders = VALUE(db::get_reminders(path, "2024-05-01"));
    ASSERT_EQ(reminders.size(), 3u);
    EXPECT_EQ(reminders[0].minute, 30);
    EXPECT_EQ(reminders[0].content, "early");
    EXPECT_TRUE(reminders[0].is_completed);
    EXPECT_EQ(reminders[1].minute, 300);
    EXPECT_EQ(reminders[2].minute, 600);
    EXPECT_FALSE(reminders[2].is_completed);
    EXPECT_EQ(reminders[2].id, 1);
    EXPECT_TRUE(VALUE(db::get_reminders(path, "2024-5-1")).empty());
}

TEST_F(Reminders, SaveInsertsOrUpdatesByTheGivenId)
{
    struct Case {
        std::string name;
        db::Reminder reminder;
        std::int64_t returned; // 0: the save fails with the error
        std::vector<std::string> rows;
        std::string error {}; // empty: the save succeeds
    };
    const std::string existing = "1|2024-05-01|90|old|0";
    const Case cases[] = {
        { "id 0, done, inserts the flag as given", { 0, "2024-05-02", 10, "new", true }, 2, { existing, "2|2024-05-02|10|new|1" } },
        { "a negative id inserts", { -3, "2024-05-02", -10, "", false }, 2, { existing, "2|2024-05-02|-10||0" } },
        { "an existing id replaces all four fields", { 1, "2024-06-01", 2000, "new text", true }, 1, { "1|2024-06-01|2000|new text|1" } },
        { "an existing id saved unchanged answers its id", { 1, "2024-05-01", 90, "old", false }, 1, { existing } },
        { "an unknown id fails and changes nothing", { 301, "2024-05-02", 10, "x", true }, 0, { existing },
            "no reminder with id 301" },
        { "the id just past the last row fails", { 2, "2024-05-02", 10, "x", true }, 0, { existing },
            "no reminder with id 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run_sql(path, "DELETE FROM reminders; DELETE FROM sqlite_sequence"), "");
        ASSERT_EQ(save({ 0, "2024-05-01", 90, "old", false }), 1);

        if (c.error.empty())
            EXPECT_EQ(save(c.reminder), c.returned);
        else
            EXPECT_EQ(error_of(db::save_reminder(path, c.reminder)), c.error);
        EXPECT_EQ(rows(), c.rows);
    }
}

TEST_F(Reminders, ToggleSetsTheGivenFlag)
{
    save({ 0, "2024-05-01", 90, "a", false });
    save({ 0, "2024-05-01", 95, "b", false });
    for (bool flag : { true, true, false, true }) {
        EXPECT_OK(db::toggle_reminder(path, 1, flag));
        EXPECT_EQ(VALUE(db::get_reminders(path, "2024-05-01"))[0].is_completed, flag);
    }
    EXPECT_OK(db::toggle_reminder(path, 99, true));
    EXPECT_EQ(rows(), (std::vector<std::string> { "1|2024-05-01|90|a|1", "2|2024-05-01|95|b|0" }));
}

TEST_F(Reminders, DeleteRemovesOnlyThatRow)
{
    save({ 0, "2024-05-01", 90, "a", false });
    save({ 0, "2024-05-01", 95, "b", false });
    EXPECT_OK(db::delete_reminder(path, 99));
    EXPECT_OK(db::delete_reminder(path, 1));
    EXPECT_EQ(rows(), std::vector<std::string> { "2|2024-05-01|95|b|0" });
}

TEST_F(Reminders, RowsOfAnotherWriter)
{
    struct Case {
        std::string values;
        std::string error; // empty: reads, done
    };
    const Case cases[] = {
        { "'2024-05-01', 10, 'x', 2", "" },
        { "'2024-05-01', 10, 'x', -1", "" },
        { "'2024-05-01', 10, 'x', 2.5", "Invalid column type Real at index: 4, name: is_completed" },
        { "'2024-05-01', 10, 'x', 'yes'", "Invalid column type Text at index: 4, name: is_completed" },
        { "'2024-05-01', 4294967296, 'x', 0", "Integer 4294967296 out of range at index 2" },
        { "'2024-05-01', 10, NULL, 0", "Invalid column type Null at index: 3, name: content" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        TempDir case_dir;
        const std::string case_path = case_dir.file("journal.db");
        // NOT NULL would keep a NULL out; another tool's table need not have it.
        ASSERT_EQ(run_sql(case_path, "CREATE TABLE reminders (id INTEGER PRIMARY KEY, date, minute, content, is_completed BOOLEAN);"
                                     "INSERT INTO reminders (date, minute, content, is_completed) VALUES (" + c.values + ")"), "");
        auto read = db::get_reminders(case_path, "2024-05-01");
        if (c.error.empty())
            EXPECT_TRUE(VALUE(std::move(read)).at(0).is_completed);
        else
            EXPECT_EQ(error_of(read), c.error);
    }
}

}
