#include "db/connection.h"
#include "db/journal.h"

namespace db {

Result<std::vector<Tag>> get_tags(const std::string& path)
{
    Connection connection = TRY(Connection::open(path));
    Statement statement = TRY(connection.prepare("SELECT id, name, parent_id, color FROM tags"));
    return statement.collect<Tag>([](const Statement& row) -> Result<Tag> {
        Tag tag;
        TRY(row.read_columns(tag.id, tag.name, tag.parent_id, tag.color));
        return tag;
    });
}

Result<std::int64_t> add_tag(const std::string& path, const std::string& name, std::optional<std::int64_t> parent_id, const std::string& color)
{
    Connection connection = TRY(Connection::open(path));
    TRY(connection.execute("INSERT INTO tags (name, parent_id, color) VALUES (?1, ?2, ?3)", name, parent_id, color));
    return connection.last_insert_rowid();
}

Result<void> delete_tag(const std::string& path, std::int64_t id)
{
    Connection connection = TRY(Connection::open(path));
    // Two statements, each committed on its own: when the tag itself is still in use the
    // second fails and its sub tags stay deleted.
    TRY(connection.execute("DELETE FROM tags WHERE parent_id = ?1", id));
    return connection.execute("DELETE FROM tags WHERE id = ?1", id);
}

}
