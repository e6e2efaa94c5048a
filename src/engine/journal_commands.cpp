#include "engine/journal_commands.h"

#include "db/journal.h"
#include "platform/file.h"

namespace engine {

namespace {

// Runs the work with the stored path while holding the path's lock for all of it.
template<typename Work>
auto with_db_path(AppState& state, Work work) -> decltype(work(std::string()))
{
    std::lock_guard lock(state.db_path_mutex);
    if (!state.db_path)
        return Error("Database path not set");
    return work(*state.db_path);
}

}

namespace {

// A journal is private: a new one is made for the owner alone before SQLite makes it with
// the umask's permissions (its journal files then take the same). A URI or SQLite's special
// names are left to SQLite; so is every failure, which its own open reports in its words.
void create_private_journal(const std::string& path)
{
    if (path.empty() || path == ":memory:" || path.starts_with("file:"))
        return;
    (void)platform::create_private_file(path);
}

}

Result<void> update_db_path(AppState& state, const std::string& path)
{
    create_private_journal(path);
    // The tables are made before the lock is taken; on failure the old path stays in force.
    TRY(db::init_db(path));
    std::lock_guard lock(state.db_path_mutex);
    state.db_path = path;
    return {};
}

Result<std::vector<db::Tag>> get_tags(AppState& state)
{
    return with_db_path(state, [](const std::string& path) { return db::get_tags(path); });
}

Result<std::int64_t> add_tag(AppState& state, const std::string& name, std::optional<std::int64_t> parent_id, const std::string& color)
{
    return with_db_path(state, [&](const std::string& path) { return db::add_tag(path, name, parent_id, color); });
}

Result<void> delete_tag(AppState& state, std::int64_t id)
{
    return with_db_path(state, [&](const std::string& path) { return db::delete_tag(path, id); });
}

Result<std::vector<db::Event>> get_events(AppState& state, const std::string& date)
{
    return with_db_path(state, [&](const std::string& path) { return db::get_events(path, date); });
}

Result<std::vector<db::Event>> get_events_range(AppState& state, const std::string& start_date, const std::string& end_date)
{
    return with_db_path(state, [&](const std::string& path) { return db::get_events_range(path, start_date, end_date); });
}

Result<std::int64_t> save_event(AppState& state, const db::Event& event)
{
    return with_db_path(state, [&](const std::string& path) { return db::save_event(path, event); });
}

Result<void> delete_event(AppState& state, std::int64_t id)
{
    return with_db_path(state, [&](const std::string& path) { return db::delete_event(path, id); });
}

Result<std::vector<db::Reminder>> get_reminders(AppState& state, const std::string& date)
{
    return with_db_path(state, [&](const std::string& path) { return db::get_reminders(path, date); });
}

Result<std::int64_t> save_reminder(AppState& state, const db::Reminder& reminder)
{
    return with_db_path(state, [&](const std::string& path) { return db::save_reminder(path, reminder); });
}

Result<void> delete_reminder(AppState& state, std::int64_t id)
{
    return with_db_path(state, [&](const std::string& path) { return db::delete_reminder(path, id); });
}

Result<void> toggle_reminder(AppState& state, std::int64_t id, bool is_completed)
{
    return with_db_path(state, [&](const std::string& path) { return db::toggle_reminder(path, id, is_completed); });
}

Result<void> write_file(const std::string& path, const std::string& content)
{
    // Through a temporary renamed over the target: a failed export leaves the old file whole.
    return platform::write_file(path, content);
}

}
