#include "db/journal.h"
#include "db_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class Tags : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(db::init_db(path).is_error()); }

    std::int64_t add(const std::string& name, std::optional<std::int64_t> parent = std::nullopt)
    {
        return VALUE(db::add_tag(path, name, parent, "#007AFF"));
    }
    std::vector<std::string> tag_rows() { return query_rows(path, "SELECT id, name, parent_id, color FROM tags ORDER BY id"); }

    TempDir dir;
    const std::string path = dir.file("journal.db");
};

TEST_F(Tags, AddAndReadBack)
{
    EXPECT_TRUE(VALUE(db::get_tags(path)).empty());

    EXPECT_EQ(add("工作"), 1);
    EXPECT_EQ(add("写代码", 1), 2);
    EXPECT_EQ(add("工作"), 3); // same name and colour again: a row of its own
    EXPECT_EQ(add("third level", 2), 4);
    EXPECT_EQ(VALUE(db::add_tag(path, "", std::nullopt, "")), 5);

    const auto tags = VALUE(db::get_tags(path));
    ASSERT_EQ(tags.size(), 5u);
    EXPECT_EQ(tags[0].id, 1);
    EXPECT_EQ(tags[0].name, "工作");
    EXPECT_EQ(tags[0].parent_id, std::nullopt);
    EXPECT_EQ(tags[0].color, "#007AFF");
    EXPECT_EQ(tags[1].parent_id, std::optional<std::int64_t>(1));
    EXPECT_EQ(tags[3].parent_id, std::optional<std::int64_t>(2));
    EXPECT_EQ(tags[4].name, "");
    EXPECT_EQ(query_rows(path, "SELECT typeof(name), typeof(color) FROM tags WHERE id = 5"), std::vector<std::string> { "text|text" });
}

TEST_F(Tags, ParentThatNamesNoTagIsRefused)
{
    add("main");
    for (std::int64_t parent : { 0, 9, -1 }) {
        SCOPED_TRACE(parent);
        EXPECT_EQ(error_of(db::add_tag(path, "child", parent, "#fff")), "FOREIGN KEY constraint failed");
    }
    EXPECT_EQ(tag_rows(), std::vector<std::string> { "1|main|NULL|#007AFF" });
}

TEST_F(Tags, IdsOfDeletedRowsAreNeverGivenOutAgain)
{
    add("a");
    add("b");
    EXPECT_EQ(add("c"), 3);
    EXPECT_OK(db::delete_tag(path, 3));
    EXPECT_EQ(add("d"), 4);
    for (std::int64_t id : { 1, 2, 4 })
        EXPECT_OK(db::delete_tag(path, id));
    EXPECT_EQ(add("e"), 5);
}

// Main tag 1 with sub tags 2 and 3, and an unrelated main tag 4; events as the case says.
TEST_F(Tags, DeleteOutcomes)
{
    struct Case {
        std::string name;
        std::function<void(const std::string&)> arrange;
        std::int64_t id;
        std::string error;
        std::vector<std::int64_t> remaining;
    };
    auto event_with = [](std::int64_t main, std::optional<std::int64_t> sub) {
        return [=](const std::string& path) { EXPECT_OK(db::save_event(path, make_event(0, "2024-05-01", 0, 30, main, sub, ""))); };
    };
    const Case cases[] = {
        { "nothing in use: the tag and its sub tags go", [](const std::string&) {}, 1, "<no error>", { 4 } },
        { "a sub tag used as sub tag", event_with(4, 2), 1, "FOREIGN KEY constraint failed", { 1, 2, 3, 4 } },
        { "a sub tag used as main tag", event_with(3, std::nullopt), 1, "FOREIGN KEY constraint failed", { 1, 2, 3, 4 } },
        { "a sub tag is itself a parent",
            [](const std::string& path) { EXPECT_OK(db::add_tag(path, "level 3", 2, "#fff")); }, 1,
            "FOREIGN KEY constraint failed", { 1, 2, 3, 4, 5 } },
        { "the tag itself is used: sub tags go, the tag stays", event_with(1, std::nullopt), 1,
            "FOREIGN KEY constraint failed", { 1, 4 } },
        { "an unused sub tag", [](const std::string&) {}, 2, "<no error>", { 1, 3, 4 } },
        { "a used sub tag", event_with(1, 3), 3, "FOREIGN KEY constraint failed", { 1, 2, 3, 4 } },
        { "no tag has the id", [](const std::string&) {}, 99, "<no error>", { 1, 2, 3, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir case_dir;
        const std::string case_path = case_dir.file("journal.db");
        ASSERT_FALSE(db::init_db(case_path).is_error());
        for (auto [name, parent] : { std::pair { "main", std::optional<std::int64_t>() }, { "sub a", 1 }, { "sub b", 1 }, { "other", std::nullopt } })
            EXPECT_OK(db::add_tag(case_path, name, parent, "#fff"));
        c.arrange(case_path);
        const auto events_before = query_rows(case_path, "SELECT * FROM events");

        EXPECT_EQ(error_of(db::delete_tag(case_path, c.id)), c.error);

        std::vector<std::int64_t> remaining;
        for (const auto& tag : VALUE(db::get_tags(case_path)))
            remaining.push_back(tag.id);
        std::sort(remaining.begin(), remaining.end());
        EXPECT_EQ(remaining, c.remaining);
        EXPECT_EQ(query_rows(case_path, "SELECT * FROM events"), events_before);
    }
}

TEST_F(Tags, RowsOfAnotherWriterThatDoNotConvert)
{
    struct Case {
        std::string row;
        std::string error;
    };
    const Case cases[] = {
        { "(1, 'n', 'x', '#fff')", "Invalid column type Text at index: 2, name: parent_id" },
        { "(1, 'n', 1.5, '#fff')", "Invalid column type Real at index: 2, name: parent_id" },
        { "(1, X'6E', NULL, '#fff')", "Invalid column type Blob at index: 1, name: name" },
        { "(1, 'n', NULL, 7)", "Invalid column type Integer at index: 3, name: color" },
        { "(1, 'n', NULL, CAST(X'23FF' AS TEXT))", "invalid utf-8 sequence of 1 bytes from index 1 at index 3" },
        // After E0, ED, F0 and F4 the second byte's range is narrower: its first and last
        // sequences read, one step past either end is refused.
        { "(1, CAST(X'C280' AS TEXT), NULL, '#fff')", "<no error>" },
        { "(1, CAST(X'C1BF' AS TEXT), NULL, '#fff')", "invalid utf-8 sequence of 1 bytes from index 0 at index 1" },
        { "(1, CAST(X'E0A080' AS TEXT), NULL, '#fff')", "<no error>" },
        { "(1, CAST(X'E09FBF' AS TEXT), NULL, '#fff')", "invalid utf-8 sequence of 1 bytes from index 0 at index 1" },
        { "(1, CAST(X'ED9FBF' AS TEXT), NULL, '#fff')", "<no error>" },
        { "(1, CAST(X'EDA080' AS TEXT), NULL, '#fff')", "invalid utf-8 sequence of 1 bytes from index 0 at index 1" },
        { "(1, CAST(X'EEBFBF' AS TEXT), NULL, '#fff')", "<no error>" },
        { "(1, CAST(X'F0908080' AS TEXT), NULL, '#fff')", "<no error>" },
        { "(1, CAST(X'F08FBFBF' AS TEXT), NULL, '#fff')", "invalid utf-8 sequence of 1 bytes from index 0 at index 1" },
        { "(1, CAST(X'F48FBFBF' AS TEXT), NULL, '#fff')", "<no error>" },
        { "(1, CAST(X'F4908080' AS TEXT), NULL, '#fff')", "invalid utf-8 sequence of 1 bytes from index 0 at index 1" },
        { "(1, CAST(X'F5808080' AS TEXT), NULL, '#fff')", "invalid utf-8 sequence of 1 bytes from index 0 at index 1" },
        { "(1, CAST(X'E1BF41' AS TEXT), NULL, '#fff')", "invalid utf-8 sequence of 2 bytes from index 0 at index 1" },
        { "(1, CAST(X'F1808041' AS TEXT), NULL, '#fff')", "invalid utf-8 sequence of 3 bytes from index 0 at index 1" },
        { "(1, CAST(X'F18080' AS TEXT), NULL, '#fff')", "incomplete utf-8 byte sequence from index 0 at index 1" },
        { "('one', 'n', NULL, '#fff')", "Invalid column type Text at index: 0, name: id" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir case_dir;
        const std::string case_path = case_dir.file("journal.db");
        ASSERT_EQ(run_sql(case_path, "CREATE TABLE tags (id, name, parent_id, color); INSERT INTO tags VALUES (0, 'ok', NULL, '#000'), " + c.row), "");
        EXPECT_EQ(error_of(db::get_tags(case_path)), c.error);
    }
}

}
