// The X11 capture path against a real X server (Xvfb) with monitors set by xrandr.

#include "platform/screen.h"

#include "support/monitor_geometry.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

namespace {

constexpr std::array<std::uint8_t, 3> GREY { 90, 90, 90 };
constexpr std::array<std::uint8_t, 3> RED { 255, 0, 0 };
constexpr std::array<std::uint8_t, 3> GREEN { 0, 255, 0 };

std::array<int, 4> pixel(const platform::RgbaImage& image, int x, int y)
{
    const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

class X11ScreenTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Without MIT-SHM the capture falls back to XGetImage.
        bool shared_memory = GetParam();
        server = Xvfb::start(1400, 1000, shared_memory ? std::vector<std::string> {} : std::vector<std::string> { "-extension", "MIT-SHM" });
        if (!server)
            GTEST_SKIP() << "Xvfb is not available";
        ASSERT_TRUE(server->set_monitor("A", 1000, 800, 0, 0, true));
        ASSERT_TRUE(server->set_monitor("B", 300, 200, 1100, 700, false));
        // C reaches past the screen's right and bottom edges.
        ASSERT_TRUE(server->set_monitor("C", 200, 200, 1300, 900, false));
        server->paint(GREY, { { 100, 100, 100, 100, RED }, { 1150, 750, 100, 100, GREEN }, { 1350, 950, 50, 50, RED } });
        setenv("DISPLAY", server->display().c_str(), 1);
    }

    std::unique_ptr<Xvfb> server;
};

TEST_P(X11ScreenTest, ListsTheMonitorsAndCapturesEachOpaqueAtItsPlace)
{
    auto screens = platform::desktop_screens();
    auto monitors = screens->monitors();
    ASSERT_FALSE(monitors.is_error()) << monitors.error().message();
    auto geometry = geometry_of(monitors.value());
    ASSERT_EQ(geometry, (std::vector<Geometry> { { 0, 0, 1000, 800 }, { 1100, 700, 300, 200 }, { 1300, 900, 200, 200 } }));

    struct Expect {
        int x;
        int y;
        std::array<int, 4> rgba;
    };
    const std::vector<Expect> expected[] = {
        { { 150, 150, { 255, 0, 0, 255 } }, { 50, 50, { 90, 90, 90, 255 } }, { 999, 799, { 90, 90, 90, 255 } } },
        { { 50, 50, { 0, 255, 0, 255 } }, { 149, 149, { 0, 255, 0, 255 } }, { 150, 149, { 90, 90, 90, 255 } } },
        // The part beyond the screen is black, still opaque.
        { { 75, 75, { 255, 0, 0, 255 } }, { 10, 10, { 90, 90, 90, 255 } }, { 150, 50, { 0, 0, 0, 255 } },
            { 50, 150, { 0, 0, 0, 255 } } },
    };
    for (std::size_t i = 0; i < monitors.value().size(); ++i) {
        SCOPED_TRACE(i);
        auto image = monitors.value()[i]->capture();
        ASSERT_FALSE(image.is_error()) << image.error().message();
        ASSERT_EQ(image.value().width, geometry[i].width);
        ASSERT_EQ(image.value().height, geometry[i].height);
        ASSERT_EQ(image.value().pixels.size(), std::size_t(geometry[i].width) * geometry[i].height * 4);
        bool opaque = true;
        for (std::size_t at = 3; at < image.value().pixels.size(); at += 4)
            opaque = opaque && image.value().pixels[at] == 255;
        EXPECT_TRUE(opaque);
        for (const Expect& e : expected[i])
            EXPECT_EQ(pixel(image.value(), e.x, e.y), e.rgba) << e.x << "," << e.y;
    }
}

TEST_P(X11ScreenTest, RepeatedCapturesSeeTheScreenAsItIsNow)
{
    auto screens = platform::desktop_screens();
    auto first = screens->monitors();
    ASSERT_FALSE(first.is_error());
    ASSERT_EQ(pixel(first.value()[0]->capture().value(), 150, 150), (std::array<int, 4> { 255, 0, 0, 255 }));
    server->paint(GREY, { { 100, 100, 100, 100, GREEN } });
    auto second = screens->monitors();
    ASSERT_FALSE(second.is_error());
    EXPECT_EQ(pixel(second.value()[0]->capture().value(), 150, 150), (std::array<int, 4> { 0, 255, 0, 255 }));
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, X11ScreenTest, testing::Bool(),
    [](const auto& info) { return info.param ? "XShmGetImage" : "XGetImage"; });

TEST(X11Screen, EveryOutputSwitchedOffIsAnEmptyMonitorList)
{
    auto server = Xvfb::start(800, 600);
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(server->switch_output_off());
    setenv("DISPLAY", server->display().c_str(), 1);
    auto monitors = platform::desktop_screens()->monitors();
    ASSERT_FALSE(monitors.is_error()) << monitors.error().message();
    EXPECT_TRUE(monitors.value().empty());
}

TEST(X11Screen, NoDisplayIsAnErrorText)
{
    setenv("DISPLAY", ":65000", 1);
    auto monitors = platform::desktop_screens()->monitors();
    ASSERT_TRUE(monitors.is_error());
    EXPECT_EQ(monitors.error().message(), "Cannot open the X display \":65000\"");
}

}
