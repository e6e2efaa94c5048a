// The layout of a shot over outputs of different scales: the greatest scale, and each output's
// rectangle at it, edges rounded once so that outputs that touch still touch.

#include "platform/shot_layout.h"

#include <gtest/gtest.h>

namespace {

using platform::LogicalOutput;
using platform::ShotRect;

TEST(ShotLayout, EveryOutputIsPlacedAndSizedTimesTheGreatestScale)
{
    struct Case {
        const char* what;
        std::vector<LogicalOutput> outputs;
        double scale;
        std::vector<ShotRect> placed;
    };
    const Case cases[] = {
        { "no output", {}, 1, {} },
        { "all at scale 1", { { 0, 0, 1280, 720, 1 }, { 1280, 0, 1024, 768, 1 } }, 1, { { 0, 0, 1280, 720 }, { 1280, 0, 1024, 768 } } },
        { "one at scale 2, the other scaled up", { { 0, 0, 960, 540, 2 }, { 960, 0, 1920, 1080, 1 } }, 2,
            { { 0, 0, 1920, 1080 }, { 1920, 0, 3840, 2160 } } },
        { "left of and below the origin", { { -400, 768, 640, 480, 1 }, { 0, 0, 640, 360, 3 } }, 3,
            { { -1200, 2304, 1920, 1440 }, { 0, 0, 1920, 1080 } } },
        // A fractional scale: each edge rounded once, the outputs still side by side.
        { "scale 1.5, odd edges", { { 0, 0, 1281, 721, 1.5 }, { 1281, 0, 1001, 500, 1 } }, 1.5,
            { { 0, 0, 1922, 1082 }, { 1922, 0, 1501, 750 } } },
        { "scales below 1 count as 1", { { 0, 0, 100, 100, 0.5 }, { 100, 0, 100, 100, 0 } }, 1,
            { { 0, 0, 100, 100 }, { 100, 0, 100, 100 } } },
        { "an empty output", { { 10, 10, 0, -5, 2 } }, 2, { { 20, 20, 0, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::shot_scale(c.outputs), c.scale);
        auto placed = platform::place_in_shot(c.outputs);
        ASSERT_EQ(placed.size(), c.placed.size());
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i], c.placed[i]) << i << ": " << placed[i].width << "x" << placed[i].height << "+" << placed[i].x
                                              << "+" << placed[i].y;
        }
    }
}

}
