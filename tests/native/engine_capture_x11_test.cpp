// One whole capture over the real X11 screens of an Xvfb server with two monitors.

#include "engine/capture.h"

#include "support/jpeg_file.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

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

    TempDir temp;
    auto store = std::make_shared<platform::SettingsStore>(temp / "config.json");
    store->set("savePath", (temp / "shots").string());
    auto screens = platform::desktop_screens();
    engine::CaptureFacilities facilities { [&]() -> Result<std::shared_ptr<platform::SettingsStore>> { return store; },
        *screens, platform::real_clock() };

    auto outcome = engine::capture_screens(facilities);
    ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
    ASSERT_EQ(outcome.value(), engine::CaptureOutcome::Stored);

    std::vector<fs::path> shots;
    for (const auto& entry : fs::recursive_directory_iterator(temp / "shots"))
        if (entry.is_regular_file())
            shots.push_back(entry.path());
    ASSERT_EQ(shots.size(), 1u);

    auto header = read_jpeg_header(read_text_file(shots[0]));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 2100);
    EXPECT_EQ(header->height, 1100);
    ASSERT_EQ(header->components.size(), 3u);
    for (const auto& component : header->components)
        EXPECT_EQ(std::pair(component.horizontal, component.vertical), std::pair(1, 1));
    // Quality 75: the Annex K tables halved, rounded ((16 * 50 + 50) / 100 = 8, 17 -> 9).
    EXPECT_EQ(header->tables.at(header->components[0].table)[0], 8);
    EXPECT_EQ(header->tables.at(header->components[1].table)[0], 9);
    EXPECT_EQ(header->tables.at(header->components[1].table)[63], 50);

    auto image = decode_jpeg(shots[0]);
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

    TempDir temp;
    auto store = std::make_shared<platform::SettingsStore>(temp / "config.json");
    store->set("savePath", (temp / "shots").string());
    auto screens = platform::desktop_screens();
    engine::CaptureFacilities facilities { [&]() -> Result<std::shared_ptr<platform::SettingsStore>> { return store; },
        *screens, platform::real_clock() };
    auto outcome = engine::capture_screens(facilities);
    ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
    ASSERT_EQ(outcome.value(), engine::CaptureOutcome::Stored);

    std::vector<fs::path> shots;
    for (const auto& entry : fs::recursive_directory_iterator(temp / "shots"))
        if (entry.is_regular_file())
            shots.push_back(entry.path());
    ASSERT_EQ(shots.size(), 1u);
    auto image = decode_jpeg(shots[0]);
    ASSERT_TRUE(image);
    EXPECT_EQ(std::pair(image->width, image->height), std::pair(1, 1));
    EXPECT_TRUE(near_colour(image->at(0, 0), { 0, 0, 0 }));
}

}
