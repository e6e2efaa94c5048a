#include "db/connection.h"
#include "db/journal.h"

namespace db {

namespace {

Result<Event> read_event_row(const Statement& row)
{
    Event event;
    // content is nullable in the schema, but the program always stores a text.
    TRY(row.read_columns(event.id, event.date, event.start_minute, event.end_minute, event.main_tag_id, event.sub_tag_id,
        event.content));
    return event;
}

}

Result<std::vector<Event>> get_events(const std::string& path, const std::string& date)
{
    Connection connection = TRY(Connection::open(path));
    Statement statement = TRY(connection.prepare(
        "SELECT id, date, start_minute, end_minute, main_tag_id, sub_tag_id, content FROM events WHERE date = ?1"));
    TRY(statement.bind_all(date));
    return statement.collect<Event>(read_event_row);
}

Result<std::vector<Event>> get_events_range(const std::string& path, const std::string& start_date, const std::string& end_date)
{
    Connection connection = TRY(Connection::open(path));
    Statement statement = TRY(connection.prepare(
        "SELECT id, date, start_minute, end_minute, main_tag_id, sub_tag_id, content FROM events "
        "WHERE date >= ?1 AND date <= ?2 ORDER BY date, start_minute"));
    TRY(statement.bind_all(start_date, end_date));
    return statement.collect<Event>(read_event_row);
}

Result<std::int64_t> save_event(const std::string& path, const Event& event)
{
    Connection connection = TRY(Connection::open(path));
    return insert_or_update(connection, "event", event.id,
        "INSERT INTO events (date, start_minute, end_minute, main_tag_id, sub_tag_id, content) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        "UPDATE events SET date=?1, start_minute=?2, end_minute=?3, main_tag_id=?4, sub_tag_id=?5, content=?6 WHERE id=?7",
        event.date, event.start_minute, event.end_minute, event.main_tag_id, event.sub_tag_id, event.content);
}

Result<void> delete_event(const std::string& path, std::int64_t id)
{
    Connection connection = TRY(Connection::open(path));
    return connection.execute("DELETE FROM events WHERE id = ?1", id);
}

}
