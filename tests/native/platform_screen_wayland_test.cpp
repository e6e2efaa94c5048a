// The Wayland capture path on a real compositor: headless sway with three outputs, two of
// different sizes side by side and one below-left of them, each painted in a colour of its own.

#include "platform/screen.h"

#include "support/monitor_geometry.h"
#include "support/wayland_session.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::vector<Geometry> expected_geometry()
{
    std::vector<Geometry> list;
    for (auto& output : WaylandSession::outputs())
        list.push_back({ output.x, output.y, std::uint32_t(output.width), std::uint32_t(output.height) });
    return list;
}

// The number of pixels that differ from the colour, or that are not opaque.
std::size_t pixels_unlike(const platform::RgbaImage& image, std::array<std::uint8_t, 3> colour)
{
    std::size_t unlike = 0;
    for (std::size_t at = 0; at + 3 < image.pixels.size(); at += 4) {
        const std::uint8_t* p = image.pixels.data() + at;
        if (p[0] != colour[0] || p[1] != colour[1] || p[2] != colour[2] || p[3] != 255)
            ++unlike;
    }
    return unlike;
}

class WaylandScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        session = WaylandSession::start();
        ASSERT_TRUE(session) << "the headless Wayland session did not start";
        // What a Wayland session's programs find: an Xwayland DISPLAY beside WAYLAND_DISPLAY.
        setenv("DISPLAY", session->var("XWAYLAND_DISPLAY").c_str(), 1);
    }

    void expect_outputs_captured(platform::ScreenSource& screens)
    {
        auto monitors = screens.monitors();
        ASSERT_FALSE(monitors.is_error()) << monitors.error().message();
        ASSERT_EQ(geometry_of(monitors.value()), expected_geometry());
        for (std::size_t i = 0; i < monitors.value().size(); ++i) {
            SCOPED_TRACE(WaylandSession::outputs()[i].name);
            auto image = monitors.value()[i]->capture();
            ASSERT_FALSE(image.is_error()) << image.error().message();
            ASSERT_EQ(image.value().width, std::uint32_t(WaylandSession::outputs()[i].width));
            ASSERT_EQ(image.value().height, std::uint32_t(WaylandSession::outputs()[i].height));
            ASSERT_EQ(image.value().pixels.size(), std::size_t(image.value().width) * image.value().height * 4);
            EXPECT_EQ(pixels_unlike(image.value(), WaylandSession::outputs()[i].colour), 0u);
        }
    }

    std::unique_ptr<WaylandSession> session;
};

TEST_F(WaylandScreenTest, WaylandDisplayBesideXwaylandTakesTheWaylandPath)
{
    auto screens = platform::desktop_screens();
    expect_outputs_captured(*screens);
}

TEST_F(WaylandScreenTest, SessionTypeAloneTakesTheWaylandPath)
{
    // Without WAYLAND_DISPLAY a client looks for the default socket, wayland-0.
    auto runtime = std::filesystem::path(session->var("XDG_RUNTIME_DIR"));
    if (session->var("WAYLAND_DISPLAY") != "wayland-0")
        std::filesystem::create_symlink(runtime / session->var("WAYLAND_DISPLAY"), runtime / "wayland-0");
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    auto screens = platform::desktop_screens();
    expect_outputs_captured(*screens);
}

TEST_F(WaylandScreenTest, X11PathRefusesXwaylandMonitors)
{
    // An X11 session as far as the environment tells, but its display is Xwayland's.
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_SESSION_TYPE", "x11", 1);
    auto monitors = platform::desktop_screens()->monitors();
    ASSERT_TRUE(monitors.is_error());
    EXPECT_EQ(monitors.error().message(),
        "The X display \"" + session->var("XWAYLAND_DISPLAY")
            + "\" is Xwayland, whose screen cannot be read; capture needs the Wayland session (WAYLAND_DISPLAY)");
}

TEST_F(WaylandScreenTest, EveryListingSeesTheOutputsAsTheyAreNow)
{
    auto screens = platform::desktop_screens();
    auto before = screens->monitors();
    ASSERT_FALSE(before.is_error()) << before.error().message();
    ASSERT_EQ(before.value().size(), 3u);

    // A new colour shows in the next capture.
    ASSERT_TRUE(session->sway("output HEADLESS-1 bg #0a0b0c solid_color"));
    bool repainted = false;
    for (int attempt = 0; attempt < 600 && !repainted; ++attempt) {
        auto image = before.value()[0]->capture();
        ASSERT_FALSE(image.is_error()) << image.error().message();
        repainted = pixels_unlike(image.value(), { 0x0a, 0x0b, 0x0c }) == 0;
        if (!repainted)
            usleep(50'000);
    }
    EXPECT_TRUE(repainted);

    // An output plugged in after the listing is in the next one, at its place.
    ASSERT_TRUE(session->sway("create_output"));
    std::vector<Geometry> now;
    for (int attempt = 0; attempt < 600 && now.size() != 4; ++attempt) {
        auto monitors = screens->monitors();
        ASSERT_FALSE(monitors.is_error()) << monitors.error().message();
        now = geometry_of(monitors.value());
        if (now.size() != 4)
            usleep(50'000);
    }
    auto expected = expected_geometry();
    expected.push_back({ 2304, 0, 1920, 1080 }); // sway's default mode, right of the others
    EXPECT_EQ(now, expected);
}

// A picture of four quadrants on the given size, as a PPM file swaybg can show.
void write_quadrants(const std::filesystem::path& file, int width, int height,
    const std::array<std::array<std::uint8_t, 3>, 4>& colours)
{
    std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto& c = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            data.append(reinterpret_cast<const char*>(c.data()), 3);
        }
    write_text_file(file, data);
}

TEST_F(WaylandScreenTest, RotatedAndScaledOutputsAreCapturedAsTheDesktopShowsThem)
{
    const std::array<std::array<std::uint8_t, 3>, 4> quadrants { { { 250, 0, 0 }, { 0, 250, 0 }, { 0, 0, 250 }, { 250, 250, 0 } } };
    struct Case {
        const char* setting;
        int width; // logical size, as the picture is made
        int height;
        int scale; // the greatest output scale: every output is placed and sized times it
    };
    const Case cases[] = {
        { "transform 90", 480, 640, 1 },
        { "transform 180", 640, 480, 1 },
        { "transform 270", 480, 640, 1 },
        { "transform flipped-90", 480, 640, 1 },
        { "transform normal scale 2", 320, 240, 2 },
    };
    auto screens = platform::desktop_screens();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        auto picture = session->dir() / (std::to_string(c.width) + "x" + std::to_string(c.height) + ".ppm");
        write_quadrants(picture, c.width, c.height, quadrants);
        ASSERT_TRUE(session->sway(std::string("output HEADLESS-3 transform normal scale 1 ") + c.setting + " bg " + picture.string() + " stretch"));
        bool shown = false;
        for (int attempt = 0; attempt < 600 && !shown; ++attempt) {
            auto monitors = screens->monitors();
            ASSERT_FALSE(monitors.is_error()) << monitors.error().message();
            ASSERT_EQ(monitors.value().size(), 3u);
            auto& monitor = monitors.value()[2];
            const int width = c.width * c.scale;
            const int height = c.height * c.scale;
            if (monitor->width().value() != std::uint32_t(width) || monitor->height().value() != std::uint32_t(height)) {
                usleep(50'000);
                continue;
            }
            auto image = monitor->capture();
            ASSERT_FALSE(image.is_error()) << image.error().message();
            ASSERT_EQ(image.value().pixels.size(), std::size_t(width) * height * 4);
            auto at = [&](int x, int y) {
                const std::uint8_t* p = image.value().pixels.data() + (std::size_t(y) * width + x) * 4;
                return std::array<std::uint8_t, 3> { p[0], p[1], p[2] };
            };
            int qx = width / 4, qy = height / 4;
            shown = at(qx, qy) == quadrants[0] && at(3 * qx, qy) == quadrants[1] && at(qx, 3 * qy) == quadrants[2]
                && at(3 * qx, 3 * qy) == quadrants[3];
            if (!shown)
                usleep(50'000);
        }
        EXPECT_TRUE(shown);
    }
}

// Vertical stripes one pixel wide in two colours, as a PPM file swaybg can show.
void write_stripes(const std::filesystem::path& file, int width, int height, std::array<std::uint8_t, 3> even,
    std::array<std::uint8_t, 3> odd)
{
    std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data.append(reinterpret_cast<const char*>((x % 2 ? odd : even).data()), 3);
    write_text_file(file, data);
}

// The number of pixels unlike the stripes (or not opaque).
std::size_t pixels_unlike_stripes(const platform::RgbaImage& image, std::array<std::uint8_t, 3> even,
    std::array<std::uint8_t, 3> odd)
{
    std::size_t unlike = 0;
    for (std::size_t at = 0; at + 3 < image.pixels.size(); at += 4) {
        const std::uint8_t* p = image.pixels.data() + at;
        const auto& colour = (at / 4 % image.width) % 2 ? odd : even;
        if (p[0] != colour[0] || p[1] != colour[1] || p[2] != colour[2] || p[3] != 255)
            ++unlike;
    }
    return unlike;
}

// HiDPI: one output at scale 2 keeps all of its pixels, one-pixel stripes included; the shot is
// laid out at that scale, so the outputs of scale 1 are placed and sized times 2, scaled up.
TEST_F(WaylandScreenTest, AnOutputOfScale2KeepsEveryPixelAndTheOthersAreScaledUpToIt)
{
    const std::array<std::uint8_t, 3> even { 240, 240, 240 };
    const std::array<std::uint8_t, 3> odd { 20, 20, 20 };
    auto picture = session->dir() / "stripes.ppm";
    write_stripes(picture, 1280, 720, even, odd);
    ASSERT_TRUE(session->sway("output HEADLESS-1 scale 2 bg " + picture.string() + " stretch"));
    // Logically HEADLESS-1 is now 640x360 at (0,0); the others keep their logical places.
    const std::vector<Geometry> expected { { 0, 0, 1280, 720 }, { 2560, 0, 2048, 1536 }, { -800, 1536, 1280, 960 } };
    auto screens = platform::desktop_screens();
    std::vector<Geometry> geometry;
    std::vector<std::size_t> unlike;
    for (int attempt = 0; attempt < 600; ++attempt) {
        auto monitors = screens->monitors();
        ASSERT_FALSE(monitors.is_error()) << monitors.error().message();
        geometry = geometry_of(monitors.value());
        unlike.clear();
        if (geometry == expected) {
            for (std::size_t i = 0; i < 3; ++i) {
                auto image = monitors.value()[i]->capture();
                ASSERT_FALSE(image.is_error()) << image.error().message();
                ASSERT_EQ(image.value().pixels.size(), std::size_t(expected[i].width) * expected[i].height * 4);
                unlike.push_back(i == 0 ? pixels_unlike_stripes(image.value(), even, odd)
                                        : pixels_unlike(image.value(), WaylandSession::outputs()[i].colour));
            }
            if (unlike == std::vector<std::size_t> { 0, 0, 0 })
                break;
        }
        usleep(50'000);
    }
    ASSERT_EQ(geometry, expected);
    EXPECT_EQ(unlike, (std::vector<std::size_t> { 0, 0, 0 }));
}

TEST_F(WaylandScreenTest, CompositorGoneIsAnErrorText)
{
    auto screens = platform::desktop_screens();
    ASSERT_FALSE(screens->monitors().is_error());
    ASSERT_TRUE(session->sway("exit") || true);
    // sway has ended: the listing fails, whatever the moment it notices.
    Result<std::vector<std::unique_ptr<platform::Monitor>>> after = Error("");
    for (int attempt = 0; attempt < 600; ++attempt) {
        after = screens->monitors();
        if (after.is_error())
            break;
        usleep(50'000);
    }
    ASSERT_TRUE(after.is_error());
    EXPECT_FALSE(after.error().message().empty());
}

}
