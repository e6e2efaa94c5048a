// The ScreenCast path with each byte order a desktop's PipeWire stream may come in: the
// tests' cast source (tests/wayland/cast_source.c) sends its frames in the format named by
// QUENLORY_CAST_FORMAT, with padded rows, behind the real portal front end and PipeWire.

#include "platform/linux/screens.h"

#include "support/wayland_session.h"

#include <gtest/gtest.h>

namespace {

class CastFormatTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // Read by the cast sources the session's ScreenCast backend starts.
        setenv("QUENLORY_CAST_FORMAT", GetParam(), 1);
        session = WaylandSession::start(WaylandSession::With::ScreenCast);
        unsetenv("QUENLORY_CAST_FORMAT");
        ASSERT_TRUE(session) << "the headless Wayland session with PipeWire and the portal did not start";
    }

    std::unique_ptr<WaylandSession> session;
};

TEST_P(CastFormatTest, EveryMonitorHasItsOwnColour)
{
    auto screens = platform::portal_screens();
    screens->set_recording(true);
    auto monitors = screens->monitors();
    ASSERT_FALSE(monitors.is_error()) << monitors.error().message();
    const auto& outputs = WaylandSession::outputs();
    ASSERT_EQ(monitors.value().size(), outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(outputs[i].name);
        auto image = monitors.value()[i]->capture();
        ASSERT_FALSE(image.is_error()) << image.error().message();
        ASSERT_EQ(std::pair(image.value().width, image.value().height),
            std::pair(std::uint32_t(outputs[i].width), std::uint32_t(outputs[i].height)));
        ASSERT_EQ(image.value().pixels.size(), std::size_t(outputs[i].width) * outputs[i].height * 4);
        std::size_t unlike = 0;
        std::array<int, 4> first_unlike {};
        for (std::size_t at = 0; at < image.value().pixels.size(); at += 4) {
            const std::uint8_t* p = image.value().pixels.data() + at;
            if (p[0] != outputs[i].colour[0] || p[1] != outputs[i].colour[1] || p[2] != outputs[i].colour[2] || p[3] != 255) {
                if (unlike++ == 0)
                    first_unlike = { p[0], p[1], p[2], p[3] };
            }
        }
        EXPECT_EQ(unlike, 0u) << "the first unlike " << first_unlike[0] << "," << first_unlike[1] << ","
                              << first_unlike[2] << "," << first_unlike[3];
    }
    screens->set_recording(false);
}

INSTANTIATE_TEST_SUITE_P(Formats, CastFormatTest, testing::Values("BGRx", "RGBx", "xRGB", "xBGR"),
    [](const auto& info) { return std::string(info.param); });

}
