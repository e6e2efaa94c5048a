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
        TRY(row.read_columns(reminder.id, reminder.date, reminder.minute, reminder.content, reminder.is_completed));
        return reminder;
    });
}

Result<std::int64_t> save_reminder(const std::string& path, const Reminder& reminder)
{
    Connection connection = TRY(Connection::open(path));
    return insert_or_update(connection, "reminder", reminder.id,
        "INSERT INTO reminders (date, minute, content, is_completed) VALUES (?1, ?2, ?3, ?4)",
        "UPDATE reminders SET date=?1, minute=?2, content=?3, is_completed=?4 WHERE id=?5", reminder.date, reminder.minute,
        reminder.content, reminder.is_completed);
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
