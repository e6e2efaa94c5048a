#include "engine/commands.h"

#include "support/recording_app.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

using nlohmann::json;

namespace fs = std::filesystem;

namespace {

class PauseTest : public testing::Test {
protected:
    std::shared_ptr<RecordingApp> core { std::make_shared<RecordingApp>() };
    platform::AppHandle app { core };
    AppState state;
};

TEST_F(PauseTest, ToggleFlipsAsksTheTrayToShowItAndAnnounces)
{
    std::vector<bool> shown;
    state.show_pause_state = [&](bool paused) { shown.push_back(paused); };

    EXPECT_TRUE(engine::toggle_pause(app, state));
    EXPECT_TRUE(engine::get_pause_state(state));
    EXPECT_FALSE(engine::toggle_pause(app, state));
    EXPECT_FALSE(engine::get_pause_state(state));

    EXPECT_EQ(shown, (std::vector<bool> { true, false }));
    EXPECT_EQ(core->emitted(),
        (std::vector<RecordingApp::Emitted> { { "pause-state-changed", json(true) }, { "pause-state-changed", json(false) } }));
}

TEST_F(PauseTest, ToggleWorksBeforeTheTrayExists)
{
    EXPECT_TRUE(engine::toggle_pause(app, state));
    EXPECT_FALSE(engine::toggle_pause(app, state));
    EXPECT_EQ(core->emitted().size(), 2u);
}

TEST(UpdateInterval, StoresTheValueUnchangedAndLeavesPauseAlone)
{
    AppState state;
    for (std::uint64_t seconds : { std::uint64_t(0), std::uint64_t(1), std::uint64_t(600), UINT64_MAX }) {
        engine::update_interval(state, seconds);
        EXPECT_EQ(state.interval_secs.load(), seconds);
    }
    EXPECT_FALSE(state.is_paused->load());
}

TEST(GetImageBase64, EncodesTheWholeFileWithStandardPadding)
{
    TempDir temp;
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foobar", "Zm9vYmFy" },
        { std::string("\xff\xfe\x00\x3e\x3f", 5), "//4APj8=" },
    };
    for (const Case& test : cases) {
        write_text_file(temp / "shot.jpg", test.bytes);
        auto encoded = engine::get_image_base64((temp / "shot.jpg").string());
        ASSERT_FALSE(encoded.is_error()) << encoded.error().message();
        EXPECT_EQ(encoded.value(), test.expected);
    }

    // Larger than one read: every byte arrives.
    std::string big(200'002, 'a');
    write_text_file(temp / "big.jpg", big);
    auto encoded = engine::get_image_base64((temp / "big.jpg").string());
    ASSERT_FALSE(encoded.is_error());
    ASSERT_EQ(encoded.value().size(), 266'672u);
    EXPECT_EQ(encoded.value().substr(0, 8), "YWFhYWFh");
    EXPECT_EQ(encoded.value().substr(encoded.value().size() - 4), "YQ==");
}

TEST(GetImageBase64, ReadFailuresCarryTheSystemsText)
{
    TempDir temp;
    struct Case {
        std::string path;
        std::string expected;
    };
    // A sparse file one byte over the limit takes no room on the disk.
    std::string huge = temp.file("huge.jpg");
    write_text_file(huge, "");
    fs::resize_file(huge, engine::MAX_IMAGE_BYTES + 1);
    std::string fifo = temp.file("pipe.jpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Case cases[] = {
        { (temp / "missing.jpg").string(), "No such file or directory (os error 2)" },
        { temp.path().string(), "Is a directory (os error 21)" },
        // Neither waits for a writer nor reads without end.
        { fifo, "Not a regular file: " + fifo },
        { "/dev/zero", "Not a regular file: /dev/zero" },
        { huge, "File too large: " + huge + " is larger than 256 MiB" },
    };
    for (const Case& test : cases) {
        auto encoded = engine::get_image_base64(test.path);
        ASSERT_TRUE(encoded.is_error()) << test.path;
        EXPECT_EQ(encoded.error().message(), test.expected);
    }
}

}
