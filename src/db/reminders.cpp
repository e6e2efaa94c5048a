#include "db/connection.h"
#include "db/journal.h"

namespace db {

Result<std::vector<Reminder>> get_reminders(const std::string& path, const std::string& date)
{
    Connection connection = TRY(Connection::open(path));
    Statement statement = TRY(connection.prepare(
        "SELECT id, date, minute, content, is_completed FROM reminders WHERE date = ?1 ORDER BY minute"));
    TRY(statement.bind_all(date));
    return statement.collect<Reminder>([](const Statement& row) -> Result<Reminder> {
        Reminder reminder;
        reminder.id = TRY(row.column_int64(0));
        reminder.date = TRY(row.column_text(1));
        reminder.minute = TRY(row.column_int32(2));
        reminder.content = TRY(row.column_text(3));
        reminder.is_completed = TRY(row.column_bool(4));
        return reminder;
    });
}

Result<std::int64_t> save_reminder(const std::string& path, const Reminder& reminder)
{
    Connection connection = TRY(Connection::open(path));
    if (reminder.id <= 0) {
        TRY(connection.execute("INSERT INTO reminders (date, minute, content, is_completed) VALUES (?1, ?2, ?3, ?4)",
            reminder.date, reminder.minute, reminder.content, reminder.is_completed));
        return connection.last_insert_rowid();
    }
    TRY(connection.execute("UPDATE reminders SET date=?1, minute=?2, content=?3, is_completed=?4 WHERE id=?5",
        reminder.date, reminder.minute, reminder.content, reminder.is_completed, reminder.id));
    if (connection.changes() == 0)
        return Error("no reminder with id " + std::to_string(reminder.id));
    return reminder.id;
}

Result<void> delete_reminder(const std::string& path, std::int64_t id)
{
    Connection connection = TRY(Connection::open(path));
    return connection.execute("DELETE FROM reminders WHERE id = ?1", id);
}

Result<void> toggle_reminder(const std::string& path, std::int64_t id, bool is_completed)
{
    Connection connection = TRY(Connection::open(path));
    return connection.execute("UPDATE reminders SET is_completed=?1 WHERE id=?2", is_completed, id);
}

}
