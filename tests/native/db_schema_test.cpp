#include "db/journal.h"
#include "db_fixture.h"

#include <gtest/gtest.h>

namespace {

std::string lines(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (std::string_view part : parts) {
        if (!text.empty())
            text += '\n';
        text += part;
    }
    return text;
}

const std::string TAGS_SQL = lines({
    "CREATE TABLE tags (",
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,",
    "            name TEXT NOT NULL,",
    "            parent_id INTEGER,",
    "            color TEXT NOT NULL,",
    "            FOREIGN KEY(parent_id) REFERENCES tags(id)",
    "        )",
});

const std::string EVENTS_SQL = lines({
    "CREATE TABLE events (",
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,",
    "            date TEXT NOT NULL,",
    "            start_minute INTEGER NOT NULL,",
    "            end_minute INTEGER NOT NULL,",
    "            main_tag_id INTEGER NOT NULL,",
    "            sub_tag_id INTEGER,",
    "            content TEXT,",
    "            FOREIGN KEY(main_tag_id) REFERENCES tags(id),",
    "            FOREIGN KEY(sub_tag_id) REFERENCES tags(id)",
    "        )",
});

const std::string REMINDERS_SQL = lines({
    "CREATE TABLE reminders (",
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,",
    "            date TEXT NOT NULL,",
    "            minute INTEGER NOT NULL,",
    "            content TEXT NOT NULL,",
    "            is_completed BOOLEAN NOT NULL DEFAULT 0",
    "        )",
});

const char* const MASTER_QUERY = "SELECT type, name, sql FROM sqlite_master ORDER BY rowid";

std::vector<std::string> expected_master()
{
    return {
        "table|tags|" + TAGS_SQL,
        "table|sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)",
        "table|events|" + EVENTS_SQL,
        "table|reminders|" + REMINDERS_SQL,
    };
}

TEST(InitDb, CreatesTheFileWithTheThreeTablesInTheirExactLayout)
{
    TempDir dir;
    const std::string path = dir.file("journal.db");
    EXPECT_OK(db::init_db(path));
    EXPECT_EQ(query_rows(path, MASTER_QUERY), expected_master());
    EXPECT_EQ(query_rows(path, "PRAGMA user_version"), std::vector<std::string> { "0" });
}

// Every row of the journal's tables and of the engine's id bookkeeping.
std::vector<std::string> snapshot(const std::string& path)
{
    std::vector<std::string> rows;
    for (const char* table : { "tags", "events", "reminders", "sqlite_sequence" }) {
        for (const std::string& row : query_rows(path, std::string("SELECT * FROM ") + table))
            rows.push_back(std::string(table) + ": " + row);
    }
    return rows;
}

TEST(InitDb, RunAgainChangesNothing)
{
    TempDir dir;
    const std::string path = dir.file("journal.db");
    EXPECT_OK(db::init_db(path));
    const auto tag = VALUE(db::add_tag(path, "工作", std::nullopt, "#007AFF"));
    EXPECT_OK(db::save_event(path, make_event(0, "2024-05-01", 60, 120, tag, std::nullopt, "note")));
    EXPECT_OK(db::save_reminder(path, db::Reminder { 0, "2024-05-01", 90, "call", true }));
    const auto before = snapshot(path);
    ASSERT_EQ(before.size(), 6u);

    for (int run = 0; run < 3; ++run)
        EXPECT_OK(db::init_db(path));

    EXPECT_EQ(query_rows(path, MASTER_QUERY), expected_master());
    EXPECT_EQ(snapshot(path), before);
}

TEST(InitDb, PathsThatCannotBeOpenedNameThePathAndCreateNothing)
{
    TempDir dir;
    const std::string missing_folder = dir.file("no-such-folder") + "/journal.db";
    const std::string with_nul = dir.file("jour") + std::string(1, '\0') + "nal.db";
    const std::size_t nul_position = with_nul.find('\0');

    struct Case {
        std::string name;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        { "missing folder", missing_folder, "unable to open database file: " + missing_folder },
        { "folder in place of the file", dir.path().string(), "unable to open database file: " + dir.path().string() },
        { "NUL inside the path", with_nul, "nul byte found in provided data at position: " + std::to_string(nul_position) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(db::init_db(c.path)), c.error);
    }
    // Nothing was made: not the folder, not the file named by the text before the NUL.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(InitDb, FileThatIsNotADatabaseIsRefusedAndLeftUnchanged)
{
    TempDir dir;
    const std::string path = dir.file("notes.txt");
    const std::string text(4096, 'x');
    std::ofstream(path, std::ios::binary) << text;

    EXPECT_EQ(error_of(db::init_db(path)), "file is not a database");
    EXPECT_EQ(read_bytes(path), text);
}

TEST(InitDb, ForeignTagsTableIsAcceptedAndTheQueriesGiveTheEngineMessage)
{
    TempDir dir;
    const std::string path = dir.file("journal.db");
    const std::string foreign = "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT, colour TEXT)";
    ASSERT_EQ(run_sql(path, foreign + "; INSERT INTO tags VALUES (7, 'x', 'red')"), "");

    EXPECT_OK(db::init_db(path));

    EXPECT_EQ(query_rows(path, "SELECT name, sql FROM sqlite_master ORDER BY rowid"),
        (std::vector<std::string> { "tags|" + foreign, "events|" + EVENTS_SQL, "sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)", "reminders|" + REMINDERS_SQL }));
    EXPECT_EQ(query_rows(path, "SELECT * FROM tags"), std::vector<std::string> { "7|x|red" });
    // The engine names the position of the missing column, so the statement is quoted.
    EXPECT_EQ(error_of(db::get_tags(path)),
        "no such column: parent_id in SELECT id, name, parent_id, color FROM tags at offset 17");
}

TEST(InitDb, RemovedFileIsCreatedAgainEmptyAndTheQueryNamesTheMissingTable)
{
    TempDir dir;
    const std::string path = dir.file("journal.db");
    EXPECT_OK(db::init_db(path));
    std::filesystem::remove(path);

    EXPECT_EQ(error_of(db::get_tags(path)), "no such table: tags");
    EXPECT_TRUE(std::filesystem::exists(path));
}

}
