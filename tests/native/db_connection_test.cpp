#include "db/connection.h"
#include "db/journal.h"
#include "db_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

class Connection : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(db::init_db(path).is_error()); }

    TempDir dir;
    const std::string path = dir.file("journal.db");
};

// Another process's connection: it takes the file's write lock and keeps it until told.
class LockHolder {
public:
    explicit LockHolder(const std::string& path)
    {
        sqlite3_open(path.c_str(), &m_db);
        char* message = nullptr;
        m_failure = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, &message) != SQLITE_OK;
        sqlite3_free(message);
    }
    ~LockHolder()
    {
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    bool failed() const { return m_failure; }

private:
    sqlite3* m_db { nullptr };
    bool m_failure { false };
};

int open_descriptors()
{
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

TEST_F(Connection, LockHeldPastTheBusyTimeoutGivesDatabaseIsLocked)
{
    LockHolder holder(path);
    ASSERT_FALSE(holder.failed());
    // A write meets the lock when it steps, a read already when it prepares; both wait at once.
    auto write = std::async(std::launch::async, [&] { return error_of(db::add_tag(path, "a", std::nullopt, "#fff")); });
    auto read = std::async(std::launch::async, [&] { return error_of(db::get_tags(path)); });
    EXPECT_EQ(write.get(), "database is locked");
    EXPECT_EQ(read.get(), "database is locked");
}

TEST_F(Connection, LockReleasedWithinTheBusyTimeoutIsWaitedFor)
{
    std::promise<void> locked;
    std::thread other([&] {
        LockHolder holder(path);
        locked.set_value();
        // Long enough that a connection without a busy timeout would fail at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
    locked.get_future().wait();
    const auto id = db::add_tag(path, "a", std::nullopt, "#fff");
    other.join();
    EXPECT_EQ(error_of(id), "<no error>");
}

TEST_F(Connection, ForeignKeysAreEnforcedOnEveryConnection)
{
    // SQLite's default here leaves them off; the journal switches them on itself.
    EXPECT_EQ(error_of(db::add_tag(path, "orphan", 42, "#fff")), "FOREIGN KEY constraint failed");
    EXPECT_EQ(query_rows(path, "SELECT count(*) FROM tags"), std::vector<std::string> { "0" });
}

TEST_F(Connection, UriFileNamesAreHonoured)
{
    const std::string uri = "file:" + path;
    EXPECT_EQ(VALUE(db::add_tag(uri, "via uri", std::nullopt, "#fff")), 1);
    EXPECT_EQ(VALUE(db::get_tags(path)).size(), 1u);
    EXPECT_EQ(error_of(db::add_tag(uri + "?mode=ro", "b", std::nullopt, "#fff")), "attempt to write a readonly database");
    EXPECT_EQ(error_of(db::get_tags(uri + "?mode=bogus")), "no such access mode: bogus");
}

TEST_F(Connection, NoHandleOutlivesACallOnAnyPath)
{
    ASSERT_EQ(run_sql(path, "INSERT INTO events (date, start_minute, end_minute, main_tag_id, content) VALUES ('bad', 0, 1, 1, NULL)"), "");
    const int before = open_descriptors();
    for (int round = 0; round < 20; ++round) {
        EXPECT_OK(db::add_tag(path, "t", std::nullopt, "#fff"));
        EXPECT_OK(db::get_tags(path));
        EXPECT_TRUE(db::add_tag(path, "t", 999, "#fff").is_error());         // refused step
        EXPECT_TRUE(db::get_events(path, "bad").is_error());                  // refused row
        EXPECT_TRUE(db::init_db(dir.file("missing/journal.db")).is_error()); // refused open
    }
    EXPECT_EQ(open_descriptors(), before);
    // With no connection left open, nothing keeps a journal beside the file.
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

TEST_F(Connection, TextsAreCopiedUnlessLent)
{
    // Neither kind has an empty state to fall back on: a failure here ends the test program.
    auto connection = MUST(db::Connection::open(path));
    auto read_back = [&](auto bind) -> std::string {
        auto statement = MUST(connection.prepare("SELECT ?1, typeof(?1)"));
        bind(statement);
        EXPECT_TRUE(VALUE(statement.step()));
        return VALUE(statement.column_text(0)) + "|" + VALUE(statement.column_text(1));
    };

    // A copied text no longer depends on the caller's string.
    EXPECT_EQ(read_back([](db::Statement& statement) {
        std::string text(64, 'a');
        EXPECT_OK(statement.bind_text(1, text));
        text.assign(64, 'b');
    }),
        std::string(64, 'a') + "|text");
    EXPECT_EQ(read_back([](db::Statement& statement) { EXPECT_OK(statement.bind_all(std::string(300, 'x'))); }),
        std::string(300, 'x') + "|text");

    // A lent text is read where it is when the statement steps.
    std::string lent = "before";
    EXPECT_EQ(read_back([&](db::Statement& statement) {
        EXPECT_OK(statement.bind_text_borrowed(1, lent));
        lent.replace(0, 6, "after!");
    }),
        "after!|text");

    // Empty texts stay texts, never NULL.
    EXPECT_EQ(read_back([](db::Statement& statement) { EXPECT_OK(statement.bind_text(1, std::string_view())); }), "|text");
    EXPECT_EQ(read_back([](db::Statement& statement) { EXPECT_OK(statement.bind_text_borrowed(1, std::string_view())); }), "|text");
}

}
