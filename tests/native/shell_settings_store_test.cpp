#include "shell/settings_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;
using platform::SettingsStore;
using platform::SettingsStores;

namespace {

class SettingsStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quenlory-store-XXXXXX";
        m_root = mkdtemp(pattern);
        m_file = m_root / "config.json";
    }
    void TearDown() override { fs::remove_all(m_root); }

    static std::string read(const fs::path& file)
    {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
    // The folder's entries but the saves' lock files, which stay beside the files.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root)) {
            std::string name = entry.path().filename().string();
            if (!(name.starts_with('.') && name.ends_with(".lock")))
                names.push_back(name);
        }
        return names;
    }

    fs::path m_root;
    fs::path m_file;
};

TEST_F(SettingsStoreTest, OpenByNameGivesOneStorePerNameInTheFolder)
{
    SettingsStores stores(m_root / "com.quenlory.app");
    auto first = stores.open("config.json");
    auto second = stores.open("config.json");
    auto other = stores.open("other.json");
    ASSERT_FALSE(first.is_error());
    ASSERT_FALSE(second.is_error());
    ASSERT_FALSE(other.is_error());
    EXPECT_EQ(first.value().get(), second.value().get());
    EXPECT_NE(first.value().get(), other.value().get());
    EXPECT_EQ(first.value()->file(), m_root / "com.quenlory.app" / "config.json");

    first.value()->set("savePath", "/shots");
    EXPECT_EQ(second.value()->get("savePath"), json("/shots"));
    EXPECT_FALSE(other.value()->get("savePath").has_value());

    // Another owner of the same folder has stores of its own, read afresh.
    SettingsStores afresh(m_root / "com.quenlory.app");
    EXPECT_NE(afresh.open("config.json").value().get(), first.value().get());
}

TEST_F(SettingsStoreTest, TheSharedStoresLieInTheApplicationDataFolder)
{
    auto store = SettingsStore::open("config.json");
    ASSERT_FALSE(store.is_error());
    EXPECT_EQ(store.value()->file(), platform::app_data_dir() / "config.json");
    EXPECT_EQ(store.value().get(), SettingsStores::shared().open("config.json").value().get());
}

TEST_F(SettingsStoreTest, SaveWritesIndentedJsonAndCreatesTheFolder)
{
    auto store = SettingsStore::load_from(m_root / "new" / "folder" / "config.json").release_value();
    store->set("captureInterval", 60);
    store->set("theme", "dark");
    ASSERT_FALSE(store->save().is_error());
    EXPECT_EQ(read(store->file()), "{\n  \"captureInterval\": 60,\n  \"theme\": \"dark\"\n}");
    EXPECT_FALSE(fs::exists(store->file().string() + ".tmp"));
}

TEST_F(SettingsStoreTest, AFolderThatCannotBeMadeFailsTheSaveWithTheSystemsCodeAndText)
{
    fs::path folder = m_root / "later" / "settings";
    auto store = SettingsStore::load_from(folder / "config.json").release_value();
    // A file takes the folder's parent's place before the save.
    write(m_root / "later", "x");
    store->set("theme", "dark");
    auto saved = store->save();
    ASSERT_TRUE(saved.is_error());
    std::error_code expected;
    fs::create_directories(folder, expected);
    ASSERT_TRUE(expected);
    EXPECT_EQ(saved.error().code(), expected);
    EXPECT_EQ(saved.error().message(), Error::from_errno(expected.value()).message());
}

TEST_F(SettingsStoreTest, KeysTheProgramDoesNotKnowSurviveASave)
{
    write(m_file, R"({"savePath": "/a", "someoneElse": {"nested": [1, 2]}, "retainDays": 7})");
    auto store = SettingsStore::load_from(m_file).release_value();
    store->set("retainDays", 30);
    ASSERT_FALSE(store->save().is_error());
    auto saved = json::parse(read(m_file));
    EXPECT_EQ(saved["someoneElse"], json::parse(R"({"nested": [1, 2]})"));
    EXPECT_EQ(saved["savePath"], "/a");
    EXPECT_EQ(saved["retainDays"], 30);
}

TEST_F(SettingsStoreTest, AMissingFileStartsEmpty)
{
    auto store = SettingsStore::load_from(m_file);
    ASSERT_FALSE(store.is_error());
    EXPECT_TRUE(store.value()->keys().empty());
    EXPECT_FALSE(store.value()->set_aside().has_value());
}

TEST_F(SettingsStoreTest, AnUnreadableFileIsMovedAsideAndKept)
{
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = { { "truncated", "{\"savePath\": \"/a" }, { "not an object", "[1, 2]" },
        { "garbage", "\x01\x02" }, { "empty", "" } };
    std::vector<fs::path> kept;
    for (auto [name, text] : cases) {
        SCOPED_TRACE(name);
        write(m_file, text);
        auto store = SettingsStore::load_from(m_file);
        ASSERT_FALSE(store.is_error());
        ASSERT_TRUE(store.value()->set_aside().has_value());
        EXPECT_EQ(*store.value()->set_aside(), m_file.string() + ".corrupt-" + std::to_string(kept.size() + 1));
        kept.push_back(*store.value()->set_aside());
        EXPECT_TRUE(store.value()->keys().empty());

        store.value()->set("savePath", "/b");
        ASSERT_FALSE(store.value()->save().is_error());
        EXPECT_EQ(json::parse(read(m_file))["savePath"], "/b");
        // Every copy kept so far still holds its own file's text: none is ever overwritten.
        for (std::size_t n = 0; n < kept.size(); ++n)
            EXPECT_EQ(read(kept[n]), cases[n].text) << kept[n];
    }
}

TEST_F(SettingsStoreTest, WhatIsNoRegularFileOrTooLargeIsSetAsideUnread)
{
    // A link to an endless device, a pipe no one writes, a file far beyond any settings:
    // none is read (the read would grow without end, wait for ever or take the memory), each
    // is moved aside itself, and the store starts empty.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        { "link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); } },
        { "pipe", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); } },
        { "1 GB file", [](const fs::path& file) {
             write(file, "{}");
             fs::resize_file(file, std::uint64_t(1) << 30);
         } },
        { "folder", [](const fs::path& file) { fs::create_directory(file); } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.make(m_file);
        auto status = fs::symlink_status(m_file);
        auto store = SettingsStore::load_from(m_file);
        ASSERT_FALSE(store.is_error()) << store.error().message();
        ASSERT_TRUE(store.value()->set_aside().has_value());
        EXPECT_EQ(fs::symlink_status(*store.value()->set_aside()).type(), status.type());
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_file)));
        EXPECT_TRUE(store.value()->keys().empty());
        fs::remove_all(*store.value()->set_aside());
    }
    EXPECT_TRUE(fs::exists("/dev/zero"));
}

TEST_F(SettingsStoreTest, ASaveThroughALinkWritesWhereItPoints)
{
    fs::create_directories(m_root / "dotfiles");
    write(m_root / "dotfiles" / "config.json", R"({"theme": "dark"})");
    fs::create_symlink(m_root / "dotfiles" / "config.json", m_file);
    auto store = SettingsStore::load_from(m_file).release_value();
    EXPECT_EQ(store->get("theme"), json("dark"));
    store->set("savePath", "/a");
    ASSERT_FALSE(store->save().is_error());
    EXPECT_TRUE(fs::is_symlink(m_file));
    EXPECT_EQ(json::parse(read(m_root / "dotfiles" / "config.json")), json::parse(R"({"theme": "dark", "savePath": "/a"})"));
}

// A settings object whose deepest array lies depth levels down, the object counted.
std::string nested_settings(int depth)
{
    return "{\"someoneElse\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST_F(SettingsStoreTest, AFileNestedDeeperThanTheLimitIsMovedAsideAndTheNextSaveIsSmall)
{
    // At the limit the file is read and kept; one level more, or a hundred thousand (a
    // save of that crashed or wrote gigabytes), and it counts as unreadable.
    for (int depth : { 512, 513, 100000 }) {
        SCOPED_TRACE(depth);
        const std::string text = nested_settings(depth);
        write(m_file, text);
        auto store = SettingsStore::load_from(m_file).release_value();
        store->set("savePath", "/b");
        ASSERT_FALSE(store->save().is_error());
        if (depth <= 512) {
            EXPECT_FALSE(store->set_aside().has_value());
            EXPECT_EQ(json::parse(read(m_file))["someoneElse"], json::parse(text)["someoneElse"]);
        } else {
            ASSERT_TRUE(store->set_aside().has_value());
            EXPECT_EQ(read(*store->set_aside()), text);
            EXPECT_EQ(read(m_file), "{\n  \"savePath\": \"/b\"\n}");
            fs::remove(*store->set_aside());
        }
    }
}

TEST_F(SettingsStoreTest, AFailedSaveLeavesThePreviousFileIntact)
{
    // A name the folder takes, whose temporary sibling's longer name it does not.
    fs::path file = m_root / std::string(240, 'n');
    write(file, R"({"savePath": "/kept"})");
    auto store = SettingsStore::load_from(file).release_value();
    store->set("savePath", "/new");
    auto saved = store->save();
    ASSERT_TRUE(saved.is_error());
    EXPECT_EQ(saved.error().message(), "File name too long (os error 36)");
    EXPECT_EQ(saved.error().code(), std::errc::filename_too_long);
    EXPECT_EQ(read(file), R"({"savePath": "/kept"})");
    EXPECT_EQ(entries(), std::vector<std::string> { file.filename().string() });
}

TEST_F(SettingsStoreTest, SavesFromTwoProcessesAtOnceAllSucceedAndTheFileIsAlwaysOneWholeSave)
{
    // A large and a small save interleaved, as two instances of the program would.
    const json large = std::string(40'000, 'L');
    const json small = "s";
    constexpr int SAVES = 300;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        if (writers[w] == 0) {
            auto store = SettingsStore::load_from(m_file).release_value();
            store->set("savePath", w == 0 ? large : small);
            int failures = 0;
            for (int i = 0; i < SAVES; ++i)
                failures += store->save().is_error();
            _exit(failures == 0 ? 0 : 1);
        }
    }
    int bad_reads = 0;
    int reads = 0;
    int statuses[2] = { -1, -1 };
    for (;; ++reads) {
        int running = 0;
        for (int w = 0; w < 2; ++w) {
            if (statuses[w] == -1 && waitpid(writers[w], &statuses[w], WNOHANG) == 0)
                statuses[w] = -1;
            running += statuses[w] == -1;
        }
        if (running == 0)
            break;
        std::string text = read(m_file);
        if (text.empty())
            continue; // no save has landed yet
        auto parsed = json::parse(text, nullptr, false);
        if (!parsed.is_object() || (parsed["savePath"] != large && parsed["savePath"] != small))
            ++bad_reads;
    }
    EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads";
    for (int status : statuses)
        EXPECT_EQ(status, 0) << "every save of both processes succeeded";
    auto parsed = json::parse(read(m_file), nullptr, false);
    EXPECT_TRUE(parsed.is_object());
    EXPECT_EQ(entries(), std::vector<std::string> { "config.json" }) << "no temporary file stays";
}

TEST_F(SettingsStoreTest, TwoProcessesSavingDifferentKeysKeepEachOthersChanges)
{
    // Two instances of the program: each opened the file before the other saved.
    write(m_file, R"({"savePath": "/shots"})");
    auto first = SettingsStore::load_from(m_file).release_value();
    auto second = SettingsStore::load_from(m_file).release_value();
    first->set("dbPath", "/journal.db");
    ASSERT_FALSE(first->save().is_error());
    second->set("theme", "dark");
    second->remove("savePath");
    ASSERT_FALSE(second->save().is_error());
    EXPECT_EQ(json::parse(read(m_file)), json::parse(R"({"dbPath": "/journal.db", "theme": "dark"})"));
    EXPECT_EQ(second->get("dbPath"), json("/journal.db")) << "the store holds what it wrote";

    // Many saves of many keys from two processes at once: not one is lost.
    constexpr int KEYS = 150;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        if (writers[w] == 0) {
            auto store = SettingsStore::load_from(m_file).release_value();
            int failures = 0;
            for (int i = 0; i < KEYS; ++i) {
                store->set("key-" + std::to_string(w) + "-" + std::to_string(i), i);
                failures += store->save().is_error();
            }
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t writer : writers) {
        int status = -1;
        waitpid(writer, &status, 0);
        EXPECT_EQ(status, 0);
    }
    auto saved = json::parse(read(m_file));
    int lost = 0;
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < KEYS; ++i)
            lost += saved.value("key-" + std::to_string(w) + "-" + std::to_string(i), -1) != i;
    }
    EXPECT_EQ(lost, 0) << "of " << 2 * KEYS << " saved keys";
    EXPECT_EQ(saved["theme"], "dark");
}

TEST_F(SettingsStoreTest, OpeningTheStoreRemovesTemporaryFilesOfASaveCutShortAndNothingElse)
{
    fs::path folder = m_root / "com.quenlory.app";
    fs::create_directories(folder);
    // A save of a process that no longer runs.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    fs::path left = folder / (".config.json." + std::to_string(gone) + "-0-77.tmp");
    write(left, "{\"half");
    // A user's files of a similar naming, long untouched.
    std::vector<fs::path> users;
    for (const std::string& name : std::vector<std::string> { ".backup.2024-03-10.tmp", ".draft-old.1-2-3.tmp", ".other.json." + std::to_string(gone) + "-0-1.tmp" }) {
        users.push_back(folder / name);
        write(users.back(), "mine");
        fs::last_write_time(users.back(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    SettingsStores stores(folder);
    ASSERT_FALSE(stores.open("config.json").is_error());
    EXPECT_FALSE(fs::exists(left));
    for (const auto& user : users)
        EXPECT_TRUE(fs::exists(user)) << user;
}

TEST_F(SettingsStoreTest, AReaderOnAnotherThreadSeesTheOldOrTheNewValueNeverAMixture)
{
    auto store = SettingsStore::load_from(m_file).release_value();
    const json old_value = std::string(4096, 'a');
    const json new_value = std::string(8192, 'b');
    store->set("savePath", old_value);
    std::atomic<bool> done = false;
    std::atomic<int> bad_reads = 0;
    std::thread reader([&] {
        while (!done) {
            auto value = store->get("savePath");
            if (!value || (*value != old_value && *value != new_value))
                ++bad_reads;
        }
    });
    for (int i = 0; i < 20000; ++i)
        store->set("savePath", i % 2 ? old_value : new_value);
    done = true;
    reader.join();
    EXPECT_EQ(bad_reads, 0);
}

}
