#include "db/connection.h"
#include "db/journal.h"

#include <string_view>

namespace db {

namespace {

// SQLite keeps these texts (from the table name on) as the schema other tools see, so their
// layout is part of the file format.
constexpr std::string_view CREATE_TAGS =
    "CREATE TABLE IF NOT EXISTS tags (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            name TEXT NOT NULL,\n"
    "            parent_id INTEGER,\n"
    "            color TEXT NOT NULL,\n"
    "            FOREIGN KEY(parent_id) REFERENCES tags(id)\n"
    "        )";

constexpr std::string_view CREATE_EVENTS =
    "CREATE TABLE IF NOT EXISTS events (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            date TEXT NOT NULL,\n"
    "            start_minute INTEGER NOT NULL,\n"
    "            end_minute INTEGER NOT NULL,\n"
    "            main_tag_id INTEGER NOT NULL,\n"
    "            sub_tag_id INTEGER,\n"
    "            content TEXT,\n"
    "            FOREIGN KEY(main_tag_id) REFERENCES tags(id),\n"
    "            FOREIGN KEY(sub_tag_id) REFERENCES tags(id)\n"
    "        )";

constexpr std::string_view CREATE_REMINDERS =
    "CREATE TABLE IF NOT EXISTS reminders (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            date TEXT NOT NULL,\n"
    "            minute INTEGER NOT NULL,\n"
    "            content TEXT NOT NULL,\n"
    "            is_completed BOOLEAN NOT NULL DEFAULT 0\n"
    "        )";

static_assert(CREATE_TAGS.size() == 244);
static_assert(CREATE_EVENTS.size() == 425);
static_assert(CREATE_REMINDERS.size() == 254);

}

Result<void> init_db(const std::string& path)
{
    Connection connection = TRY(Connection::open(path));
    for (std::string_view statement : { CREATE_TAGS, CREATE_EVENTS, CREATE_REMINDERS })
        TRY(connection.execute(statement));
    return {};
}

}
