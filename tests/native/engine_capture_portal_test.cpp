// The ScreenCast portal path against the real portal front end (xdg-desktop-portal) and real
// PipeWire. The desktop's own ScreenCast backend is the one stand-in (tests/wayland/
// screencast_backend.py): this machine has no GPU, and the backends here cast only through
// one. It casts sway's outputs as PipeWire nodes of their colours and places.

#include "engine/app_state.h"
#include "engine/capture.h"
#include "platform/linux/screens.h"

#include "support/fake_clock.h"
#include "support/jpeg_file.h"
#include "support/recording_app.h"
#include "support/shot_folder.h"
#include "support/wayland_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string ASK_AGAIN = "; it is asked for again on the next resume or start";

class PortalCaptureTest : public testing::Test {
protected:
    void SetUp() override
    {
        session = WaylandSession::start(WaylandSession::With::ScreenCast);
        ASSERT_TRUE(session) << "the headless Wayland session with PipeWire and the portal did not start";
    }

    fs::path cast_folder() const { return session->dir() / "cast"; }
    fs::path token_file() const { return fs::path(session->var("XDG_STATE_HOME")) / "com.quenlory.app" / "screencast-restore-token"; }

    void control(const std::string& name, const std::string& value) const { write_text_file(cast_folder() / name, value); }

    // The backend's calls, one line each.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::istringstream in(read_text_file(cast_folder() / "calls"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::size_t count_calls(const std::string& part) const
    {
        std::size_t n = 0;
        for (const auto& line : calls())
            n += line.find(part) != std::string::npos;
        return n;
    }

    // Lists the monitors until the listing fails, as the desktop's change reaches the source.
    static std::string failure_after_change(platform::ScreenSource& screens)
    {
        for (int attempt = 0; attempt < 600; ++attempt) {
            auto monitors = screens.monitors();
            if (monitors.is_error())
                return monitors.error().message();
            usleep(50'000);
        }
        return "";
    }

    static void expect_outputs(platform::ScreenSource& screens, std::size_t count)
    {
        auto monitors = screens.monitors();
        ASSERT_FALSE(monitors.is_error()) << monitors.error().message();
        ASSERT_EQ(monitors.value().size(), count);
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& output = WaylandSession::outputs()[i];
            auto& monitor = monitors.value()[i];
            EXPECT_EQ(monitor->x().value(), output.x);
            EXPECT_EQ(monitor->y().value(), output.y);
            EXPECT_EQ(monitor->width().value(), std::uint32_t(output.width));
            EXPECT_EQ(monitor->height().value(), std::uint32_t(output.height));
            auto image = monitor->capture();
            ASSERT_FALSE(image.is_error()) << image.error().message();
            ASSERT_EQ(image.value().pixels.size(), std::size_t(output.width) * output.height * 4);
            std::size_t unlike = 0;
            for (std::size_t at = 0; at < image.value().pixels.size(); at += 4) {
                const std::uint8_t* p = image.value().pixels.data() + at;
                unlike += p[0] != output.colour[0] || p[1] != output.colour[1] || p[2] != output.colour[2] || p[3] != 255;
            }
            EXPECT_EQ(unlike, 0u) << output.name;
        }
    }

    // The frame rates that this process's video streams agreed on with the cast's nodes, as
    // PipeWire has them (pw-dump): framerate and maxFramerate of each negotiated format.
    static std::vector<std::pair<double, double>> agreed_rates()
    {
        std::vector<std::pair<double, double>> rates;
        FILE* pipe = popen("pw-dump 2>/dev/null", "r");
        if (!pipe)
            return rates;
        std::string text;
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            text.append(chunk, n);
        pclose(pipe);
        auto objects = nlohmann::json::parse(text, nullptr, false);
        if (!objects.is_array())
            return rates;
        auto fraction = [](const nlohmann::json& value) {
            return value.is_object() && value.value("denom", 0) > 0 ? double(value.value("num", 0)) / value.value("denom", 1) : -1.0;
        };
        auto props_of = [](const nlohmann::json& object) {
            return object.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
        };
        std::set<int> own_clients;
        for (const auto& object : objects) {
            if (object.value("type", "") == "PipeWire:Interface:Client" && props_of(object).value("application.process.id", 0) == getpid())
                own_clients.insert(object.value("id", -1));
        }
        for (const auto& object : objects) {
            const auto& info = object.value("info", nlohmann::json::object());
            const auto props = props_of(object);
            if (object.value("type", "") != "PipeWire:Interface:Node" || props.value("media.class", "") != "Stream/Input/Video"
                || !own_clients.count(props.value("client.id", -1)))
                continue;
            for (const auto& format : info.value("params", nlohmann::json::object()).value("Format", nlohmann::json::array()))
                rates.emplace_back(fraction(format.value("framerate", nlohmann::json())), fraction(format.value("maxFramerate", nlohmann::json())));
        }
        return rates;
    }

    // This process's video streams in PipeWire, once their count is as expected (PipeWire
    // learns of each a little after the cast gave its first frame).
    static std::vector<std::pair<double, double>> agreed_rates_of(std::size_t streams)
    {
        auto rates = agreed_rates();
        for (int attempt = 0; attempt < 200 && rates.size() != streams; ++attempt) {
            usleep(50'000);
            rates = agreed_rates();
        }
        return rates;
    }

    std::unique_ptr<WaylandSession> session;
};

TEST_F(PortalCaptureTest, EveryMonitorIsCastAndComposedAtItsPlace)
{
    auto screens = platform::portal_screens();
    screens->set_recording(true);
    ShotFolder folder(*screens);
    auto image = folder.capture_decoded();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 2704);
    ASSERT_EQ(image->height, 1248);
    const auto& outputs = WaylandSession::outputs();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        std::array<int, 3> colour { outputs[i].colour[0], outputs[i].colour[1], outputs[i].colour[2] };
        int left = outputs[i].x + 400;
        int top = outputs[i].y;
        for (auto [dx, dy] : { std::pair(5, 5), std::pair(outputs[i].width - 6, outputs[i].height - 6) })
            EXPECT_TRUE(near_colour(image->at(left + dx, top + dy), colour)) << outputs[i].name << " " << dx << "," << dy;
    }
    EXPECT_TRUE(near_colour(image->at(200, 300), { 0, 0, 0 }));
    EXPECT_TRUE(near_colour(image->at(1500, 1000), { 0, 0, 0 }));

    // All monitors at once, kept until revoked; the desktop asked once.
    EXPECT_EQ(count_calls(R"("method": "SelectSources", "types": 1, "multiple": true, "persist_mode": 2, "restore_data": false)"), 1u);
    EXPECT_EQ(count_calls(R"("method": "Start", "prompted": true)"), 1u);

    // A shot reads one frame a second at most: no stream agrees on more (the cast offers up
    // to 60, as GNOME's does).
    auto rates = agreed_rates_of(outputs.size());
    ASSERT_EQ(rates.size(), outputs.size());
    for (auto [framerate, max_framerate] : rates) {
        EXPECT_LE(framerate, 1.0);
        EXPECT_GE(max_framerate, 0.0) << "no maxFramerate agreed on";
        EXPECT_LE(max_framerate, 1.0);
    }

    // Paused: the session is closed, and no stream of the program is left in PipeWire.
    screens->set_recording(false);
    EXPECT_EQ(count_calls(R"("method": "Close")"), 1u);
    EXPECT_EQ(agreed_rates_of(0).size(), 0u);
}

// The capture task over the portal: the desktop asks nothing before the program has a shots
// folder (a first start before setup), asks at the first due second that has one, and after a
// refusal asks again once when the shots folder or the interval changes.
TEST_F(PortalCaptureTest, TheDesktopIsAskedAtTheFirstDueSecondWithAShotsFolderAndAgainAfterAChange)
{
    control("choice", "deny");
    auto core = std::make_shared<RecordingApp>();
    platform::AppHandle app(core);
    auto state = std::make_shared<AppState>();
    app.manage(state);
    state->interval_secs = 1;
    FakeClock clock(wall_time_local(2024, 3, 10, 12, 0, 0, std::chrono::milliseconds(250)));
    TempDir temp;
    auto store = std::make_shared<platform::SettingsStore>(temp / "config.json");
    auto screens = platform::portal_screens();
    std::vector<std::string> err;
    engine::CaptureTask task(app,
        { [store]() -> Result<std::shared_ptr<platform::SettingsStore>> { return store; }, *screens, clock },
        { [](std::string_view) {}, [&](std::string_view line) { err.emplace_back(line); } });
    // Ticks through the given number of due seconds.
    auto run_seconds = [&](int seconds) {
        for (int tick = 0; tick < seconds * 2; ++tick) {
            task.on_tick();
            clock.advance(engine::TICK_PERIOD);
        }
    };
    const std::string refused = "Failed to capture screens: Screen recording was refused on the desktop" + ASK_AGAIN;

    run_seconds(3);
    EXPECT_EQ(count_calls(R"("method": "CreateSession")"), 0u) << "asked before the program was set up";
    EXPECT_TRUE(err.empty());

    store->set("savePath", (temp / "shots").string());
    run_seconds(3);
    EXPECT_EQ(count_calls(R"("method": "Start")"), 1u);
    EXPECT_EQ(err, std::vector<std::string>(3, refused));

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        { "shots folder", [&] { store->set("savePath", (temp / "other shots").string()); } },
        { "interval", [&] { state->interval_secs = 2; } },
    };
    std::size_t starts = 1;
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        run_seconds(4);
        EXPECT_EQ(count_calls(R"("method": "Start")"), ++starts) << "asked once after the change";
    }

    control("choice", "allow");
    store->set("savePath", (temp / "allowed").string());
    err.clear();
    run_seconds(2);
    EXPECT_EQ(count_calls(R"("method": "Start")"), ++starts);
    EXPECT_TRUE(err.empty()) << err.front();
    EXPECT_TRUE(fs::exists(temp / "allowed" / "2024-03-10"));
}

// The session's bus can start only the session's own services: no notification daemon and no
// other desktop's portal backend of the machine's own (this machine has GNOME's and GTK's).
TEST_F(PortalCaptureTest, TheSessionBusStartsNothingOfTheMachine)
{
    FILE* pipe = popen("gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus "
                       "-m org.freedesktop.DBus.ListActivatableNames", "r");
    ASSERT_TRUE(pipe);
    std::string answer;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        answer.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0);
    std::set<std::string> names;
    for (std::size_t at = answer.find('\''); at != std::string::npos; at = answer.find('\'', answer.find('\'', at + 1) + 1))
        names.insert(answer.substr(at + 1, answer.find('\'', at + 1) - at - 1));
    EXPECT_EQ(names, (std::set<std::string> { "org.freedesktop.DBus", "org.freedesktop.impl.portal.PermissionStore" })) << answer;
}

// Streams come in their own pixel size: an output of scale 2 is cast at twice its logical
// size, and the shot is composed at that scale, the others scaled up to it.
TEST_F(PortalCaptureTest, HiDpiMonitorIsStoredAtItsOwnResolution)
{
    ASSERT_TRUE(session->sway("output HEADLESS-1 scale 2"));
    auto screens = platform::portal_screens();
    screens->set_recording(true);
    ShotFolder folder(*screens);
    auto image = folder.capture_decoded();
    ASSERT_TRUE(image);
    // Logical: HEADLESS-1 640x360 at (0, 0), the others as before; the box from x -400 to
    // 2304 and y 0 to 1248, twice over.
    ASSERT_EQ(image->width, 5408);
    ASSERT_EQ(image->height, 2496);
    struct Placed {
        std::size_t output;
        int left, top, width, height;
    };
    for (auto placed : { Placed { 0, 800, 0, 1280, 720 }, Placed { 1, 3360, 0, 2048, 1536 }, Placed { 2, 0, 1536, 1280, 960 } }) {
        const auto& output = WaylandSession::outputs()[placed.output];
        std::array<int, 3> colour { output.colour[0], output.colour[1], output.colour[2] };
        for (auto [dx, dy] : { std::pair(4, 4), std::pair(placed.width - 5, placed.height - 5) })
            EXPECT_TRUE(near_colour(image->at(placed.left + dx, placed.top + dy), colour)) << output.name << " " << dx << "," << dy;
    }
    // Beside and below the shrunken HEADLESS-1: nothing.
    for (auto [x, y] : { std::pair(2100, 200), std::pair(1000, 800), std::pair(3000, 2000) })
        EXPECT_TRUE(near_colour(image->at(x, y), { 0, 0, 0 })) << x << "," << y;
}

TEST_F(PortalCaptureTest, RestoreTokenIsKeptForTheUserAloneAndSkipsTheDialogNextStart)
{
    {
        auto first = platform::portal_screens();
        first->set_recording(true);
        expect_outputs(*first, 3);
    }
    struct stat info {};
    ASSERT_EQ(stat(token_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string first_token = read_text_file(token_file());
    EXPECT_GT(first_token.size(), 1u);

    // The next start: the kept token, no dialog.
    auto second = platform::portal_screens();
    second->set_recording(true);
    expect_outputs(*second, 3);
    EXPECT_EQ(count_calls(R"("method": "Start", "prompted": true)"), 1u);
    EXPECT_EQ(count_calls(R"("method": "Start", "prompted": false)"), 1u);
    EXPECT_EQ(count_calls(R"("restore_data": true)"), 1u);
    ASSERT_EQ(stat(token_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_GT(read_text_file(token_file()).size(), 1u);
}

TEST_F(PortalCaptureTest, RefusalFailsUntilTheNextResume)
{
    control("choice", "deny");
    auto screens = platform::portal_screens();
    screens->set_recording(true);
    for (int second = 0; second < 3; ++second) {
        auto monitors = screens->monitors();
        ASSERT_TRUE(monitors.is_error());
        EXPECT_EQ(monitors.error().message(), "Screen recording was refused on the desktop" + ASK_AGAIN);
    }
    // Asked once, not every second.
    EXPECT_EQ(count_calls(R"("method": "Start")"), 1u);
    EXPECT_FALSE(fs::exists(token_file()));

    control("choice", "allow");
    screens->set_recording(false);
    screens->set_recording(true);
    expect_outputs(*screens, 3);
    EXPECT_EQ(count_calls(R"("method": "Start")"), 2u);
}

TEST_F(PortalCaptureTest, CastEndedByTheDesktopFailsUntilTheNextResume)
{
    for (const char* how : { "stream", "session" }) {
        SCOPED_TRACE(how);
        auto screens = platform::portal_screens();
        screens->set_recording(true);
        expect_outputs(*screens, 3);
        std::size_t starts = count_calls(R"("method": "Start")");

        control("end", how);
        EXPECT_EQ(failure_after_change(*screens), "Screen recording was stopped from the desktop" + ASK_AGAIN);
        auto again = screens->monitors();
        ASSERT_TRUE(again.is_error());
        EXPECT_EQ(again.error().message(), "Screen recording was stopped from the desktop" + ASK_AGAIN);
        EXPECT_EQ(count_calls(R"("method": "Start")"), starts);

        screens->set_recording(false);
        screens->set_recording(true);
        expect_outputs(*screens, 3);
        EXPECT_EQ(count_calls(R"("method": "Start")"), starts + 1);
    }
}

TEST_F(PortalCaptureTest, MonitorPluggedInFailsUntilTheNextResume)
{
    auto screens = platform::portal_screens();
    screens->set_recording(true);
    expect_outputs(*screens, 3);
    ASSERT_TRUE(session->sway("create_output"));
    EXPECT_EQ(failure_after_change(*screens), "The monitors changed while recording" + ASK_AGAIN);
    std::size_t starts = count_calls(R"("method": "Start")");

    screens->set_recording(false);
    screens->set_recording(true);
    expect_outputs(*screens, 4);
    EXPECT_EQ(count_calls(R"("method": "Start")"), starts + 1);
}

}
