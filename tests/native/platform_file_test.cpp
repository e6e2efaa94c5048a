// Whole-file writes, the bounded read and folder listings, on real files of a temporary folder.

#include "platform/file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::size_t entries_in(const fs::path& folder)
{
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The id of a process that has ended.
pid_t ended_process()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(WriteFileAtomically, ReplacesTheTargetAndLeavesNoTemporaryFile)
{
    TempDir temp;
    write_text_file(temp / "shot.jpg", "an older, longer file");
    ASSERT_FALSE(platform::write_file_atomically(temp / "shot.jpg", std::string_view("new")).is_error());
    EXPECT_EQ(read_text_file(temp / "shot.jpg"), "new");
    EXPECT_EQ(entries_in(temp.path()), 1u);

    ASSERT_FALSE(platform::write_file_atomically(temp / "private.json", std::string_view("{}"), platform::FileMode::OwnerOnly).is_error());
    struct stat status;
    ASSERT_EQ(stat((temp / "private.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomically, FailuresCarryTheSystemsTextAndLeaveNothing)
{
    TempDir temp;
    fs::create_directory(temp / "taken.jpg");
    write_text_file(temp / "taken.jpg" / "inside", "x");
    struct Case {
        const char* name;
        fs::path target;
        int code;
    };
    const Case cases[] = {
        { "missing folder", temp / "missing" / "shot.jpg", ENOENT },
        // rename() will not put a file over a folder that is not empty.
        { "folder in the way", temp / "taken.jpg", EISDIR },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto written = platform::write_file_atomically(test.target, std::string_view("x"));
        ASSERT_TRUE(written.is_error());
        EXPECT_EQ(written.error().message(), Error::from_errno(test.code).message());
    }
    EXPECT_EQ(entries_in(temp.path()), 1u);
}

TEST(WriteFileAtomically, WritersRacingForOneTargetNeverMixOrFail)
{
    TempDir temp;
    const std::string contents[2] = { std::string(40'000, 'L'), "small" };
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        if (writers[w] == 0) {
            int failures = 0;
            for (int i = 0; i < 300; ++i)
                failures += platform::write_file_atomically(temp / "config.json", contents[w]).is_error();
            _exit(failures == 0 ? 0 : 1);
        }
    }
    int mixed = 0;
    int statuses[2] = { -1, -1 };
    for (bool running = true; running;) {
        running = false;
        for (int w = 0; w < 2; ++w) {
            if (statuses[w] == -1 && waitpid(writers[w], &statuses[w], WNOHANG) == 0)
                statuses[w] = -1;
            running = running || statuses[w] == -1;
        }
        std::string text = read_text_file(temp / "config.json");
        mixed += !text.empty() && text != contents[0] && text != contents[1];
    }
    EXPECT_EQ(mixed, 0);
    for (int status : statuses)
        EXPECT_EQ(status, 0) << "every write of both processes succeeded";
    EXPECT_EQ(entries_in(temp.path()), 1u);
}

TEST(RemoveStaleTemporaries, RemovesOnlyWhatAnEndedOrLongIdleWriterLeft)
{
    TempDir temp;
    std::string gone = std::to_string(ended_process());
    std::string alive = std::to_string(getpid());
    struct Case {
        std::string name;
        bool old;
        bool stays;
    };
    const Case cases[] = {
        { "." "12-00-00.jpg." + gone + "-0-123.tmp", false, false },
        { ".config.json." + gone + "-4-9.tmp", false, false },
        // A writer still at work keeps its file, unless it has been idle for long.
        { ".12-00-01.jpg." + alive + "-1-55.tmp", false, true },
        { ".12-00-02.jpg." + alive + "-2-56.tmp", true, false },
        // Not of the writer's naming.
        { "12-00-03.jpg", true, true },
        { ".notes.tmp", true, true },
        { ".12-00-04.jpg." + gone + "-x-1.tmp", true, true },
        { ".12-00-05.jpg." + gone + "-1.tmp", true, true },
        { "12-00-06.jpg." + gone + "-1-2.tmp", true, true },
    };
    for (const Case& test : cases) {
        write_text_file(temp / test.name, "x");
        if (test.old)
            fs::last_write_time(temp / test.name, fs::file_time_type::clock::now() - std::chrono::minutes(11));
    }
    fs::create_directory(temp / (".folder.jpg." + gone + "-0-1.tmp"));

    platform::remove_stale_temporaries(temp.path());
    for (const Case& test : cases)
        EXPECT_EQ(fs::exists(temp / test.name), test.stays) << test.name;
    EXPECT_TRUE(fs::exists(temp / (".folder.jpg." + gone + "-0-1.tmp"))) << "a folder is never removed";
}

TEST(WriteFile, TruncatesAndWritesInPlace)
{
    TempDir temp;
    write_text_file(temp / "out.json", "a longer older text");
    ASSERT_FALSE(platform::write_file((temp / "out.json").string(), "[1]").is_error());
    EXPECT_EQ(read_text_file(temp / "out.json"), "[1]");
    EXPECT_EQ(platform::write_file((temp / "missing" / "out.json").string(), "x").error().message(),
        "No such file or directory (os error 2)");
}

TEST(ReadRegularFile, ReadsRegularFilesUpToTheLimit)
{
    TempDir temp;
    write_text_file(temp / "empty.jpg", "");
    write_text_file(temp / "full.jpg", std::string(1000, 'x'));
    auto empty = platform::read_regular_file((temp / "empty.jpg").string(), 1000);
    ASSERT_FALSE(empty.is_error());
    EXPECT_TRUE(empty.value().empty());
    auto full = platform::read_regular_file((temp / "full.jpg").string(), 1000);
    ASSERT_FALSE(full.is_error());
    EXPECT_EQ(full.value().size(), 1000u);
    // A link to a file is read like the file.
    fs::create_symlink(temp / "full.jpg", temp / "link.jpg");
    EXPECT_FALSE(platform::read_regular_file((temp / "link.jpg").string(), 1000).is_error());
}

TEST(ReadRegularFile, WhatIsNoRegularFileOrTooLargeFailsAtOnceWithAClearText)
{
    TempDir temp;
    std::string fifo = (temp / "pipe.jpg").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string large = (temp / "large.jpg").string();
    write_text_file(large, "");
    fs::resize_file(large, (std::uint64_t(1) << 20) + 1);
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        // No writer ever opens the pipe: the read must not wait for one.
        { fifo, "Not a regular file: " + fifo },
        { "/dev/zero", "Not a regular file: /dev/zero" },
        { large, "File too large: " + large + " is larger than 1 MiB" },
        { temp.path().string(), "Is a directory (os error 21)" },
        { (temp / "missing.jpg").string(), "No such file or directory (os error 2)" },
        { std::string("/etc/passwd\0.jpg", 16), "file name contained an unexpected NUL byte" },
    };
    for (const Case& test : cases) {
        auto read = platform::read_regular_file(test.path, std::uint64_t(1) << 20);
        ASSERT_TRUE(read.is_error()) << test.path;
        EXPECT_EQ(read.error().message(), test.expected);
    }
}

// A real listing that fails to read one entry after the first, as a failing disk would.
class ListingWithAFailure {
public:
    ListingWithAFailure(platform::FolderListing& real, unsigned failures) : m_real(real), m_failures(failures) {}
    Result<std::optional<platform::FolderEntry>> next()
    {
        if (m_served == 1 && m_failures > 0) {
            --m_failures;
            return Error::from_errno(EIO);
        }
        ++m_served;
        return m_real.next();
    }

private:
    platform::FolderListing& m_real;
    unsigned m_failures;
    unsigned m_served { 0 };
};

TEST(FolderListing, AnEntryThatCannotBeReadIsSkippedAndTheWalkGoesOn)
{
    TempDir temp;
    for (const char* name : { "a", "b", "c", "d" })
        write_text_file(temp / name, "x");
    struct Case {
        const char* name;
        unsigned failures;
        std::size_t visited;
    };
    const Case cases[] = {
        { "one failure", 1, 4 },
        { "failures short of the limit", platform::MAX_FAILED_ENTRY_READS - 1, 4 },
        { "a listing that keeps failing", 1000, 1 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto real = platform::FolderListing::open(temp.path());
        ASSERT_FALSE(real.is_error());
        ListingWithAFailure listing(*real.value(), test.failures);
        std::size_t visited = 0;
        platform::for_each_listed_entry(listing, [&](const platform::FolderEntry&) { ++visited; });
        EXPECT_EQ(visited, test.visited);
    }
}

TEST(FolderListing, EntriesTellFilesAndFoldersWithLinksFollowed)
{
    TempDir temp;
    write_text_file(temp / "file", "x");
    fs::create_directory(temp / "folder");
    fs::create_symlink(temp / "file", temp / "link-to-file");
    fs::create_symlink(temp / "folder", temp / "link-to-folder");
    fs::create_symlink(temp / "missing", temp / "broken");
    ASSERT_EQ(mkfifo((temp / "pipe").c_str(), 0600), 0);
    std::map<std::string, std::pair<bool, bool>> seen;
    auto listing = platform::FolderListing::open(temp.path());
    ASSERT_FALSE(listing.is_error());
    platform::for_each_listed_entry(*listing.value(), [&](const platform::FolderEntry& entry) {
        EXPECT_EQ(entry.path(), temp / std::string(entry.name()));
        seen[std::string(entry.name())] = { entry.is_regular_file(), entry.is_folder() };
    });
    std::map<std::string, std::pair<bool, bool>> expected {
        { "file", { true, false } },
        { "folder", { false, true } },
        { "link-to-file", { true, false } },
        { "link-to-folder", { false, true } },
        { "broken", { false, false } },
        { "pipe", { false, false } },
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(platform::FolderListing::open(temp / "missing").error().message(), "No such file or directory (os error 2)");
}

}
