// GDI capture of real Wine windows of known colours at known places on the test's X server.
// Wine shows one monitor whatever the X server's layout, so layouts of several monitors come
// through the injected monitor list.

#include "engine/capture.h"
#include "platform/file.h"
#include "platform/windows/screen_gdi.h"
#include "platform/windows/text.h"

#include "support/temp_dir.h"
#include "support/windows_desktop.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>

namespace fs = std::filesystem;
using platform::windows::MonitorPlace;

namespace {

struct Rgb {
    int r, g, b;
};

struct Decoded {
    int width { 0 };
    int height { 0 };
    std::vector<unsigned char> rgb;
    Rgb at(int x, int y) const
    {
        const unsigned char* pixel = &rgb[(std::size_t(y) * width + x) * 3];
        return { pixel[0], pixel[1], pixel[2] };
    }
};

Decoded decode(const fs::path& file)
{
    std::string bytes = read_text_file(file);
    Decoded image;
    tjhandle decoder = tjInitDecompress();
    int subsampling = 0;
    int colourspace = 0;
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    if (tjDecompressHeader3(decoder, data, (unsigned long)bytes.size(), &image.width, &image.height, &subsampling, &colourspace) == 0) {
        image.rgb.resize(std::size_t(image.width) * image.height * 3);
        tjDecompress2(decoder, data, (unsigned long)bytes.size(), image.rgb.data(), image.width, 0, image.height, TJPF_RGB, 0);
    }
    tjDestroy(decoder);
    return image;
}

// JPEG keeps colours within a few steps on flat areas.
bool close_to(Rgb a, Rgb b)
{
    return std::abs(a.r - b.r) <= 12 && std::abs(a.g - b.g) <= 12 && std::abs(a.b - b.b) <= 12;
}

std::string text(Rgb colour)
{
    return "(" + std::to_string(colour.r) + ", " + std::to_string(colour.g) + ", " + std::to_string(colour.b) + ")";
}

class Capture : public ::testing::Test {
protected:
    // Red and blue windows, apart, in the 1280 x 800 screen of the test's X server.
    void SetUp() override
    {
        m_red = std::make_unique<ColouredWindow>(RECT { 50, 50, 250, 250 }, RGB(255, 0, 0));
        m_blue = std::make_unique<ColouredWindow>(RECT { 700, 200, 900, 350 }, RGB(0, 0, 255));
        wait_until_shown(*m_red);
        wait_until_shown(*m_blue);
        ASSERT_FALSE(platform::write_file_atomically(m_temp / "config.json", R"({"savePath": ")" + escaped(m_temp / "shots") + R"("})").is_error());
    }

    static std::string escaped(const fs::path& path)
    {
        std::string text;
        for (char c : platform::windows::narrow(path.native()))
            text += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return text;
    }

    // One capture as the engine makes it, with the settings file written above.
    Decoded shoot(platform::ScreenSource& screens)
    {
        engine::CaptureServices services {
            [this] { return platform::SettingsStore::load_from(m_temp / "config.json"); },
            screens,
            platform::real_clock(),
        };
        auto outcome = engine::capture_screens(services);
        EXPECT_FALSE(outcome.is_error()) << outcome.error().message();
        std::vector<fs::path> shots;
        for (const auto& entry : fs::recursive_directory_iterator(m_temp / "shots")) {
            if (entry.is_regular_file())
                shots.push_back(entry.path());
        }
        EXPECT_EQ(shots.size(), 1u);
        if (shots.empty())
            return {};
        Decoded image = decode(shots.front());
        fs::remove_all(m_temp / "shots");
        return image;
    }

    TempDir m_temp;
    std::unique_ptr<ColouredWindow> m_red;
    std::unique_ptr<ColouredWindow> m_blue;
};

TEST_F(Capture, TheSystemsMonitorShowsTheWindowsAtTheirPlaces)
{
    auto monitors = platform::windows::system_monitors();
    ASSERT_FALSE(monitors.is_error()) << monitors.error().message();
    // Per-monitor DPI aware, so the rectangles are physical pixels (Wine refuses version 2
    // and takes version 1).
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
    ASSERT_EQ(monitors.value().size(), 1u);
    EXPECT_EQ(monitors.value()[0].width, 1280u);
    EXPECT_EQ(monitors.value()[0].height, 800u);

    auto screens = platform::desktop_screens();
    Decoded shot = shoot(*screens);
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 800);
    EXPECT_TRUE(close_to(shot.at(150, 150), { 255, 0, 0 })) << text(shot.at(150, 150));
    EXPECT_TRUE(close_to(shot.at(800, 275), { 0, 0, 255 })) << text(shot.at(800, 275));

    // The monitor's own image, as the engine takes it where there is no shared canvas.
    auto listed = screens->monitors();
    ASSERT_FALSE(listed.is_error());
    auto image = listed.value()[0]->capture();
    ASSERT_FALSE(image.is_error()) << image.error().message();
    ASSERT_EQ(image.value().width, 1280u);
    const std::uint8_t* red = &image.value().pixels[(std::size_t(150) * 1280 + 150) * 4];
    EXPECT_EQ(std::vector<int>(red, red + 4), (std::vector<int> { 255, 0, 0, 255 }));
    const std::uint8_t* blue = &image.value().pixels[(std::size_t(275) * 1280 + 800) * 4];
    EXPECT_EQ(std::vector<int>(blue, blue + 4), (std::vector<int> { 0, 0, 255, 255 }));
}

TEST_F(Capture, TwoMonitorsArePlacedByTheirPositionsWithTheGapBlack)
{
    // The second monitor lies right of the first, lower, with a gap between them; each shows
    // the part of the screen at its place.
    auto screens = platform::windows::gdi_screens([] {
        return Result<std::vector<MonitorPlace>>(std::vector<MonitorPlace> { { 0, 0, 400, 300 }, { 600, 100, 400, 300 } });
    });
    Decoded shot = shoot(*screens);
    ASSERT_EQ(shot.width, 1000);
    ASSERT_EQ(shot.height, 400);
    struct Case {
        int x, y;
        Rgb colour;
    };
    const Case cases[] = {
        { 150, 150, { 255, 0, 0 } }, // the red window, on the first monitor
        { 800, 275, { 0, 0, 255 } }, // the blue one, on the second
        { 500, 50, { 0, 0, 0 } },    // between the monitors
        { 200, 350, { 0, 0, 0 } },   // below the first
        { 800, 50, { 0, 0, 0 } },    // above the second
    };
    for (const auto& test : cases)
        EXPECT_TRUE(close_to(shot.at(test.x, test.y), test.colour)) << test.x << ", " << test.y << ": " << text(shot.at(test.x, test.y));

    // A layout whose first monitor starts left of and above zero.
    auto shifted = platform::windows::gdi_screens([] {
        return Result<std::vector<MonitorPlace>>(std::vector<MonitorPlace> { { 600, 100, 400, 300 }, { 0, 0, 400, 300 } });
    });
    Decoded again = shoot(*shifted);
    ASSERT_EQ(again.width, 1000);
    EXPECT_TRUE(close_to(again.at(150, 150), { 255, 0, 0 })) << text(again.at(150, 150));
    EXPECT_TRUE(close_to(again.at(800, 275), { 0, 0, 255 })) << text(again.at(800, 275));
}

TEST_F(Capture, NoMonitorGivesTheOnePixelBlackShot)
{
    auto screens = platform::windows::gdi_screens([] { return Result<std::vector<MonitorPlace>>(std::vector<MonitorPlace> {}); });
    Decoded shot = shoot(*screens);
    ASSERT_EQ(shot.width, 1);
    ASSERT_EQ(shot.height, 1);
    EXPECT_TRUE(close_to(shot.at(0, 0), { 0, 0, 0 }));
}

TEST_F(Capture, AFailingMonitorListFailsTheShot)
{
    TempDir unused;
    auto screens = platform::windows::gdi_screens([] { return Result<std::vector<MonitorPlace>>(Error("no monitors today")); });
    engine::CaptureServices services {
        [this] { return platform::SettingsStore::load_from(m_temp / "config.json"); },
        *screens,
        platform::real_clock(),
    };
    auto outcome = engine::capture_screens(services);
    ASSERT_TRUE(outcome.is_error());
    EXPECT_EQ(outcome.error().message(), "no monitors today");
}

}
