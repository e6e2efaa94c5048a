// One whole capture on a Wayland session (headless sway, three outputs with a gap in their
// bounding box), through the screens the program itself uses.

#include "engine/capture.h"

#include "support/jpeg_file.h"
#include "support/shot_folder.h"
#include "support/wayland_session.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(CaptureOnWayland, ShotIsTheBoundingBoxOfTheOutputsWithEachAtItsOffsetAndTheGapBlack)
{
    auto session = WaylandSession::start();
    ASSERT_TRUE(session) << "the headless Wayland session did not start";
    setenv("DISPLAY", session->var("XWAYLAND_DISPLAY").c_str(), 1);

    auto screens = platform::desktop_screens();
    ShotFolder folder(*screens);

    auto outcome = folder.capture();
    ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
    ASSERT_EQ(outcome.value(), engine::CaptureOutcome::Stored);

    auto shots = folder.shots();
    ASSERT_EQ(shots.size(), 1u);

    // Outputs at (0,0) 1280x720, (1280,0) 1024x768 and (-400,768) 640x480: the box runs from
    // (-400,0) to (2304,1248), so every output lies 400 pixels right of its desktop x.
    auto image = decode_jpeg(shots[0]);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2704);
    EXPECT_EQ(image->height, 1248);
    const auto& outputs = WaylandSession::outputs();
    struct Sample {
        int x;
        int y;
        std::array<int, 3> colour;
    };
    auto colour = [&](std::size_t i) { return std::array<int, 3> { outputs[i].colour[0], outputs[i].colour[1], outputs[i].colour[2] }; };
    const Sample samples[] = {
        { 400 + 20, 20, colour(0) },
        { 400 + 1259, 699, colour(0) },
        { 400 + 1300, 20, colour(1) },
        { 400 + 2290, 750, colour(1) },
        { 20, 790, colour(2) },
        { 620, 1230, colour(2) },
        { 200, 300, { 0, 0, 0 } },   // left of the first output, above the third
        { 1500, 1000, { 0, 0, 0 } }, // below the first two, right of the third
        { 2600, 1200, { 0, 0, 0 } }, // below the second
        { 800, 740, { 0, 0, 0 } },   // under the first output, right of the third
    };
    for (const Sample& s : samples)
        EXPECT_TRUE(near_colour(image->at(s.x, s.y), s.colour)) << s.x << "," << s.y;
}

}
