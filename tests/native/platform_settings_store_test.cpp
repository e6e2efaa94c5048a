#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;
using platform::SettingsStore;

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

    fs::path m_root;
    fs::path m_file;
};

TEST_F(SettingsStoreTest, OpenByNameGivesOneStorePerNameInTheDataFolder)
{
    // Each test runs in its own process, so the data folder is resolved from this setting.
    setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
    auto first = SettingsStore::open("config.json");
    auto second = SettingsStore::open("config.json");
    auto other = SettingsStore::open("other.json");
    ASSERT_FALSE(first.is_error());
    ASSERT_FALSE(second.is_error());
    ASSERT_FALSE(other.is_error());
    EXPECT_EQ(first.value().get(), second.value().get());
    EXPECT_NE(first.value().get(), other.value().get());
    EXPECT_EQ(first.value()->file(), m_root / "com.quenlory.app" / "config.json");

    first.value()->set("savePath", "/shots");
    EXPECT_EQ(second.value()->get("savePath"), json("/shots"));
    EXPECT_FALSE(other.value()->get("savePath").has_value());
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
    for (auto [name, text] : { Case { "truncated", "{\"savePath\": \"/a" }, Case { "not an object", "[1, 2]" },
             Case { "garbage", "\x01\x02" }, Case { "empty", "" } }) {
        SCOPED_TRACE(name);
        write(m_file, text);
        auto store = SettingsStore::load_from(m_file);
        ASSERT_FALSE(store.is_error());
        ASSERT_TRUE(store.value()->set_aside().has_value());
        EXPECT_EQ(read(*store.value()->set_aside()), text);
        EXPECT_TRUE(store.value()->keys().empty());

        store.value()->set("savePath", "/b");
        ASSERT_FALSE(store.value()->save().is_error());
        EXPECT_EQ(read(*store.value()->set_aside()), text) << "the kept copy is never overwritten";
        EXPECT_EQ(json::parse(read(m_file))["savePath"], "/b");
    }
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
    EXPECT_EQ(read(file), R"({"savePath": "/kept"})");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1);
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
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1) << "no temporary file stays";
}

TEST_F(SettingsStoreTest, OpeningTheStoreRemovesTemporaryFilesOfASaveCutShort)
{
    setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
    fs::path folder = m_root / "com.quenlory.app";
    fs::create_directories(folder);
    // A save of a process that no longer runs.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    fs::path left = folder / (".config.json." + std::to_string(gone) + "-0-77.tmp");
    write(left, "{\"half");
    ASSERT_FALSE(SettingsStore::open("config.json").is_error());
    EXPECT_FALSE(fs::exists(left));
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
