#include "engine/commands.h"
#include "engine/date_text.h"
#include "engine/timeline.h"
#include "wire/json_text.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono;

namespace {

TEST(DateText, ReadsTheFormsOfTheRule)
{
    struct Case {
        const char* text;
        std::optional<year_month_day> expected;
    };
    const Case cases[] = {
        { "2024-03-10", 2024y / March / 10 },
        { "2024-3-9", 2024y / March / 9 },
        { " 2024-\t3- 9", 2024y / March / 9 },
        { "+2024-03-10", 2024y / March / 10 },
        { "-44-03-15", year(-44) / March / 15 },
        { "7-1-1", year(7) / January / 1 },
        { "2024-02-29", 2024y / February / 29 },
        { "2024-13-01", std::nullopt },
        { "2023-02-29", std::nullopt },
        { "2024-02-30", std::nullopt },
        { "2024-00-10", std::nullopt },
        { "word", std::nullopt },
        { "", std::nullopt },
        { "2024-03-01 backup", std::nullopt },
        { "2024-03-01 ", std::nullopt },
        { "20240-01-01", std::nullopt },
        { "2024-003-01", std::nullopt },
        { "2024/03/10", std::nullopt },
        { "2024-03-", std::nullopt },
        { "+-2024-03-10", std::nullopt },
        { "+99999999999-01-01", std::nullopt },
        // The ends of the year range, and one past each.
        { "+32767-12-31", year(32767) / December / 31 },
        { "+32768-01-01", std::nullopt },
        { "-32767-01-01", year(-32767) / January / 1 },
        { "-32768-01-01", std::nullopt },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(engine::read_date_text(test.text), test.expected);
    }
}

TEST(DateText, FormatsZeroPaddedAndStepsToTheNextDay)
{
    struct Case {
        year_month_day date;
        const char* next;
    };
    const Case cases[] = {
        { 2024y / December / 31, "2025-01-01" },
        { 2024y / February / 28, "2024-02-29" },
        { 2023y / February / 28, "2023-03-01" },
        { 2024y / March / 9, "2024-03-10" },
        { year(7) / January / 1, "0007-01-02" },
    };
    for (const Case& test : cases) {
        auto next = engine::next_day(test.date);
        ASSERT_TRUE(next);
        EXPECT_EQ(engine::format_date(*next), test.next);
    }
    EXPECT_FALSE(engine::next_day(year::max() / December / 31));
}

class TimelineTest : public testing::Test {
protected:
    void shot(const std::string& relative) { write_text_file(root / relative, "jpeg"); }

    std::vector<std::pair<std::string, bool>> times(const json& items)
    {
        std::vector<std::pair<std::string, bool>> result;
        for (const auto& item : items)
            result.emplace_back(item["time"].get<std::string>(), item["isNextDay"].get<bool>());
        return result;
    }

    TempDir root;
};

TEST_F(TimelineTest, ListsTheLogicalDayFromBothFoldersInTimelineOrder)
{
    for (const char* name : { "2024-03-10/02-59-59.jpg", "2024-03-10/23-59-59.jpg", "2024-03-10/03-00-00.jpg",
             "2024-03-11/03-00-00.jpg", "2024-03-11/02-59-59.jpg", "2024-03-11/00-00-00.jpg" })
        shot(name);

    json items = engine::get_timeline("2024-03-10", root.path().string());

    EXPECT_EQ(times(items), (std::vector<std::pair<std::string, bool>> {
                                { "03:00:00", false }, { "23:59:59", false }, { "00:00:00", true }, { "02:59:59", true } }));
    // The serialised text byte for byte: the keys' order is part of the answer.
    EXPECT_EQ(items[0].dump(),
        R"({"isNextDay":false,"path":")" + (root / "2024-03-10/03-00-00.jpg").string() + R"(","time":"03:00:00"})");
    EXPECT_EQ(items[2]["path"], (root / "2024-03-11/00-00-00.jpg").string());
}

TEST_F(TimelineTest, OwnFolderUnderTheTextAsGivenNextDayZeroPadded)
{
    shot("2024-3-9/10-00-00.jpg");
    shot("2024-03-09/11-00-00.jpg");
    shot("2024-03-10/01-00-00.jpg");
    shot("2024-3-10/02-00-00.jpg");
    json items = engine::get_timeline("2024-3-9", root.path().string());
    EXPECT_EQ(times(items), (std::vector<std::pair<std::string, bool>> { { "10:00:00", false }, { "01:00:00", true } }));
}

TEST_F(TimelineTest, UnreadableDatesAndMissingFoldersGiveAnEmptyList)
{
    shot("2024-03-10/12-00-00.jpg");
    for (const char* date : { "2024-13-01", "2023-02-29", "word", "" })
        EXPECT_EQ(engine::get_timeline(date, root.path().string()), json::array()) << date;
    EXPECT_EQ(engine::get_timeline("2024-03-10", (root / "missing").string()), json::array());
    EXPECT_EQ(engine::get_timeline("2024-03-09", root.path().string()), json::array());
}

TEST_F(TimelineTest, OnlyShotsOfTheNamePatternAreListed)
{
    fs::path day = root / "2024-03-10";
    struct Case {
        const char* name;
        std::optional<const char*> time; // nothing: not listed
    };
    const Case cases[] = {
        { "12-30-45.JPG", std::nullopt },
        { "12-30-45.jpeg", std::nullopt },
        { "notes.txt", std::nullopt },
        { "photo.jpg", std::nullopt },
        { ".jpg", std::nullopt },
        { "-5.jpg", std::nullopt },
        { "4294967296-00.jpg", std::nullopt },
        { ".12-00-00.jpg.123-0-1.tmp", std::nullopt },
        { "7.jpg", "7" },
        { "12-30-45_2.jpg", "12:30:45 2" },
        { "25-00-00.jpg", "25:00:00" },
        { "+13-00-00.jpg", "+13:00:00" },
        { "4294967295.jpg", "4294967295" },
        { "02-00-00.jpg", std::nullopt }, // an early hour belongs to the day before
    };
    for (const Case& test : cases)
        shot("2024-03-10/" + std::string(test.name));
    fs::create_directories(day / "12-31-00.jpg");
    write_text_file(root / "elsewhere" / "target.jpg", "jpeg");
    fs::create_symlink(root / "elsewhere" / "target.jpg", day / "14-00-00.jpg");
    fs::create_symlink(root / "missing.jpg", day / "15-00-00.jpg");
    fs::create_directory_symlink(root / "elsewhere", day / "16-00-00.jpg");
    shot("2024-03-10/bad-\xff.jpg");

    json items = engine::get_timeline("2024-03-10", root.path().string());

    std::vector<std::string> listed;
    for (const auto& item : items)
        listed.push_back(item["time"]);
    std::vector<std::string> expected { "+13:00:00", "12:30:45 2", "14:00:00", "25:00:00", "4294967295", "7" };
    EXPECT_EQ(listed, expected);
}

TEST_F(TimelineTest, EqualTimesKeepTheirListingOrder)
{
    // "_" and " " both become a space.
    shot("2024-03-10/12-30_x.jpg");
    shot("2024-03-10/12-30 x.jpg");
    std::vector<std::string> listing_order;
    for (const auto& entry : fs::directory_iterator(root / "2024-03-10"))
        listing_order.push_back(entry.path().string());

    json items = engine::get_timeline("2024-03-10", root.path().string());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["time"], "12:30 x");
    EXPECT_EQ(items[1]["time"], "12:30 x");
    EXPECT_EQ((std::vector<std::string> { items[0]["path"], items[1]["path"] }), listing_order);
}

// The text the bridge answers with is written directly; it must be the JSON library's own
// text of the same list, escapes included, for names a user's folders can hold.
TEST_F(TimelineTest, AnswerTextIsTheJsonOfTheList)
{
    fs::path base = root / "shots \"q\" \\ \t\x01\x1f\x7f 岚栖";
    for (const char* name : { "12-30-45.jpg", "12-30-45_2.jpg", "03-00-00_\"a\"\\b\n\r\b\f\x02é.jpg", "7.jpg",
             "23-59-59_€ü.jpg" })
        write_text_file(base / "2024-03-10" / name, "jpeg");
    write_text_file(base / "2024-03-11" / "01-02-03_\x1b.jpg", "jpeg");
    write_text_file(base / "2024-03-11" / "00-00-00.jpg", "jpeg");

    for (const std::string date : { "2024-03-10", "2024-3-10", "2024-03-09", "not a date" }) {
        std::string text = engine::get_timeline_text(date, base.string());
        EXPECT_EQ(text, wire::json_text(engine::get_timeline(date, base.string()))) << date;
        if (date == "2024-03-10") {
            EXPECT_EQ(json::parse(text).size(), 7u);
        }
    }
    EXPECT_EQ(engine::get_timeline_text("2024-03-10", (root / "missing").string()), "[]");
}

TEST_F(TimelineTest, TheListingComesInTimelineOrderWhateverTheFolderOrder)
{
    // The order the bridge's answer has: the day's own shots before the next day's, each by
    // its time text compared byte by byte, a text that is a prefix of another first, equal
    // texts in their listing order. Created in an order of their own.
    const std::vector<std::string> created { "2024-03-11/02-00-00.jpg", "2024-03-10/7-z.jpg", "2024-03-10/23-00-00.jpg",
        "2024-03-10/7-00.jpg", "2024-03-11/00-00-00.jpg", "2024-03-10/7.jpg", "2024-03-10/7-\xc3\xa9.jpg",
        "2024-03-10/03-00-01.jpg", "2024-03-10/03-00-00.jpg", "2024-03-10/10-00-00.jpg", "2024-03-10/7-00_2.jpg",
        "2024-03-11/01-59-59.jpg", "2024-03-10/7-00 2.jpg" };
    for (const auto& name : created)
        shot(name);
    std::vector<std::string> listing_order;
    for (const auto& entry : fs::directory_iterator(root / "2024-03-10")) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("7-00_") || name.starts_with("7-00 "))
            listing_order.push_back(entry.path().string());
    }

    for (const std::string& text : { engine::get_timeline_text("2024-03-10", root.path().string()),
             wire::json_text(engine::get_timeline("2024-03-10", root.path().string())) }) {
        json items = json::parse(text);
        EXPECT_EQ(times(items), (std::vector<std::pair<std::string, bool>> {
                                    { "03:00:00", false }, { "03:00:01", false }, { "10:00:00", false }, { "23:00:00", false },
                                    { "7", false }, { "7:00", false }, { "7:00 2", false }, { "7:00 2", false },
                                    { "7:z", false }, { "7:\xc3\xa9", false }, { "00:00:00", true }, { "01:59:59", true },
                                    { "02:00:00", true } }));
        ASSERT_EQ(items.size(), 13u);
        EXPECT_EQ((std::vector<std::string> { items[6]["path"], items[7]["path"] }), listing_order);
    }
}

}
