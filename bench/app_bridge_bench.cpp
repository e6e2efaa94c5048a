// The native share of a command's round trip: dispatch_command from the invocation to
// its answer text, without the web view's transport (bench/bridge_roundtrip.py measures
// the whole trip from the page).

#include "bridge.h"

#include "engine/app_state.h"
#include "platform/web_assets.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using platform::Json;

// The invocation's library also holds the GTK application, which serves the page; no
// page is served here.
const std::vector<platform::WebAsset>& platform::web_assets()
{
    static const std::vector<platform::WebAsset> none;
    return none;
}

namespace {

// Commands only emit events and look up state here; no display is needed.
class QuietCore final : public platform::AppCore {
public:
    void emit(std::string_view, const Json&) override { }
    void run_on_ui(std::function<void()> function) override { function(); }
    void exit(int) override { }
    platform::AppWindow* window(std::string_view) override { return nullptr; }
};

struct Fixture {
    Fixture()
    {
        folder = fs::temp_directory_path() / ("quenlory-bridge-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        app.manage(std::make_shared<AppState>());
        run("update_db_path", { { "path", (folder / "journal.db").string() } });
        for (int index = 0; index < 12; ++index)
            run("add_tag", { { "name", "tag " + std::to_string(index) }, { "parentId", index ? Json(1) : Json(nullptr) }, { "color", "#3b82f6" } });
        shot = (folder / "shot.jpg").string();
        std::mt19937 random(7);
        std::string bytes(500 * 1024, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        std::ofstream(shot, std::ios::binary) << bytes;
    }
    ~Fixture() { fs::remove_all(folder); }

    std::size_t run(const std::string& name, Json args)
    {
        std::size_t answer_size = 0;
        platform::Invocation call(name, std::move(args), [&](bool, std::string text) { answer_size = text.size(); });
        dispatch_command(call, app);
        return answer_size;
    }

    fs::path folder;
    std::string shot;
    platform::AppHandle app { std::make_shared<QuietCore>() };
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_get_pause_state(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().run("get_pause_state", Json::object()));
}
BENCHMARK(BM_get_pause_state)->Unit(benchmark::kMicrosecond);

void BM_get_tags_12(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().run("get_tags", Json::object()));
}
BENCHMARK(BM_get_tags_12)->Unit(benchmark::kMicrosecond);

void BM_get_image_base64_500kb(benchmark::State& state)
{
    Json args = { { "path", fixture().shot } };
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().run("get_image_base64", args));
}
BENCHMARK(BM_get_image_base64_500kb)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
