// One whole capture over the real X11 screens of an Xvfb server with two monitors.

#include "engine/capture.h"

#include "support/jpeg_file.h"
#include "support/shot_folder.h"
#include "support/xorg_dummy.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace fs = std::filesystem;

namespace {

TEST(CaptureOnX11, ShotIsTheBoundingBoxOfTheMonitorsAtQuality75Unsubsampled)
{
    auto server = Xvfb::start(2200, 1200);
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(server->set_monitor("A", 1000, 800, 0, 0, true));
    ASSERT_TRUE(server->set_monitor("B", 800, 600, 1300, 500, false));
    // The root is grey everywhere, also between the monitors, where the shot must be black.
    server->paint({ 128, 128, 128 }, { { 96, 96, 208, 208, { 255, 0, 0 } }, { 1400, 600, 200, 200, { 0, 255, 0 } },
                                         { 1900, 1000, 200, 100, { 0, 0, 255 } } });
    setenv("DISPLAY", server->display().c_str(), 1);

    auto screens = platform::desktop_screens();
    ShotFolder folder(*screens);
    auto shot = folder.capture_one();
    ASSERT_TRUE(shot);

    auto header = read_jpeg_header(read_text_file(*shot));
    ASSERT_TRUE(header);
    ASSERT_EQ(header->width, 2100);
    ASSERT_EQ(header->height, 1100);
    ASSERT_EQ(header->components.size(), 3u);
    for (const auto& component : header->components)
        EXPECT_EQ(std::pair(component.horizontal, component.vertical), std::pair(1, 1));
    // Quality 75: the Annex K tables halved, rounded ((16 * 50 + 50) / 100 = 8, 17 -> 9).
    EXPECT_EQ(header->tables.at(header->components[0].table)[0], 8);
    EXPECT_EQ(header->tables.at(header->components[1].table)[0], 9);
    EXPECT_EQ(header->tables.at(header->components[1].table)[63], 50);

    auto image = decode_jpeg(*shot);
    ASSERT_TRUE(image);
    struct Sample {
        int x;
        int y;
        std::array<int, 3> colour;
    };
    const Sample samples[] = {
        { 200, 200, { 255, 0, 0 } },
        { 500, 500, { 128, 128, 128 } },
        { 1500, 700, { 0, 255, 0 } },
        { 2000, 1050, { 0, 0, 255 } },
        { 1700, 550, { 128, 128, 128 } },
        { 1150, 300, { 0, 0, 0 } },  // between the monitors
        { 500, 1000, { 0, 0, 0 } },  // below A
        { 1600, 200, { 0, 0, 0 } },  // above B
    };
    for (const Sample& s : samples)
        EXPECT_TRUE(near_colour(image->at(s.x, s.y), s.colour)) << s.x << "," << s.y;
}

TEST(CaptureOnX11, EveryOutputSwitchedOffStoresAOneByOneBlackShot)
{
    auto server = Xvfb::start(800, 600);
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    server->paint({ 200, 200, 200 }, {});
    ASSERT_TRUE(server->switch_output_off());
    setenv("DISPLAY", server->display().c_str(), 1);

    auto screens = platform::desktop_screens();
    ShotFolder folder(*screens);
    auto image = folder.capture_decoded();
    ASSERT_TRUE(image);
    ASSERT_EQ(std::pair(image->width, image->height), std::pair(1, 1));
    EXPECT_TRUE(near_colour(image->at(0, 0), { 0, 0, 0 }));
}


// The root of the server, painted with noise over a gradient so that any pixel out of place
// changes the file, and read back whole with XGetImage: the reference a shot is built from.
class NoisyRoot {
public:
    explicit NoisyRoot(const std::string& display_name)
    {
        Display* display = XOpenDisplay(display_name.c_str());
        int screen = DefaultScreen(display);
        Window root = RootWindow(display, screen);
        m_width = DisplayWidth(display, screen);
        m_height = DisplayHeight(display, screen);
        Pixmap wallpaper = XCreatePixmap(display, root, unsigned(m_width), unsigned(m_height), unsigned(DefaultDepth(display, screen)));
        GC gc = XCreateGC(display, wallpaper, 0, nullptr);
        XImage* band = XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)), ZPixmap, 0,
            nullptr, unsigned(m_width), 1, 32, 0);
        band->data = static_cast<char*>(std::malloc(std::size_t(band->bytes_per_line)));
        std::uint32_t random = 7;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                random = random * 1664525u + 1013904223u;
                unsigned long noise = random >> 26;
                XPutPixel(band, x, 0, ((x * 200 / m_width + noise) << 16) | ((y * 200 / m_height + noise) << 8) | (random >> 24));
            }
            XPutImage(display, wallpaper, gc, band, 0, 0, 0, y, unsigned(m_width), 1);
        }
        XDestroyImage(band);
        XFreeGC(display, gc);
        XSetWindowBackgroundPixmap(display, root, wallpaper);
        XClearWindow(display, root);
        XSetCloseDownMode(display, RetainPermanent);
        XImage* image = XGetImage(display, root, 0, 0, unsigned(m_width), unsigned(m_height), AllPlanes, ZPixmap);
        m_rgb.resize(std::size_t(m_width) * m_height * 3);
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                unsigned long pixel = XGetPixel(image, x, y);
                std::uint8_t* out = m_rgb.data() + (std::size_t(y) * m_width + x) * 3;
                out[0] = std::uint8_t(pixel >> 16);
                out[1] = std::uint8_t(pixel >> 8);
                out[2] = std::uint8_t(pixel);
            }
        }
        XDestroyImage(image);
        XCloseDisplay(display);
    }

    struct Rect {
        int x, y, width, height;
    };

    // The shot of these monitors as the capture rules make it, encoded with the encoder alone.
    std::string reference_shot(const std::vector<Rect>& monitors) const
    {
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        for (const Rect& m : monitors) {
            left = std::min(left, m.x);
            top = std::min(top, m.y);
            right = std::max(right, m.x + m.width);
            bottom = std::max(bottom, m.y + m.height);
        }
        int width = right - left;
        int height = bottom - top;
        std::vector<std::uint8_t> shot(std::size_t(width) * height * 3, 0);
        for (const Rect& m : monitors) {
            for (int y = std::max(m.y, 0); y < std::min(m.y + m.height, m_height); ++y) {
                for (int x = std::max(m.x, 0); x < std::min(m.x + m.width, m_width); ++x)
                    std::memcpy(shot.data() + (std::size_t(y - top) * width + (x - left)) * 3,
                        m_rgb.data() + (std::size_t(y) * m_width + x) * 3, 3);
            }
        }
        tjhandle encoder = tjInitCompress();
        unsigned char* data = nullptr;
        unsigned long size = 0;
        tjCompress2(encoder, shot.data(), width, 0, height, TJPF_RGB, &data, &size, TJSAMP_444, 75, 0);
        std::string bytes(reinterpret_cast<const char*>(data), size);
        tjFree(data);
        tjDestroy(encoder);
        return bytes;
    }

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_rgb;
};

struct ByteLayout {
    const char* name;
    std::vector<NoisyRoot::Rect> monitors;
};

class ShotBytesTest : public testing::TestWithParam<std::tuple<ByteLayout, bool>> { };

// Whichever way the monitors are grabbed (straight into a shared canvas, or one image at a time
// when the server offers no shared memory), the file is the reference encode, byte for byte.
TEST_P(ShotBytesTest, FileIsTheReferenceEncodeOfTheMonitorsOnTheRoot)
{
    const auto& [layout, shared_memory] = GetParam();
    auto server = Xvfb::start(1600, 900, shared_memory ? std::vector<std::string> {} : std::vector<std::string> { "-extension", "MIT-SHM" });
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
        const auto& m = layout.monitors[i];
        ASSERT_TRUE(server->set_monitor("M" + std::to_string(i), m.width, m.height, m.x, m.y, i == 0));
    }
    NoisyRoot root(server->display());
    setenv("DISPLAY", server->display().c_str(), 1);

    auto screens = platform::desktop_screens();
    ShotFolder folder(*screens);
    std::string expected = root.reference_shot(layout.monitors);
    // Twice: the second shot reuses what the first left behind.
    for (int shot = 0; shot < 2; ++shot) {
        folder.clear();
        auto outcome = folder.capture();
        ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
        // With shared memory the desktop's source grabs straight into its own canvas.
        EXPECT_EQ(screens->shot_canvas() != nullptr, shared_memory);
        for (const auto& path : folder.shots())
            EXPECT_TRUE(read_text_file(path) == expected) << layout.name << ", shot " << shot;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShotBytesTest,
    testing::Combine(testing::Values(
                         ByteLayout { "side by side", { { 0, 0, 800, 900 }, { 800, 0, 800, 900 } } },
                         ByteLayout { "gap and different heights", { { 0, 0, 700, 500 }, { 900, 300, 700, 600 } } },
                         ByteLayout { "overlapping", { { 0, 0, 1000, 800 }, { 300, 200, 600, 400 } } },
                         ByteLayout { "reaching past the root", { { 0, 0, 800, 600 }, { 1200, 500, 600, 500 } } }),
        testing::Values(true, false)),
    [](const auto& info) {
        std::string name = std::get<0>(info.param).name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name + (std::get<1>(info.param) ? "_SharedMemory" : "_NoSharedMemory");
    });


// The root's background: one colour, which the server paints into every part of the root,
// also a part the root grows by later.
void paint_root(const std::string& display_name, std::array<int, 3> colour)
{
    Display* display = XOpenDisplay(display_name.c_str());
    ASSERT_NE(display, nullptr);
    Window root = DefaultRootWindow(display);
    XSetWindowBackground(display, root, (unsigned long)(colour[0] << 16 | colour[1] << 8 | colour[2]));
    XClearWindow(display, root);
    XSync(display, False);
    XCloseDisplay(display);
}

constexpr std::array<int, 3> ROOT_COLOUR { 60, 120, 180 };

// The stored shot of this capture: its size, and whether each of a 9 x 9 grid of points in the
// rectangle shows the colour.
void expect_shot(ShotFolder& folder, int width, int height, const std::vector<std::pair<NoisyRoot::Rect, std::array<int, 3>>>& areas)
{
    auto image = folder.capture_decoded();
    ASSERT_TRUE(image);
    ASSERT_EQ(std::pair(image->width, image->height), std::pair(width, height));
    for (const auto& [rect, colour] : areas) {
        int wrong = 0;
        std::string first_wrong;
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                int x = rect.x + 2 + (rect.width - 5) * i / 8;
                int y = rect.y + 2 + (rect.height - 5) * j / 8;
                if (!near_colour(image->at(x, y), colour) && wrong++ == 0)
                    first_wrong = std::to_string(x) + "," + std::to_string(y);
            }
        }
        EXPECT_EQ(wrong, 0) << "in " << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y
                            << ", the first at " << first_wrong;
    }
}

// Xorg on the dummy driver: a root that grows and shrinks as outputs come and go, which Xvfb
// cannot do. With shared memory (the canvas in the server's segment) and without.
class GrowingRootTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        server = XorgDummy::start(GetParam() ? std::vector<std::string> {} : std::vector<std::string> { "-extension", "MIT-SHM" });
        if (!server)
            GTEST_SKIP() << "Xorg with the dummy driver is not available";
        ASSERT_TRUE(server->xrandr("--output DUMMY0 --mode 1024x768"));
        ASSERT_TRUE(server->xrandr("--addmode DUMMY1 1024x768"));
        paint_root(server->display(), ROOT_COLOUR);
        setenv("DISPLAY", server->display().c_str(), 1);
    }

    std::unique_ptr<XorgDummy> server;
};

// One source for the whole run, as the capture task keeps it: every shot has the monitors and
// the root of its own moment.
TEST_P(GrowingRootTest, ShotsFollowTheRootAsAnOutputIsAddedAndTheResolutionRaised)
{
    struct Step {
        const char* what;
        std::vector<std::string> xrandr;
        int width;
        int height;
    };
    const Step steps[] = {
        { "one output", {}, 1024, 768 },
        { "a second output to the right", { "--output DUMMY1 --mode 1024x768 --right-of DUMMY0" }, 2048, 768 },
        { "back to one output, at a higher resolution", { "--output DUMMY1 --off", "--output DUMMY0 --mode 1920x1080" },
            1920, 1080 },
    };
    auto screens = platform::desktop_screens();
    ShotFolder folder(*screens);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (const auto& arguments : step.xrandr)
            ASSERT_TRUE(server->xrandr(arguments)) << arguments;
        expect_shot(folder, step.width, step.height, { { { 0, 0, step.width, step.height }, ROOT_COLOUR } });
    }
}

// The second layout has a monitor past the root's right edge, where the first had root: that
// part is black in the second shot, nothing of the first shot's pixels.
TEST_P(GrowingRootTest, AMonitorPastTheRootIsBlackThereAfterALayoutThatShowedRoot)
{
    ASSERT_TRUE(server->xrandr("--output DUMMY1 --mode 1024x768 --right-of DUMMY0"));
    auto screens = platform::desktop_screens();
    ShotFolder folder(*screens);
    expect_shot(folder, 2048, 768, { { { 0, 0, 2048, 768 }, ROOT_COLOUR } });

    ASSERT_TRUE(server->xrandr("--output DUMMY1 --off"));
    ASSERT_TRUE(server->xrandr("--setmonitor PAST 1024/270x768/200+1024+0 none"));
    expect_shot(folder, 2048, 768, { { { 0, 0, 1024, 768 }, ROOT_COLOUR }, { { 1024, 0, 1024, 768 }, { 0, 0, 0 } } });
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, GrowingRootTest, testing::Values(true, false),
    [](const auto& info) { return info.param ? "SharedMemory" : "NoSharedMemory"; });

}
