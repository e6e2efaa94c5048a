#include "engine/retention.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono;

namespace {

TEST(RetainDays, NonNegativeIntegersAsTheyAreAnythingElseThirty)
{
    struct Case {
        std::optional<json> value;
        std::uint64_t expected;
    };
    const Case cases[] = {
        { json(0), 0 },
        { json(7), 7 },
        { json::parse("18446744073709551615"), UINT64_MAX },
        { json(std::int64_t(12)), 12 },
        { std::nullopt, 30 },
        { json(nullptr), 30 },
        { json(-1), 30 },
        { json(7.5), 30 },
        { json::parse("30.0"), 30 },
        { json::parse("1e1"), 30 },
        { json("7"), 30 },
        { json(true), 30 },
        { json::array({ 7 }), 30 },
        { json::object({ { "days", 7 } }), 30 },
    };
    for (const Case& test : cases)
        EXPECT_EQ(engine::retain_days_from(test.value), test.expected) << (test.value ? test.value->dump() : "missing");
}

class RetentionTest : public testing::Test {
protected:
    RetentionTest() : settings(temp / "config.json") { settings.set("savePath", root.string()); }

    void day(const std::string& name) { write_text_file(root / name / "12-00-00.jpg", "jpeg"); }

    std::vector<std::string> remaining()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void prune() { engine::prune_old_days_in(settings, 2024y / March / 31); }

    TempDir temp;
    fs::path root { temp / "shots" };
    platform::SettingsStore settings;
};

TEST_F(RetentionTest, RemovesDayFoldersOlderThanTheRetentionPeriod)
{
    struct Case {
        std::optional<json> retain_days;
        std::vector<std::string> kept;
    };
    const std::vector<std::string> days { "0001-01-01", "2024-02-29", "2024-03-01", "2024-03-30", "2024-03-31",
        "2024-04-01" };
    const Case cases[] = {
        { json(30), { "2024-03-01", "2024-03-30", "2024-03-31", "2024-04-01" } },
        { std::nullopt, { "2024-03-01", "2024-03-30", "2024-03-31", "2024-04-01" } },
        { json(-1), { "2024-03-01", "2024-03-30", "2024-03-31", "2024-04-01" } },
        { json(0), { "2024-03-31", "2024-04-01" } },
        { json(1), { "2024-03-30", "2024-03-31", "2024-04-01" } },
        { json(std::uint64_t(1) << 63), days },
        { json(UINT64_MAX), days },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.retain_days ? test.retain_days->dump() : "missing");
        fs::remove_all(root);
        for (const auto& name : days)
            day(name);
        settings.remove("retainDays");
        if (test.retain_days)
            settings.set("retainDays", *test.retain_days);
        prune();
        EXPECT_EQ(remaining(), test.kept);
    }
}

TEST_F(RetentionTest, LeavesEverythingButOldDayFoldersAlone)
{
    write_text_file(root / "2024-01-01", "a file named like a day");
    day("photos");
    day("2024-02-30");
    day("2024-01-01 backup");
    day("2024-1-2"); // a date, though not zero-padded: old, so removed
    prune();
    EXPECT_EQ(remaining(), (std::vector<std::string> { "2024-01-01", "2024-01-01 backup", "2024-02-30", "photos" }));
}

TEST_F(RetentionTest, RemovesALinkButNotWhatItPointsTo)
{
    write_text_file(temp / "kept" / "12-00-00.jpg", "jpeg");
    fs::create_directories(root);
    fs::create_directory_symlink(temp / "kept", root / "2024-01-01");
    // A link inside an old day folder is not followed either, and is no shot of the program's:
    // it stays, and its folder with it.
    day("2024-01-02");
    fs::create_directory_symlink(temp / "kept", root / "2024-01-02" / "inner");
    fs::create_symlink(temp / "kept" / "12-00-00.jpg", root / "2024-01-02" / "12-00-01.jpg");
    prune();
    EXPECT_EQ(remaining(), std::vector<std::string> { "2024-01-02" });
    EXPECT_EQ(folder_names(root / "2024-01-02"), (std::vector<std::string> { "12-00-01.jpg", "inner" }));
    EXPECT_EQ(folder_names(temp / "kept"), std::vector<std::string> { "12-00-00.jpg" });
}

TEST_F(RetentionTest, RemovesOnlyWhatTheCaptureWroteAndAFolderLeftEmpty)
{
    // savePath is a folder that holds other things too, such as a home folder.
    struct Case {
        const char* folder;
        std::vector<std::string> files;
        std::vector<std::string> staying; // nothing: the folder itself goes
    };
    const std::string tmp_of_shot = ".12-00-00.jpg.4194304-0-1.tmp";
    const std::vector<std::string> shots { "00-00-00.jpg", "23-59-60.jpg", "12-00-00_2.jpg", "12-00-00_17.jpg", tmp_of_shot };
    const Case cases[] = {
        // Names that read as old dates: the user's folders, with the user's file in each.
        { "2020-01-01", { "important.txt" }, { "important.txt" } },
        { "2020-1-1", { "important.txt" }, { "important.txt" } },
        { " 2020-01-01", { "important.txt" }, { "important.txt" } },
        { "+2020-01-01", { "important.txt" }, { "important.txt" } },
        { "0-1-1", { "important.txt" }, { "important.txt" } },
        // The program's own day folders go whole.
        { "2020-02-01", shots, {} },
        { "2020-02-02", {}, {} },
        // A day folder holding a user's file loses the shots and keeps the rest.
        { "2020-02-03", { "12-00-00.jpg", "notes.txt", "12-00-00.jpg.txt", "12-00-00_1.jpg", "12-00-00_02.jpg",
                            "24-00-00.jpg", "12-60-00.jpg", "1-00-00.jpg", "12-00-00_.jpg", ".backup.2024-03-10.tmp",
                            ".notes.txt.4194304-0-1.tmp", tmp_of_shot },
            { ".backup.2024-03-10.tmp", ".notes.txt.4194304-0-1.tmp", "1-00-00.jpg", "12-00-00.jpg.txt",
                "12-00-00_.jpg", "12-00-00_02.jpg", "12-00-00_1.jpg", "12-60-00.jpg", "24-00-00.jpg", "notes.txt" } },
        // A name that differs from a shot's in case only (a folder of its own: on a file system
        // that ignores case it would be the shot's file).
        { "2020-02-05", { "12-00-00.JPG" }, { "12-00-00.JPG" } },
    };
    for (const Case& test : cases) {
        fs::create_directories(root / test.folder);
        for (const auto& file : test.files)
            write_text_file(root / test.folder / file, "x");
    }
    // A folder named like a shot, in an old day folder: no shot, it stays.
    fs::create_directories(root / "2020-02-04" / "12-00-00.jpg");
    prune();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.folder);
        if (test.staying.empty())
            EXPECT_FALSE(fs::exists(fs::symlink_status(root / test.folder)));
        else
            EXPECT_EQ(folder_names(root / test.folder), test.staying);
    }
    EXPECT_EQ(folder_names(root / "2020-02-04"), std::vector<std::string> { "12-00-00.jpg" });
}

TEST_F(RetentionTest, DoesNothingWithoutAnExistingSavePathFolder)
{
    struct Case {
        const char* name;
        std::optional<json> save_path;
    };
    write_text_file(temp / "file", "x");
    const Case cases[] = {
        { "missing", std::nullopt },
        { "not a text", json(5) },
        { "folder does not exist", json((temp / "nowhere").string()) },
        { "a file", json((temp / "file").string()) },
    };
    day("2020-01-01");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        settings.remove("savePath");
        if (test.save_path)
            settings.set("savePath", *test.save_path);
        prune();
        EXPECT_FALSE(fs::exists(temp / "nowhere"));
        EXPECT_EQ(remaining(), std::vector<std::string> { "2020-01-01" });
    }
}

}
