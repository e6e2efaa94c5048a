// The kept listings of the day folders: after every kind of change the answer must be the text
// of a fresh listing, byte for byte.

#include "engine/commands.h"
#include "engine/timeline.h"
#include "platform/file.h"
#include "wire/json_text.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <random>

namespace fs = std::filesystem;

namespace {

const std::string DAY = "2024-03-10";
const std::string NEXT = "2024-03-11";

class TimelineCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "03-00-00.jpg", "12-00-00.jpg", "12-00-30.jpg", "23-59-30.jpg", "notes.txt" })
            write_text_file(day / name, "jpeg");
        write_text_file(next / "00-30-00.jpg", "jpeg");
        write_text_file(next / "05-00-00.jpg", "jpeg");
    }

    std::string fresh() { return wire::json_text(engine::get_timeline(DAY, root.path().string())); }

    // The kept answer equals a fresh one, now and once more without a change in between.
    void expect_fresh(const std::string& step)
    {
        SCOPED_TRACE(step);
        std::string expected = fresh();
        EXPECT_EQ(cache.text(DAY, root.path().string()), expected);
        EXPECT_EQ(cache.text(DAY, root.path().string()), expected);
    }

    TempDir root;
    fs::path day = root / DAY;
    fs::path next = root / NEXT;
    engine::TimelineCache cache;
};

// Sets the folder's modification time back to what it was, as a file system whose clock is
// coarser than the time between two changes leaves it.
void keep_modified_time(const fs::path& folder, const std::function<void()>& change)
{
    struct stat before;
    ASSERT_EQ(::stat(folder.c_str(), &before), 0);
    change();
    timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

TEST_F(TimelineCacheTest, EveryKindOfChangeGivesTheFreshListing)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& day, const fs::path& next, const fs::path& root)> change;
    };
    const Case cases[] = {
        { "a shot added", [](auto& d, auto&, auto&) { write_text_file(d / "12-01-00.jpg", "jpeg"); } },
        { "a shot added before the others", [](auto& d, auto&, auto&) { write_text_file(d / "03-00-00_0.jpg", "j"); } },
        { "a shot of the early hours added", [](auto&, auto& n, auto&) { write_text_file(n / "02-59-59.jpg", "j"); } },
        { "a shot removed", [](auto& d, auto&, auto&) { fs::remove(d / "12-00-00.jpg"); } },
        { "a shot renamed", [](auto& d, auto&, auto&) { fs::rename(d / "12-00-00.jpg", d / "13-00-00.jpg"); } },
        { "a shot renamed over another", [](auto& d, auto&, auto&) { fs::rename(d / "12-00-00.jpg", d / "12-00-30.jpg"); } },
        { "a shot renamed to no shot's name", [](auto& d, auto&, auto&) { fs::rename(d / "12-00-00.jpg", d / "12.txt"); } },
        { "a name renamed to a shot's", [](auto& d, auto&, auto&) { fs::rename(d / "notes.txt", d / "14-00-00.jpg"); } },
        { "a shot moved to the next day's folder", [](auto& d, auto& n, auto&) { fs::rename(d / "03-00-00.jpg", n / "01-00-00.jpg"); } },
        { "a shot written over as the capture writes it", [](auto& d, auto&, auto&) {
             ASSERT_FALSE(platform::write_file_atomically(d / "12-00-00.jpg", std::string_view("new")).is_error());
             ASSERT_FALSE(platform::write_file_atomically(d / "15-00-00.jpg", std::string_view("new")).is_error());
         } },
        { "a shot replaced by a folder", [](auto& d, auto&, auto&) {
             fs::remove(d / "12-00-00.jpg");
             fs::create_directory(d / "12-00-00.jpg");
         } },
        { "a folder of a shot's name replaced by a file", [](auto& d, auto&, auto&) {
             fs::create_directory(d / "16-00-00.jpg");
             fs::remove(d / "16-00-00.jpg");
             write_text_file(d / "16-00-00.jpg", "j");
         } },
        { "a link to a shot added", [](auto& d, auto&, auto& r) {
             write_text_file(r / "elsewhere" / "a.jpg", "j");
             fs::create_symlink(r / "elsewhere" / "a.jpg", d / "17-00-00.jpg");
         } },
        { "a shot of the same time under another name", [](auto& d, auto&, auto&) {
             write_text_file(d / "12-00_x.jpg", "j");
             write_text_file(d / "12-00 x.jpg", "j");
         } },
        { "a shot added within the folder's time granularity", [](auto& d, auto&, auto&) {
             keep_modified_time(d, [&] { write_text_file(d / "18-00-00.jpg", "j"); });
         } },
        { "a shot removed within the folder's time granularity", [](auto& d, auto&, auto&) {
             keep_modified_time(d, [&] { fs::remove(d / "23-59-30.jpg"); });
         } },
        { "the day's folder removed", [](auto& d, auto&, auto&) { fs::remove_all(d); } },
        { "the next day's folder removed", [](auto&, auto& n, auto&) { fs::remove_all(n); } },
        { "the day's folder replaced by another", [](auto& d, auto&, auto& r) {
             write_text_file(r / "other" / "20-00-00.jpg", "j");
             fs::remove_all(d);
             fs::rename(r / "other", d);
         } },
        { "the day's folder replaced by one of the same names", [](auto& d, auto&, auto& r) {
             fs::create_directories(r / "copy");
             for (const auto& entry : fs::directory_iterator(d))
                 fs::copy(entry.path(), r / "copy" / entry.path().filename());
             fs::remove(r / "copy" / "12-00-00.jpg");
             keep_modified_time(r / "copy", [] {});
             fs::remove_all(d);
             fs::rename(r / "copy", d);
         } },
        { "the root renamed away", [](auto&, auto&, auto& r) { fs::rename(r / DAY, r / "gone"); } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(root.path());
        fs::create_directories(root.path());
        SetUp();
        expect_fresh("before");
        test.change(day, next, root.path());
        expect_fresh("after");
        // Changes after the kept listing went through a change of its own.
        write_text_file(day / "21-00-00.jpg", "j");
        write_text_file(next / "02-00-00.jpg", "j");
        expect_fresh("after another shot");
    }
}

// A link's target can go or come without any change in the link's folder.
TEST_F(TimelineCacheTest, LinksAreAskedAboutEveryTime)
{
    write_text_file(root / "elsewhere" / "a.jpg", "j");
    fs::create_symlink(root / "elsewhere" / "a.jpg", day / "14-00-00.jpg");
    fs::create_symlink(root / "elsewhere" / "b.jpg", day / "15-00-00.jpg");
    expect_fresh("first");
    fs::remove(root / "elsewhere" / "a.jpg");
    write_text_file(root / "elsewhere" / "b.jpg", "j");
    expect_fresh("targets changed");
    EXPECT_NE(cache.text(DAY, root.path().string()).find("15-00-00.jpg"), std::string::npos);
}

// A day of shots taken one after another, with the folder read after each as the page reads it,
// and other days' and roots' reads in between.
TEST_F(TimelineCacheTest, ADayOfCapturesAndClearancesFollowsEveryStep)
{
    std::mt19937 random(7);
    TempDir other;
    write_text_file(other / DAY / "10-00-00.jpg", "j");
    for (int step = 0; step < 200; ++step) {
        int second = int(random() % 86'400);
        char name[32];
        std::snprintf(name, sizeof name, "%02d-%02d-%02d.jpg", second / 3600, second / 60 % 60, second % 60);
        fs::path folder = second >= 3 * 3600 ? day : next;
        switch (random() % 8) {
        case 0: {
            std::vector<fs::path> shots;
            std::error_code missing;
            for (const auto& entry : fs::directory_iterator(folder, missing))
                shots.push_back(entry.path());
            if (!shots.empty())
                fs::remove(shots[random() % shots.size()]);
            break;
        }
        case 1:
            EXPECT_EQ(cache.text(DAY, other.path().string()), wire::json_text(engine::get_timeline(DAY, other.path().string())));
            EXPECT_EQ(cache.text("2024-03-09", root.path().string()),
                wire::json_text(engine::get_timeline("2024-03-09", root.path().string())));
            break;
        case 2:
            if (step % 50 == 2)
                fs::remove_all(folder);
            break;
        default:
            fs::create_directories(folder);
            ASSERT_FALSE(platform::write_file_atomically(folder / name, std::string_view("jpeg")).is_error());
        }
        expect_fresh("step " + std::to_string(step));
    }
}

TEST_F(TimelineCacheTest, DatesThatDoNotReadAndMissingRootsGiveTheEmptyList)
{
    for (const char* date : { "2024-13-01", "word", "" })
        EXPECT_EQ(cache.text(date, root.path().string()), "[]") << date;
    EXPECT_EQ(cache.text(DAY, (root / "missing").string()), "[]");
    EXPECT_EQ(cache.text("2024-3-10", root.path().string()),
        wire::json_text(engine::get_timeline("2024-3-10", root.path().string())));
}

}
