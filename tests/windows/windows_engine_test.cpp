// The engine under Wine: with a settings file in the real per-user data folder, its capture
// task stores shots of the Wine desktop in day folders under savePath.

#include "engine/app_state.h"
#include "engine/engine.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/windows/text.h"
#include "shell/settings_store.h"

#include "support/recording_app.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

#include <windows.h>

namespace fs = std::filesystem;
using platform::windows::narrow;

namespace {

std::string json_text_of(const fs::path& path)
{
    return platform::Json(narrow(path.native())).dump();
}

std::vector<fs::path> shots_in(const fs::path& folder)
{
    std::vector<fs::path> shots;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == L".jpg")
            shots.push_back(it->path());
    }
    return shots;
}

TEST(WindowsEngine, RecordsShotsIntoTheFolderOfTheSettingsFile)
{
    TempDir temp;
    // A folder name of the program's own language: the settings hold it as UTF-8.
    fs::path save_path = temp.path() / L"岚栖 截图";
    fs::create_directories(platform::app_data_dir());
    ASSERT_FALSE(platform::write_file_atomically(platform::app_data_dir() / L"config.json",
        "{\n  \"savePath\": " + json_text_of(save_path) + "\n}").is_error());

    auto core = std::make_shared<RecordingApp>();
    platform::AppHandle app(core);
    auto state = std::make_shared<AppState>();
    state->interval_secs = 1;
    app.manage(state);
    engine::start_engine(app);

    // Two shots: the task goes on after its first.
    std::vector<fs::path> shots;
    while ((shots = shots_in(save_path)).size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state->is_paused->store(true);

    std::string today = platform::format_local(platform::real_clock().wall_now(), "%Y-%m-%d");
    for (const auto& shot : shots) {
        // savePath\<day>\<time>.jpg, the day of today or (at midnight) yesterday.
        EXPECT_EQ(shot.parent_path().parent_path(), save_path);
        EXPECT_EQ(shot.filename().native().size(), std::wstring(L"HH-MM-SS.jpg").size());
        auto bytes = platform::read_regular_file(narrow(shot.native()), 64 << 20);
        ASSERT_FALSE(bytes.is_error());
        ASSERT_GT(bytes.value().size(), 4u);
        EXPECT_EQ(bytes.value()[0], 0xFF);
        EXPECT_EQ(bytes.value()[1], 0xD8);
    }
    EXPECT_EQ(narrow(shots.back().parent_path().filename().native()) <= today, true);
    EXPECT_FALSE(core->emitted().empty());
}

}

// The engine's tasks are detached and run until the process ends, as in the program.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(platform::app_data_dir(), ignored);
    platform::end_process(status);
}
