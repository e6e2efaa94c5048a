// Whole captures on a Wayland session (headless sway, three outputs with a gap in their
// bounding box), through the screens the program itself uses.

#include "engine/capture.h"

#include "support/jpeg_file.h"
#include "support/shot_folder.h"
#include "support/wayland_session.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct Sample {
    int x;
    int y;
    std::array<int, 3> colour;
};

struct Layout {
    const char* what;
    const char* sway; // the command that makes it, none for the session's own
    int width;
    int height;
    std::vector<Sample> samples;
};

std::array<int, 3> colour(std::size_t i)
{
    const auto& outputs = WaylandSession::outputs();
    return { outputs[i].colour[0], outputs[i].colour[1], outputs[i].colour[2] };
}

// Outputs at (0,0) 1280x720, (1280,0) 1024x768 and (-400,768) 640x480: the box runs from
// (-400,0) to (2304,1248), so every output lies 400 pixels right of its desktop x.
Layout session_layout()
{
    return { "every output at scale 1", nullptr, 2704, 1248,
        {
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
        } };
}

// HEADLESS-1 at scale 2 is logically 640x360; laid out at scale 2 the box runs from (-800,0)
// to (4608,2496) and every output lies 800 pixels right of twice its logical x.
Layout scale_2_layout()
{
    return { "HEADLESS-1 at scale 2", "output HEADLESS-1 scale 2", 5408, 2496,
        {
            { 800 + 20, 20, colour(0) },
            { 800 + 1259, 699, colour(0) },
            { 800 + 2600, 20, colour(1) },
            { 800 + 4590, 1520, colour(1) },
            { 20, 1550, colour(2) },
            { 1270, 2480, colour(2) },
            { 800 + 1900, 300, { 0, 0, 0 } },  // between the first two outputs
            { 800 + 1000, 800, { 0, 0, 0 } },  // below the first
            { 800 + 1500, 2000, { 0, 0, 0 } }, // below the second, right of the third
        } };
}

// One capture of the session as it shows now, checked against the layout.
void expect_layout(ShotFolder& folder, const Layout& layout)
{
    std::optional<DecodedImage> image = folder.capture_decoded();
    ASSERT_TRUE(image);
    ASSERT_EQ(std::pair(image->width, image->height), std::pair(layout.width, layout.height));
    for (const Sample& s : layout.samples) {
        auto actual = image->at(s.x, s.y);
        EXPECT_TRUE(near_colour(actual, s.colour))
            << s.x << "," << s.y << " is " << actual[0] << "," << actual[1] << "," << actual[2];
    }
}

class CaptureOnWayland : public testing::Test {
protected:
    void SetUp() override
    {
        session = WaylandSession::start();
        ASSERT_TRUE(session) << "the headless Wayland session did not start";
        setenv("DISPLAY", session->var("XWAYLAND_DISPLAY").c_str(), 1);
        screens = platform::desktop_screens();
        folder = std::make_unique<ShotFolder>(*screens);
    }

    std::unique_ptr<WaylandSession> session;
    std::unique_ptr<platform::ScreenSource> screens;
    std::unique_ptr<ShotFolder> folder;
};

TEST_F(CaptureOnWayland, ShotIsTheBoundingBoxOfTheOutputsWithEachAtItsOffsetAndTheGapBlack)
{
    expect_layout(*folder, session_layout());
}

// One source through changes of scale, as the capture task keeps it: each shot is laid out at
// the greatest scale of its moment, and the canvas kept from the larger shot before shows
// nothing of it where no output is.
TEST_F(CaptureOnWayland, ShotsAreLaidOutAtTheGreatestScaleAndKeepNothingOfAnEarlierShot)
{
    Layout back = session_layout();
    back.what = "HEADLESS-1 back at scale 1";
    back.sway = "output HEADLESS-1 scale 1";
    for (const Layout& layout : { session_layout(), scale_2_layout(), back }) {
        SCOPED_TRACE(layout.what);
        if (layout.sway) {
            ASSERT_TRUE(session->sway(layout.sway));
            ASSERT_TRUE(session->wait_painted());
        }
        expect_layout(*folder, layout);
    }
}

}
