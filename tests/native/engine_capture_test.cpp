#include "engine/capture.h"

#include "engine/app_state.h"
#include "support/fake_clock.h"
#include "support/jpeg_file.h"
#include "support/other_user.h"
#include "support/recording_app.h"
#include "support/stand_in_screen.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using engine::CaptureOutcome;
using nlohmann::json;

namespace {

// Shot names are local times: the clock starts at local readings, so the names below hold
// in every zone the test command runs these tests in. The schedule's own zone cases set
// their zone themselves.

constexpr std::array<std::uint8_t, 4> RED { 255, 0, 0, 255 };
constexpr std::array<std::uint8_t, 4> GREEN { 0, 255, 0, 255 };
constexpr std::array<std::uint8_t, 4> BLUE { 0, 0, 255, 255 };
constexpr std::array<int, 3> RED_RGB { 255, 0, 0 };
constexpr std::array<int, 3> GREEN_RGB { 0, 255, 0 };
constexpr std::array<int, 3> BLUE_RGB { 0, 0, 255 };
constexpr std::array<int, 3> BLACK_RGB { 0, 0, 0 };

class CaptureTest : public testing::Test {
public:
    CaptureTest()
        : clock(wall_time_local(2024, 3, 10, 12, 0, 0, std::chrono::milliseconds(250)))
        , store(std::make_shared<platform::SettingsStore>(temp / "config.json"))
    {
        store->set("savePath", shots.string());
    }

    engine::CaptureServices services()
    {
        return { [this]() -> Result<std::shared_ptr<platform::SettingsStore>> {
                    if (store_error)
                        return Error(*store_error);
                    return store;
                },
            screen, clock };
    }

    Result<CaptureOutcome> capture()
    {
        auto f = services();
        return engine::capture_screens(f);
    }

    TempDir temp;
    fs::path shots { temp / "shots" };
    StandInScreen screen;
    FakeClock clock;
    std::shared_ptr<platform::SettingsStore> store;
    std::optional<std::string> store_error;
};

struct Sample {
    int x;
    int y;
    std::array<int, 3> colour;
};

struct GeometryCase {
    const char* name;
    std::vector<StandInMonitor> layout;
    int width;
    int height;
    std::vector<Sample> samples;
};

void PrintTo(const GeometryCase& test, std::ostream* out) { *out << test.name; }

class CaptureGeometryTest : public CaptureTest, public testing::WithParamInterface<GeometryCase> { };

TEST_P(CaptureGeometryTest, ShotCoversTheBoundingBoxWithEachMonitorAtItsOffset)
{
    const GeometryCase& test = GetParam();
    screen.layout = test.layout;

    auto outcome = capture();
    ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
    EXPECT_EQ(outcome.value(), CaptureOutcome::Stored);

    fs::path shot = shots / "2024-03-10" / "12-00-00.jpg";
    EXPECT_EQ(folder_names(shots / "2024-03-10"), std::vector<std::string> { "12-00-00.jpg" });
    auto image = decode_jpeg(shot);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, test.width);
    ASSERT_EQ(image->height, test.height);
    for (const Sample& sample : test.samples) {
        auto actual = image->at(sample.x, sample.y);
        EXPECT_TRUE(near_colour(actual, sample.colour))
            << "at " << sample.x << "," << sample.y << ": " << actual[0] << " " << actual[1] << " " << actual[2];
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CaptureGeometryTest,
    testing::Values(
        GeometryCase { "LeftOfPrimary",
            { { 0, 0, 64, 48, RED }, { -32, 8, 32, 24, GREEN } }, 96, 48,
            { { 16, 20, GREEN_RGB }, { 60, 24, RED_RGB }, { 16, 42, BLACK_RGB }, { 16, 3, BLACK_RGB } } },
        GeometryCase { "AbovePrimary",
            { { 0, 0, 64, 48, RED }, { 16, -32, 32, 32, BLUE } }, 64, 80,
            { { 32, 16, BLUE_RGB }, { 4, 16, BLACK_RGB }, { 60, 16, BLACK_RGB }, { 32, 60, RED_RGB } } },
        GeometryCase { "GapAndDifferentHeights",
            { { 0, 0, 48, 64, RED }, { 80, 16, 32, 32, GREEN } }, 112, 64,
            { { 24, 32, RED_RGB }, { 64, 32, BLACK_RGB }, { 96, 32, GREEN_RGB }, { 96, 6, BLACK_RGB },
                { 96, 58, BLACK_RGB } } },
        GeometryCase { "OverlapLaterWins",
            { { 0, 0, 64, 64, RED }, { 32, 32, 64, 64, GREEN } }, 96, 96,
            { { 16, 16, RED_RGB }, { 48, 48, GREEN_RGB }, { 80, 80, GREEN_RGB }, { 80, 16, BLACK_RGB },
                { 16, 80, BLACK_RGB } } },
        GeometryCase { "NoMonitors", {}, 1, 1, { { 0, 0, BLACK_RGB } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, NoSavePathTextSkipsWithoutTouchingTheDisk)
{
    screen.layout = { { 0, 0, 8, 8, RED } };
    struct Case {
        const char* name;
        std::optional<json> save_path; // nothing: the key is missing
        bool store_fails;
    };
    const Case cases[] = {
        { "store cannot be opened", json(shots.string()), true },
        { "missing", std::nullopt, false },
        { "null", json(nullptr), false },
        { "number", json(5), false },
        { "array", json::array({ shots.string() }), false },
        { "empty text", json(""), false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        store->remove("savePath");
        if (test.save_path)
            store->set("savePath", *test.save_path);
        store_error = test.store_fails ? std::optional<std::string>("unreadable") : std::nullopt;
        auto outcome = capture();
        ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
        EXPECT_EQ(outcome.value(), CaptureOutcome::Skipped);
        EXPECT_FALSE(fs::exists(shots));
        EXPECT_EQ(screen.captures, 0);
    }
}

TEST_F(CaptureTest, MissingSavePathIsCreatedWithItsParents)
{
    fs::path nested = temp / "a" / "b" / "shots";
    store->set("savePath", nested.string());
    screen.layout = { { 0, 0, 8, 8, RED } };
    auto outcome = capture();
    ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
    EXPECT_TRUE(fs::is_regular_file(nested / "2024-03-10" / "12-00-00.jpg"));
}

// Sets the file's modification time to the wall time, as a file system whose clock the
// test's clock stands in for would have stamped it.
void stamp(const fs::path& file, platform::Clock::WallTime time)
{
    fs::last_write_time(file, std::chrono::file_clock::from_sys(time));
}

TEST_F(CaptureTest, AShotWhoseNameIsTakenByAnEarlierPassGoesUnderTheFirstFreeNumber)
{
    // The clock went back over an hour it had recorded already: the earlier pass's shot of
    // the same name stays and the new one is numbered. A file of the same moment (a second
    // instance recording the same second) is replaced.
    using namespace std::chrono;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, seconds>> existing; // name, written this long before the capture
        std::string stored;
    };
    const Case cases[] = {
        { "nothing there", {}, "12-00-00.jpg" },
        { "a second instance's shot of the same second", { { "12-00-00.jpg", seconds(1) } }, "12-00-00.jpg" },
        { "the earlier pass an hour before", { { "12-00-00.jpg", hours(1) } }, "12-00-00_2.jpg" },
        { "written eleven minutes before", { { "12-00-00.jpg", minutes(11) } }, "12-00-00_2.jpg" },
        { "two earlier passes", { { "12-00-00.jpg", hours(2) }, { "12-00-00_2.jpg", hours(1) } }, "12-00-00_3.jpg" },
        { "the earlier pass, and a second instance's numbered shot", { { "12-00-00.jpg", hours(1) }, { "12-00-00_2.jpg", seconds(0) } },
            "12-00-00_2.jpg" },
        { "the clock set back by hand", { { "12-00-00.jpg", -hours(3) } }, "12-00-00_2.jpg" },
    };
    screen.layout = { { 0, 0, 16, 8, GREEN } };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(shots);
        std::vector<std::string> expected_names { test.stored };
        for (const auto& [name, before] : test.existing) {
            write_text_file(shots / "2024-03-10" / name, "earlier " + name);
            stamp(shots / "2024-03-10" / name, clock.wall_now() - before);
            if (name != test.stored)
                expected_names.push_back(name);
        }
        std::sort(expected_names.begin(), expected_names.end());

        auto outcome = capture();
        ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
        EXPECT_EQ(folder_names(shots / "2024-03-10"), expected_names);
        auto image = decode_jpeg(shots / "2024-03-10" / test.stored);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 16);
        for (const auto& [name, before] : test.existing) {
            if (name != test.stored) {
                EXPECT_EQ(read_text_file(shots / "2024-03-10" / name), "earlier " + name);
            }
        }
    }
}

TEST_F(CaptureTest, TheRecordIsTheOwnersAlone)
{
    // Folders the capture makes are 0700 and shots 0600 whatever the umask allows others;
    // what exists already keeps its mode.
    auto mode_of = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    screen.layout = { { 0, 0, 16, 8, GREEN } };
    shots = temp / "new" / "shots";
    store->set("savePath", shots.string());
    mode_t previous = umask(022);
    auto outcome = capture();
    ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
    fs::create_directories(temp / "existing");
    fs::permissions(temp / "existing", fs::perms(0755));
    store->set("savePath", (temp / "existing").string());
    ASSERT_FALSE(capture().is_error());
    umask(previous);
    EXPECT_EQ(mode_of(temp / "new"), fs::perms::owner_all);
    EXPECT_EQ(mode_of(shots), fs::perms::owner_all);
    EXPECT_EQ(mode_of(shots / "2024-03-10"), fs::perms::owner_all);
    EXPECT_EQ(mode_of(shots / "2024-03-10" / "12-00-00.jpg"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode_of(temp / "existing"), fs::perms(0755));
    EXPECT_EQ(mode_of(temp / "existing" / "2024-03-10"), fs::perms::owner_all);

    if (!can_act_as_another_user())
        GTEST_SKIP() << "reading as another user needs root and setpriv";
    // The test's own folder is open to all, as a home folder often is; the existing shots
    // folder is listable (0755), and nothing inside it is.
    fs::permissions(temp.path(), fs::perms(0755));
    EXPECT_TRUE(another_user_can_read(temp / "existing")) << "the check can read what is open";
    for (const fs::path& path : { shots, shots / "2024-03-10", shots / "2024-03-10" / "12-00-00.jpg",
             temp / "existing" / "2024-03-10", temp / "existing" / "2024-03-10" / "12-00-00.jpg" })
        EXPECT_FALSE(another_user_can_read(path)) << path;
}

TEST_F(CaptureTest, TheFirstShotInADayFolderRemovesWhatAWriteCutShortLeftThere)
{
    // The hidden temporary file of a run that was killed before its rename.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    std::string left = ".11-59-59.jpg." + std::to_string(gone) + "-0-42.tmp";
    write_text_file(shots / "2024-03-10" / left, "half a shot");
    // A user's files in the day folder, named much like it, long untouched: they stay.
    const std::vector<std::string> users { ".backup.2024-03-10.tmp", ".draft-old.1-2-3.tmp",
        ".notes.txt." + std::to_string(gone) + "-0-1.tmp" };
    for (const auto& name : users) {
        write_text_file(shots / "2024-03-10" / name, "mine");
        fs::last_write_time(shots / "2024-03-10" / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    screen.layout = { { 0, 0, 16, 8, GREEN } };
    auto f = services();
    ASSERT_FALSE(engine::capture_screens(f).is_error());
    std::vector<std::string> expected = users;
    expected.push_back("12-00-00.jpg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(shots / "2024-03-10"), expected);

    // Later shots of the run do not list the folder again.
    write_text_file(shots / "2024-03-10" / left, "half a shot");
    clock.advance(std::chrono::seconds(1));
    ASSERT_FALSE(engine::capture_screens(f).is_error());
    expected.push_back(left);
    expected.push_back("12-00-01.jpg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(shots / "2024-03-10"), expected);
}

TEST_F(CaptureTest, ShotIsNamedByTheClockReadAfterTheListing)
{
    struct Case {
        const char* name;
        platform::Clock::WallTime start;
        std::chrono::milliseconds listing_takes;
        const char* expected;
    };
    const Case cases[] = {
        { "listing crosses a second", wall_time_local(2024, 3, 10, 12, 0, 0, std::chrono::milliseconds(900)),
            std::chrono::milliseconds(300), "2024-03-10/12-00-01.jpg" },
        { "listing crosses midnight", wall_time_local(2024, 3, 10, 23, 59, 59, std::chrono::milliseconds(800)),
            std::chrono::milliseconds(300), "2024-03-11/00-00-00.jpg" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeClock moving(test.start);
        screen.layout = { { 0, 0, 8, 8, RED } };
        screen.on_listing = [&] { moving.advance(test.listing_takes); };
        engine::CaptureServices f { [this]() -> Result<std::shared_ptr<platform::SettingsStore>> { return store; },
            screen, moving };
        auto outcome = engine::capture_screens(f);
        ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
        EXPECT_TRUE(fs::is_regular_file(shots / test.expected));
    }
}

TEST_F(CaptureTest, FailuresStoreNothingAndCarryTheFailingStepsText)
{
    struct Case {
        const char* name;
        std::function<void(CaptureTest&)> arrange;
        std::string expected_error;
    };
    const Case cases[] = {
        { "save path is a file",
            [](CaptureTest& t) {
                write_text_file(t.temp / "file", "x");
                t.store->set("savePath", (t.temp / "file").string());
            },
            Error::from_errno(ENOTDIR).message() },
        { "listing fails", [](CaptureTest& t) { t.screen.listing_error = "no display"; }, "no display" },
        { "one monitor of several fails",
            [](CaptureTest& t) {
                t.screen.layout = { { 0, 0, 8, 8, RED }, { 8, 0, 8, 8, GREEN, "monitor gone" }, { 16, 0, 8, 8, BLUE } };
            },
            "monitor gone" },
        { "canvas too large",
            [](CaptureTest& t) {
                t.screen.layout = { { INT32_MIN, INT32_MIN, 1, 1, RED }, { INT32_MAX - 1, INT32_MAX - 1, 1, 1, RED } };
            },
            "Cannot allocate a canvas of 4294967295 x 4294967295 pixels" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir fresh;
        shots = fresh / "shots";
        store->set("savePath", shots.string());
        screen = StandInScreen();
        screen.layout = { { 0, 0, 8, 8, RED } };
        test.arrange(*this);

        auto outcome = capture();
        ASSERT_TRUE(outcome.is_error());
        EXPECT_EQ(outcome.error().message(), test.expected_error);
        EXPECT_TRUE(folder_names(shots / "2024-03-10").empty());
    }
}

TEST_F(CaptureTest, AfterAFailedMonitorTheNextCaptureStartsAfresh)
{
    screen.layout = { { 0, 0, 8, 8, RED }, { 8, 0, 8, 8, GREEN, "monitor gone" } };
    ASSERT_TRUE(capture().is_error());
    screen.layout[1].capture_error.reset();
    clock.advance(std::chrono::seconds(1));
    auto outcome = capture();
    ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
    EXPECT_EQ(folder_names(shots / "2024-03-10"), std::vector<std::string> { "12-00-01.jpg" });
}

// The task over a clock the test controls: sleeping jumps to the due time at once.
class CaptureTaskTest : public CaptureTest {
protected:
    CaptureTaskTest()
        : core(std::make_shared<RecordingApp>())
        , app(core)
        , state(std::make_shared<AppState>())
    {
        app.manage(state);
        screen.layout = { { 0, 0, 8, 8, RED } };
    }

    // Runs ticks until the clock has run for the given time; returns the clock's elapsed time
    // after each tick.
    std::vector<long> run_for(std::chrono::milliseconds duration)
    {
        std::vector<long> after_ticks;
        engine::LogLines log {
            [this](std::string_view line) { out.emplace_back(line); },
            [this](std::string_view line) { err.emplace_back(line); },
        };
        engine::run_capture_task(app, services(), log, [&] {
            stamp_new_shots();
            after_ticks.push_back(long(clock.elapsed().count()));
            return clock.elapsed() < duration;
        });
        return after_ticks;
    }

    // The file system stamps a shot with the machine's clock, which the test's clock stands
    // in for: a shot just written (stamped later than the test's clock can be) gets the test
    // clock's time.
    void stamp_new_shots()
    {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(shots, error)) {
            if (entry.is_regular_file() && std::chrono::file_clock::to_sys(entry.last_write_time()) > clock.wall_now() + std::chrono::hours(24))
                stamp(entry.path(), clock.wall_now());
        }
    }

    // A fresh save path, the clock started anew at the time and nothing recorded yet.
    void start_over(platform::Clock::WallTime start, std::uint64_t interval_secs)
    {
        run_folder.emplace();
        shots = *run_folder / "shots";
        store->set("savePath", shots.string());
        clock.reset(start);
        core->clear();
        out.clear();
        state->interval_secs = interval_secs;
    }

    static std::vector<std::string> tick_lines(const std::vector<std::string>& times)
    {
        std::vector<std::string> lines;
        for (const auto& time : times)
            lines.push_back("Tick: capturing screen at " + time + "...");
        return lines;
    }

    std::vector<std::string> shot_names() { return folder_names(shots / "2024-03-10"); }
    std::size_t refresh_events()
    {
        std::size_t count = 0;
        for (const auto& [name, payload] : core->emitted()) {
            EXPECT_EQ(name, "refresh-timeline");
            EXPECT_TRUE(payload.is_null());
            ++count;
        }
        return count;
    }

    std::shared_ptr<RecordingApp> core;
    platform::AppHandle app;
    std::shared_ptr<AppState> state;
    std::optional<TempDir> run_folder;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

TEST_F(CaptureTaskTest, EveryDueSecondGetsOneShotLineAndEvent)
{
    struct Case {
        std::uint64_t interval_secs;
        platform::Clock::WallTime start;
        std::chrono::milliseconds duration;
        std::vector<std::string> times;
    };
    const Case cases[] = {
        { 1, wall_time_local(2024, 3, 10, 12, 0, 0, std::chrono::milliseconds(250)), std::chrono::milliseconds(3000),
            { "12:00:00", "12:00:01", "12:00:02", "12:00:03" } },
        { 30, wall_time_local(2024, 3, 10, 12, 0, 29, std::chrono::milliseconds(600)), std::chrono::milliseconds(61000),
            { "12:00:30", "12:01:00", "12:01:30" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.interval_secs);
        start_over(test.start, test.interval_secs);

        run_for(test.duration);

        std::vector<std::string> lines = tick_lines(test.times);
        std::vector<std::string> names;
        for (const auto& time : test.times) {
            std::string name = time;
            std::replace(name.begin(), name.end(), ':', '-');
            names.push_back(name + ".jpg");
        }
        EXPECT_EQ(out, lines);
        EXPECT_EQ(shot_names(), names);
        EXPECT_EQ(refresh_events(), test.times.size());
        EXPECT_TRUE(err.empty());
    }
}

TEST_F(CaptureTaskTest, FirstTickComesAtOnce)
{
    state->interval_secs = 1;
    auto after_ticks = run_for(std::chrono::milliseconds(0));
    EXPECT_EQ(after_ticks, std::vector<long> { 0 });
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_EQ(out, std::vector<std::string> { "Tick: capturing screen at 12:00:00..." });
}

TEST_F(CaptureTaskTest, PausedOrIntervalZeroDoesNothingAtAll)
{
    struct Case {
        bool paused;
        std::uint64_t interval_secs;
    };
    for (Case test : { Case { true, 1 }, Case { false, 0 }, Case { true, 0 } }) {
        SCOPED_TRACE(testing::Message() << test.paused << " " << test.interval_secs);
        state->is_paused->store(test.paused);
        state->interval_secs = test.interval_secs;
        run_for(std::chrono::milliseconds(5000));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(err.empty());
        EXPECT_TRUE(core->emitted().empty());
        EXPECT_FALSE(fs::exists(shots));
    }
}

TEST_F(CaptureTaskTest, EveryTickTellsTheScreensWhetherRecordingRuns)
{
    // A screen cast session is held only while recording; the screens learn it on every tick,
    // also while the interval is 0.
    state->interval_secs = 0;
    run_for(std::chrono::milliseconds(1000));
    state->is_paused->store(true);
    run_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(screen.recording, (std::vector<bool> { true, true, true, false, false, false }));
}

TEST_F(CaptureTaskTest, SlowCaptureIsFollowedByABurstOfLateTicks)
{
    clock.reset(wall_time_local(2024, 3, 10, 12, 0, 0));
    state->interval_secs = 1;
    bool first = true;
    screen.layout[0].on_capture = [&] {
        if (std::exchange(first, false))
            clock.advance(std::chrono::milliseconds(1700));
    };

    auto after_ticks = run_for(std::chrono::milliseconds(2500));

    // Ticks due at 500, 1000 and 1500 ms come at once after the slow one; the one due at
    // 2000 ms is waited for.
    EXPECT_EQ(after_ticks, (std::vector<long> { 1700, 1700, 1700, 1700, 2000, 2500 }));
    for (auto sleep : clock.sleeps())
        EXPECT_GE(sleep - FakeClock::SteadyTime {}, std::chrono::milliseconds(2000));
    // Only the first late tick fell into a new due second.
    EXPECT_EQ(out, (std::vector<std::string> { "Tick: capturing screen at 12:00:00...",
                       "Tick: capturing screen at 12:00:01...", "Tick: capturing screen at 12:00:02..." }));
    EXPECT_EQ(shot_names(), (std::vector<std::string> { "12-00-00.jpg", "12-00-01.jpg", "12-00-02.jpg" }));
}

TEST_F(CaptureTaskTest, OnlyTheSecondJustServedIsSkippedAfterTheClockIsSetBack)
{
    // Interval 30 from 12:00:29.6: 12:00:30 is served, then the wall clock goes back.
    state->interval_secs = 30;
    clock.reset(wall_time_local(2024, 3, 10, 12, 0, 29, std::chrono::milliseconds(600)));
    bool set_back = false;
    engine::LogLines log {
        [this](std::string_view line) { out.emplace_back(line); },
        [this](std::string_view line) { err.emplace_back(line); },
    };
    engine::run_capture_task(app, services(), log, [&] {
        if (!set_back && out.size() == 1) {
            set_back = true;
            // From 12:00:30.1 back to 12:00:00.1: the earlier due second 12:00:00 is not served yet.
            clock.set_wall_back(std::chrono::seconds(30));
        }
        return clock.elapsed() < std::chrono::milliseconds(31000);
    });
    // A second before the one served is due again; the served one itself only once per pass.
    EXPECT_EQ(out, (std::vector<std::string> { "Tick: capturing screen at 12:00:30...", "Tick: capturing screen at 12:00:00...",
                       "Tick: capturing screen at 12:00:30..." }));
    EXPECT_EQ(refresh_events(), 3u);
}

TEST_F(CaptureTaskTest, FailedSecondWritesItsErrorLineAndNoEvent)
{
    state->interval_secs = 1;
    int listings = 0;
    screen.on_listing = [&] {
        // Only the first second's capture fails.
        if (listings++ == 0)
            screen.listing_error = "display went away";
        else
            screen.listing_error.reset();
    };

    run_for(std::chrono::milliseconds(1000));

    EXPECT_EQ(out, (std::vector<std::string> { "Tick: capturing screen at 12:00:00...",
                       "Tick: capturing screen at 12:00:01..." }));
    EXPECT_EQ(err, std::vector<std::string> { "Failed to capture screens: display went away" });
    EXPECT_EQ(refresh_events(), 1u);
    EXPECT_EQ(shot_names(), std::vector<std::string> { "12-00-01.jpg" });
}

TEST_F(CaptureTaskTest, SkippedSecondStillLogsAndRefreshes)
{
    state->interval_secs = 1;
    store->remove("savePath");
    run_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(refresh_events(), 2u);
    EXPECT_FALSE(fs::exists(shots));
}

}

namespace {

// Every shot under the save path as "day/name", sorted.
std::vector<std::string> shots_by_day(const fs::path& root)
{
    std::vector<std::string> names;
    for (const auto& day : folder_names(root))
        for (const auto& name : folder_names(root / day))
            names.push_back(day + "/" + name);
    return names;
}

}

TEST_F(CaptureTaskTest, DueSecondsAreUnixMultiplesWhateverTheLocalZone)
{
    using namespace std::chrono;
    struct Case {
        const char* name;
        const char* zone;
        long offset_at_start; // seconds east of UTC: the zone's data is installed
        std::uint64_t interval_secs;
        platform::Clock::WallTime start;
        minutes duration;
        std::vector<std::string> times;
        std::vector<std::string> shots;
    };
    const Case cases[] = {
        { "hourly on the half hour in a half-hour zone", "Asia/Kolkata", 19800, 3600,
            wall_time_utc(2024, 3, 10, 11, 59, 59, milliseconds(600)), hours(2),
            { "17:30:00", "18:30:00" }, { "2024-03-10/17-30-00.jpg", "2024-03-10/18-30-00.jpg" } },
        { "the day folder turns at local midnight, 18:30 UTC", "Asia/Kolkata", 19800, 1800,
            wall_time_utc(2024, 3, 10, 17, 59, 59, milliseconds(600)), hours(1),
            { "23:30:00", "00:00:00" }, { "2024-03-10/23-30-00.jpg", "2024-03-11/00-00-00.jpg" } },
        { "the skipped hour has no shots", "Europe/Berlin", 3600, 3600,
            wall_time_utc(2024, 3, 30, 23, 59, 59, milliseconds(600)), hours(3),
            { "01:00:00", "03:00:00", "04:00:00" },
            { "2024-03-31/01-00-00.jpg", "2024-03-31/03-00-00.jpg", "2024-03-31/04-00-00.jpg" } },
        // The repeated hour names its shots again: the second pass's are numbered, and the
        // first pass's stay.
        { "the repeated hour in New York keeps both passes", "America/New_York", -14400, 1800,
            wall_time_utc(2024, 11, 3, 4, 59, 59, milliseconds(600)), minutes(121),
            { "01:00:00", "01:30:00", "01:00:00", "01:30:00", "02:00:00" },
            { "2024-11-03/01-00-00.jpg", "2024-11-03/01-00-00_2.jpg", "2024-11-03/01-30-00.jpg",
                "2024-11-03/01-30-00_2.jpg", "2024-11-03/02-00-00.jpg" } },
        { "the repeated hour in Berlin keeps both passes", "Europe/Berlin", 7200, 1800,
            wall_time_utc(2024, 10, 26, 23, 59, 59, milliseconds(600)), minutes(121),
            { "02:00:00", "02:30:00", "02:00:00", "02:30:00", "03:00:00" },
            { "2024-10-27/02-00-00.jpg", "2024-10-27/02-00-00_2.jpg", "2024-10-27/02-30-00.jpg",
                "2024-10-27/02-30-00_2.jpg", "2024-10-27/03-00-00.jpg" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScopedTimeZone zone(test.zone);
        ASSERT_EQ(utc_offset_at(system_clock::to_time_t(test.start)), test.offset_at_start) << "no zone data for " << test.zone;
        start_over(test.start, test.interval_secs);

        run_for(duration_cast<milliseconds>(test.duration));

        EXPECT_EQ(out, tick_lines(test.times));
        EXPECT_EQ(shots_by_day(shots), test.shots);
        EXPECT_EQ(refresh_events(), test.times.size());
        EXPECT_TRUE(err.empty());
    }
}
