// Whole-file writes, the bounded read and folder listings, on real files of a temporary folder.

#include "platform/file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include <csignal>
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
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

// The folder's own targets in the tests below: a settings file and shots.
bool own_target(std::string_view target)
{
    return target == "config.json" || target.starts_with("12-00-0");
}

TEST(RemoveStaleTemporaries, RemovesOnlyWhatAnEndedOrLongIdleWriterLeftForItsOwnTargets)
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
        // Of the writer's naming, but for files that are not the folder's own: a user's.
        { ".backup.2024-03-10.tmp", true, true },
        { ".draft-old.1-2-3.tmp", true, true },
        { ".config.json.bak." + gone + "-0-1.tmp", true, true },
        { "..config.json." + gone + "-0-1.tmp", true, true },
    };
    for (const Case& test : cases) {
        write_text_file(temp / test.name, "x");
        if (test.old)
            fs::last_write_time(temp / test.name, fs::file_time_type::clock::now() - std::chrono::minutes(11));
    }
    fs::create_directory(temp / (".12-00-07.jpg." + gone + "-0-1.tmp"));

    platform::remove_stale_temporaries(temp.path(), own_target);
    for (const Case& test : cases)
        EXPECT_EQ(fs::exists(temp / test.name), test.stays) << test.name;
    EXPECT_TRUE(fs::exists(temp / (".12-00-07.jpg." + gone + "-0-1.tmp"))) << "a folder is never removed";
}

TEST(TemporaryTarget, NamesTheTargetOfExactlyTheWritersNames)
{
    struct Case {
        const char* name;
        std::optional<std::string_view> target;
    };
    const Case cases[] = {
        { ".12-00-00.jpg.77-0-123.tmp", "12-00-00.jpg" },
        { ".config.json.1-22-333.tmp", "config.json" },
        { ".backup.2024-03-10.tmp", "backup" },
        { ".12-00-00.jpg.77-0.tmp", std::nullopt },
        { ".12-00-00.jpg.0-0-1.tmp", std::nullopt },
        { "12-00-00.jpg.77-0-1.tmp", std::nullopt },
        { "..77-0-1.tmp", std::nullopt },
        { ".12-00-00.jpg.77-0-1.tmp~", std::nullopt },
    };
    for (const Case& test : cases)
        EXPECT_EQ(platform::temporary_target(test.name), test.target) << test.name;
}

mode_t permissions_of(const fs::path& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

TEST(WriteFileAtomically, ALinkIsWrittenWhereItPointsAndKept)
{
    // A settings file managed by a dotfiles tool is a link into the tool's folder.
    TempDir temp;
    write_text_file(temp / "dotfiles" / "config.json", "old");
    fs::create_directories(temp / "app");
    fs::create_symlink("../dotfiles/config.json", temp / "app" / "config.json");
    fs::create_symlink("config.json", temp / "app" / "chain.json");
    fs::create_symlink(temp / "dotfiles" / "new.json", temp / "app" / "dangling.json");
    struct Case {
        const char* link;
        fs::path target;
    };
    const Case cases[] = {
        { "config.json", temp / "dotfiles" / "config.json" },
        { "chain.json", temp / "dotfiles" / "config.json" },
        { "dangling.json", temp / "dotfiles" / "new.json" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.link);
        ASSERT_FALSE(platform::write_file_atomically(temp / "app" / test.link, std::string_view(test.link), platform::FileMode::OwnerOnly).is_error());
        EXPECT_TRUE(fs::is_symlink(temp / "app" / test.link));
        EXPECT_EQ(read_text_file(test.target), test.link);
    }
    EXPECT_EQ(entries_in(temp / "app"), 3u);
    EXPECT_EQ(entries_in(temp / "dotfiles"), 2u);

    fs::create_symlink("loop", temp / "app" / "loop");
    EXPECT_EQ(platform::write_file_atomically(temp / "app" / "loop", std::string_view("x")).error().message(),
        Error::from_errno(ELOOP).message());
}

TEST(WriteFileAtomically, AnExistingFileKeepsItsPermissionsANewOneGetsTheModes)
{
    TempDir temp;
    write_text_file(temp / "shared.json", "old");
    fs::permissions(temp / "shared.json", fs::perms(0640));
    ASSERT_FALSE(platform::write_file_atomically(temp / "shared.json", std::string_view("new"), platform::FileMode::OwnerOnly).is_error());
    EXPECT_EQ(permissions_of(temp / "shared.json"), 0640u);
    ASSERT_FALSE(platform::write_file_atomically(temp / "new.jpg", std::string_view("new"), platform::FileMode::OwnerOnly).is_error());
    EXPECT_EQ(permissions_of(temp / "new.jpg"), 0600u);
}

// What the write did to the disk, in its order: every fsync and rename of this process while
// a trace is on. The calls are the C library's own, interposed by this test program's
// definitions below, which pass each call on unchanged.
struct SyscallTrace {
    bool on = false;
    std::vector<std::string> calls;
};
SyscallTrace g_trace;

std::string path_of_descriptor(int fd)
{
    char target[4096];
    ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return length < 0 ? "?" : std::string(target, std::size_t(length));
}

}

extern "C" int fsync(int fd)
{
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (g_trace.on)
        g_trace.calls.push_back("fsync " + path_of_descriptor(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    if (g_trace.on)
        g_trace.calls.push_back(std::string("rename ") + from + " " + to);
    return real(from, to);
}

namespace {

TEST(WriteFileAtomically, DataReachesTheDiskBeforeTheRenameAndTheFolderAfterIt)
{
    TempDir temp;
    fs::path folder = fs::canonical(temp.path());
    for (auto mode : { platform::FileMode::Shared, platform::FileMode::OwnerOnly }) {
        g_trace = { true, {} };
        auto written = platform::write_file_atomically(folder / "config.json", std::string_view("{}"), mode);
        g_trace.on = false;
        ASSERT_FALSE(written.is_error());
        ASSERT_EQ(g_trace.calls.size(), 3u);
        const std::string& data_sync = g_trace.calls[0];
        ASSERT_TRUE(data_sync.starts_with("fsync " + (folder / ".config.json.").string())) << data_sync;
        std::string temporary = data_sync.substr(6);
        EXPECT_EQ(g_trace.calls[1], "rename " + temporary + " " + (folder / "config.json").string());
        EXPECT_EQ(g_trace.calls[2], "fsync " + folder.string());
    }
}

TEST(WriteFile, ReplacesTheWholeFileAndLeavesTheOldOneWholeWhenItFails)
{
    TempDir temp;
    write_text_file(temp / "out.json", "a longer older text");
    ASSERT_FALSE(platform::write_file((temp / "out.json").string(), "[1]").is_error());
    EXPECT_EQ(read_text_file(temp / "out.json"), "[1]");
    EXPECT_EQ(platform::write_file((temp / "missing" / "out.json").string(), "x").error().message(),
        "No such file or directory (os error 2)");

    // A disk that fills half way through, as a file size limit of the child process does.
    const std::string old_export(11'090, 'o');
    write_text_file(temp / "export.json", old_export);
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 4096, 4096 };
        setrlimit(RLIMIT_FSIZE, &limit);
        auto written = platform::write_file((temp / "export.json").string(), std::string(12'288, 'n'));
        _exit(written.is_error() && written.error().message() == Error::from_errno(EFBIG).message() ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0) << "the write failed with the system's text";
    EXPECT_EQ(read_text_file(temp / "export.json"), old_export);
    EXPECT_EQ(entries_in(temp.path()), 2u) << "no temporary file stays";
}

TEST(WriteFile, ATargetThatIsNoRegularFileIsRefusedAndALinkIsFollowed)
{
    TempDir temp;
    std::string fifo = (temp / "pipe.json").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader holds the pipe open, so a write that opened it would go through at once
    // instead of waiting: that it is refused is seen without waiting for anything.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fs::create_directory(temp / "folder.json");
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        { fifo, "Not a regular file: " + fifo },
        { "/dev/null", "Not a regular file: /dev/null" },
        { (temp / "folder.json").string(), "Is a directory (os error 21)" },
    };
    for (const Case& test : cases) {
        auto written = platform::write_file(test.path, "[1]");
        ASSERT_TRUE(written.is_error()) << test.path;
        EXPECT_EQ(written.error().message(), test.expected);
    }
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing went into the pipe";
    close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));

    write_text_file(temp / "kept" / "export.json", "old");
    fs::create_symlink(temp / "kept" / "export.json", temp / "link.json");
    ASSERT_FALSE(platform::write_file((temp / "link.json").string(), "[2]").is_error());
    EXPECT_TRUE(fs::is_symlink(temp / "link.json"));
    EXPECT_EQ(read_text_file(temp / "kept" / "export.json"), "[2]");
}

TEST(CreatePrivate, FoldersAndFilesAreTheOwnersAloneFromTheStart)
{
    TempDir temp;
    fs::create_directory(temp / "existing");
    fs::permissions(temp / "existing", fs::perms(0755));
    ASSERT_FALSE(platform::create_private_folders(temp / "existing" / "a" / "b").is_error());
    EXPECT_EQ(permissions_of(temp / "existing"), 0755u) << "a folder that exists keeps its mode";
    EXPECT_EQ(permissions_of(temp / "existing" / "a"), 0700u);
    EXPECT_EQ(permissions_of(temp / "existing" / "a" / "b"), 0700u);
    EXPECT_FALSE(platform::create_private_folders(temp / "existing" / "a" / "b").is_error());
    write_text_file(temp / "file", "x");
    auto under_file = platform::create_private_folders(temp / "file" / "day");
    EXPECT_EQ(under_file.error().message(), Error::from_errno(ENOTDIR).message());
    EXPECT_EQ(under_file.error().code(), std::errc::not_a_directory);

    ASSERT_FALSE(platform::create_private_file((temp / "journal.db").string()).is_error());
    EXPECT_EQ(permissions_of(temp / "journal.db"), 0600u);
    auto again = platform::create_private_file((temp / "journal.db").string());
    EXPECT_EQ(again.error().message(), Error::from_errno(EEXIST).message());
    EXPECT_EQ(again.error().code(), std::errc::file_exists) << "a caller tells an existing file by its code";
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
    auto missing = platform::FolderListing::open(temp / "missing");
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    EXPECT_EQ(missing.error().code(), std::errc::no_such_file_or_directory);
}

}
