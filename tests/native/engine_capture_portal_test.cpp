// The ScreenCast portal path against the real portal front end (xdg-desktop-portal) and real
// PipeWire. The desktop's own ScreenCast backend is the one stand-in (tests/wayland/
// screencast_backend.py): this machine has no GPU, and the backends here cast only through
// one. It casts sway's outputs as PipeWire nodes of their colours and places.

#include "engine/capture.h"
#include "platform/linux/screens.h"

#include "support/jpeg_file.h"
#include "support/shot_folder.h"
#include "support/wayland_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

    std::unique_ptr<WaylandSession> session;
};

TEST_F(PortalCaptureTest, EveryMonitorIsCastAndComposedAtItsPlace)
{
    auto screens = platform::portal_screens();
    screens->set_recording(true);
    ShotFolder folder(*screens);
    auto outcome = folder.capture();
    ASSERT_FALSE(outcome.is_error()) << outcome.error().message();

    auto shots = folder.shots();
    ASSERT_EQ(shots.size(), 1u);
    auto image = decode_jpeg(shots[0]);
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

    // Paused: the session is closed.
    screens->set_recording(false);
    EXPECT_EQ(count_calls(R"("method": "Close")"), 1u);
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
    EXPECT_EQ(count_calls(R"("method": "Start")"), 2u);
    expect_outputs(*screens, 3);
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
        EXPECT_EQ(count_calls(R"("method": "Start")"), starts + 1);
        expect_outputs(*screens, 3);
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
    EXPECT_EQ(count_calls(R"("method": "Start")"), starts + 1);
    expect_outputs(*screens, 4);
}

}
