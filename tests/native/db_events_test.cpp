#include "db/journal.h"
#include "db_fixture.h"

#include <gtest/gtest.h>

namespace {

class Events : public ::testing::Test {
protected:
    // Tags 1 (main) and 2 (its sub tag).
    void SetUp() override
    {
        ASSERT_FALSE(db::init_db(path).is_error());
        ASSERT_EQ(VALUE(db::add_tag(path, "main", std::nullopt, "#fff")), 1);
        ASSERT_EQ(VALUE(db::add_tag(path, "sub", 1, "#fff")), 2);
    }

    std::int64_t save(const db::Event& event) { return VALUE(db::save_event(path, event)); }
    std::vector<std::string> event_rows() { return query_rows(path, "SELECT * FROM events ORDER BY id"); }
    std::vector<std::int64_t> ids(const std::vector<db::Event>& events)
    {
        std::vector<std::int64_t> result;
        for (const auto& event : events)
            result.push_back(event.id);
        return result;
    }

    TempDir dir;
    const std::string path = dir.file("journal.db");
};

TEST_F(Events, SaveInsertsOrUpdatesByTheGivenId)
{
    struct Case {
        std::string name;
        db::Event event;
        std::int64_t returned; // 0: the save fails with the error
        std::vector<std::string> rows;
        std::string error {}; // empty: the save succeeds
    };
    const std::string existing = "1|2024-05-01|60|120|1|2|old";
    const Case cases[] = {
        { "id 0 inserts", make_event(0, "2024-05-02", 10, 20, 1, std::nullopt, "new"), 2,
            { existing, "2|2024-05-02|10|20|1|NULL|new" } },
        { "a negative id inserts and is not stored", make_event(-7, "2024-05-02", 10, 20, 1, 2, ""), 2,
            { existing, "2|2024-05-02|10|20|1|2|" } },
        { "an existing id replaces all six fields", make_event(1, "2024-06-30", -5, 2000, 2, std::nullopt, "moved"), 1,
            { "1|2024-06-30|-5|2000|2|NULL|moved" } },
        { "an existing id saved unchanged answers its id", make_event(1, "2024-05-01", 60, 120, 1, 2, "old"), 1, { existing } },
        { "an unknown id fails and changes nothing", make_event(301, "2024-05-02", 10, 20, 1, 2, "x"), 0, { existing },
            "no event with id 301" },
        { "the id just past the last row fails", make_event(2, "2024-05-02", 10, 20, 1, 2, "x"), 0, { existing },
            "no event with id 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run_sql(path, "DELETE FROM events; DELETE FROM sqlite_sequence WHERE name = 'events'"), "");
        ASSERT_EQ(save(make_event(0, "2024-05-01", 60, 120, 1, 2, "old")), 1);

        if (c.error.empty())
            EXPECT_EQ(save(c.event), c.returned);
        else
            EXPECT_EQ(error_of(db::save_event(path, c.event)), c.error);
        EXPECT_EQ(event_rows(), c.rows);
    }
}

TEST_F(Events, SavingAnEventDeletedByAnotherConnectionFails)
{
    // Two windows on one journal: one deletes, the other saves the event it still shows.
    const std::int64_t id = save(make_event(0, "2024-05-01", 60, 120, 1, 2, "shown"));
    ASSERT_EQ(run_sql(path, "DELETE FROM events WHERE id = " + std::to_string(id)), "");
    EXPECT_EQ(error_of(db::save_event(path, make_event(id, "2024-05-01", 60, 130, 1, 2, "edited"))),
        "no event with id " + std::to_string(id));
    EXPECT_TRUE(event_rows().empty());
}

TEST_F(Events, ReadBackKeepsEveryField)
{
    const auto with_sub = make_event(0, "2024-05-01", -1, 1439, 1, 2, "引号\" 与换行\n");
    const auto without = make_event(0, "2024-05-01", 0, 0, 2, std::nullopt, "");
    auto expected_with = with_sub;
    expected_with.id = save(with_sub);
    auto expected_without = without;
    expected_without.id = save(without);

    const auto events = VALUE(db::get_events(path, "2024-05-01"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], expected_with);
    EXPECT_EQ(events[1], expected_without);
    // Stored as NULL and as an empty text, not the other way round.
    EXPECT_EQ(query_rows(path, "SELECT typeof(sub_tag_id), typeof(content) FROM events ORDER BY id"),
        (std::vector<std::string> { "integer|text", "null|text" }));
}

TEST_F(Events, TagsThatNameNoRowAreRefusedAndNothingChanges)
{
    ASSERT_EQ(save(make_event(0, "2024-05-01", 60, 120, 1, 2, "old")), 1);
    ASSERT_EQ(VALUE(db::add_tag(path, "gone", std::nullopt, "#fff")), 3);
    EXPECT_OK(db::delete_tag(path, 3));
    const auto before = event_rows();

    const db::Event refused[] = {
        make_event(0, "2024-05-01", 0, 10, 3, std::nullopt, "deleted main tag"),
        make_event(0, "2024-05-01", 0, 10, 1, 42, "unknown sub tag"),
        make_event(0, "2024-05-01", 0, 10, 0, std::nullopt, "main tag 0"),
        make_event(1, "2024-05-01", 0, 10, 3, std::nullopt, "update to a deleted main tag"),
        make_event(1, "2024-05-01", 0, 10, 1, 3, "update to a deleted sub tag"),
    };
    for (const auto& event : refused) {
        SCOPED_TRACE(event.content);
        EXPECT_EQ(error_of(db::save_event(path, event)), "FOREIGN KEY constraint failed");
    }
    EXPECT_EQ(event_rows(), before);
}

TEST_F(Events, DayIsMatchedAsExactText)
{
    EXPECT_TRUE(VALUE(db::get_events(path, "2024-01-05")).empty());
    save(make_event(0, "2024-01-05", 0, 10, 1, std::nullopt, ""));
    EXPECT_TRUE(VALUE(db::get_events(path, "2024-1-5")).empty());
    EXPECT_TRUE(VALUE(db::get_events(path, "2024-01-06")).empty());
    EXPECT_EQ(VALUE(db::get_events(path, "2024-01-05")).size(), 1u);
}

TEST_F(Events, RangeIsInclusiveAndSortedByDateThenStart)
{
    // Saved out of order; ids 1 to 7.
    save(make_event(0, "2024-01-05", 600, 700, 1, std::nullopt, ""));  // 1
    save(make_event(0, "2024-01-03", 0, 10, 1, std::nullopt, ""));     // 2
    save(make_event(0, "2024-01-05", 30, 60, 1, std::nullopt, ""));    // 3
    save(make_event(0, "2024-01-07", 100, 200, 1, std::nullopt, ""));  // 4
    save(make_event(0, "2024-01-06", 900, 950, 1, std::nullopt, ""));  // 5
    save(make_event(0, "2024-01-08", 0, 10, 1, std::nullopt, ""));     // 6
    save(make_event(0, "2024-01-07", 5, 50, 1, std::nullopt, ""));     // 7

    struct Case {
        std::string first, last;
        std::vector<std::int64_t> ids;
    };
    const Case cases[] = {
        { "2024-01-05", "2024-01-07", { 3, 1, 5, 7, 4 } },
        { "2024-01-05", "2024-01-05", { 3, 1 } },
        { "2024-01-07", "2024-01-05", {} },
        { "2024-01-04", "2024-01-04", {} },
        // The days just outside both ends hold events.
        { "2024-01-04", "2024-01-06", { 3, 1, 5 } },
        { "2024-01-08", "2024-01-08", { 6 } },
        { "2024-01-01", "2024-12-31", { 2, 3, 1, 5, 7, 4, 6 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " to " + c.last);
        EXPECT_EQ(ids(VALUE(db::get_events_range(path, c.first, c.last))), c.ids);
    }
}

TEST_F(Events, DeleteRemovesOnlyThatRow)
{
    save(make_event(0, "2024-01-05", 0, 10, 1, std::nullopt, ""));
    save(make_event(0, "2024-01-05", 20, 30, 1, std::nullopt, ""));
    EXPECT_OK(db::delete_event(path, 99));
    EXPECT_EQ(event_rows().size(), 2u);
    EXPECT_OK(db::delete_event(path, 1));
    EXPECT_EQ(ids(VALUE(db::get_events(path, "2024-01-05"))), std::vector<std::int64_t> { 2 });
}

TEST_F(Events, RowsOfAnotherWriterFailEveryReadThatMeetsThem)
{
    struct Case {
        std::string values;
        std::string error;
    };
    const Case cases[] = {
        { "'2024-02-02', 0, 10, 1, NULL, NULL", "Invalid column type Null at index: 6, name: content" },
        { "'2024-02-02', 4294967296, 10, 1, NULL, ''", "Integer 4294967296 out of range at index 2" },
        { "'2024-02-02', 0, -2147483649, 1, NULL, ''", "Integer -2147483649 out of range at index 3" },
        { "'2024-02-02', 2147483648, 10, 1, NULL, ''", "Integer 2147483648 out of range at index 2" },
        { "'2024-02-02', -2147483648, 2147483647, 1, NULL, ''", "<no error>" }, // both ends of the range read
        { "'2024-02-02', 0.5, 10, 1, NULL, ''", "Invalid column type Real at index: 2, name: start_minute" },
        { "'2024-02-02', 0, 10, 'one', NULL, ''", "Invalid column type Text at index: 4, name: main_tag_id" },
        { "'2024-02-02', 0, 10, 1, 'two', ''", "Invalid column type Text at index: 5, name: sub_tag_id" },
        { "'2024-02-02', 0, 10, 1, NULL, X'00'", "Invalid column type Blob at index: 6, name: content" },
        { "'2024-02-02', 0, 10, 1, NULL, CAST(X'41C3' AS TEXT)", "incomplete utf-8 byte sequence from index 1 at index 6" },
        { "'2024-02-02', 0, 10, 1, NULL, CAST(X'EDA080' AS TEXT)", "invalid utf-8 sequence of 1 bytes from index 0 at index 6" },
        { "'2024-02-02', 0, 10, 1, NULL, CAST(X'E4B8' || X'41' AS TEXT)", "invalid utf-8 sequence of 2 bytes from index 0 at index 6" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        ASSERT_EQ(run_sql(path, "DELETE FROM events"), "");
        save(make_event(0, "2024-02-01", 0, 10, 1, std::nullopt, "a good row before"));
        save(make_event(0, "2024-02-02", 0, 10, 1, std::nullopt, "a good row on the same day"));
        save(make_event(0, "2024-02-03", 0, 10, 1, std::nullopt, "a good row after"));
        ASSERT_EQ(run_sql(path, "INSERT INTO events (date, start_minute, end_minute, main_tag_id, sub_tag_id, content) VALUES (" + c.values + ")"), "");

        EXPECT_EQ(error_of(db::get_events(path, "2024-02-02")), c.error);
        EXPECT_EQ(error_of(db::get_events_range(path, "2024-02-01", "2024-02-03")), c.error);
        EXPECT_EQ(VALUE(db::get_events(path, "2024-02-01")).size(), 1u);
        EXPECT_EQ(VALUE(db::get_events_range(path, "2024-02-03", "2024-02-09")).size(), 1u);
    }
}

}
