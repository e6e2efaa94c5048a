// get_timeline over a logical day of 2,880 shots (one every 30 s), from both day folders, and the
// text of the bridge's answer built both ways.

#include "engine/commands.h"
#include "engine/timeline.h"
#include "platform/file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

fs::path make_day(int step = 30)
{
    char pattern[] = "/tmp/quenlory-bench-XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "2024-03-10");
    fs::create_directories(root / "2024-03-11");
    for (int second = 0; second < 86'400; second += step) {
        char name[32];
        std::snprintf(name, sizeof name, "%02d-%02d-%02d.jpg", second / 3600, second / 60 % 60, second % 60);
        // 03:00 onwards of the day itself, the early hours of the next.
        std::ofstream(root / (second >= 3 * 3600 ? "2024-03-10" : "2024-03-11") / name) << "x";
    }
    return root;
}

void GetTimeline(benchmark::State& state)
{
    static fs::path root = make_day();
    std::size_t count = 0;
    for (auto _ : state) {
        auto items = engine::get_timeline("2024-03-10", root.string());
        count = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["shots"] = double(count);
    if (count != 2880)
        state.SkipWithError("the day did not list 2,880 shots");
}

// The bridge's answer: the list as JSON objects dumped to text (as it was built before), and
// the text written directly (as the bridge answers now).
void AnswerFromJsonObjects(benchmark::State& state)
{
    static fs::path root = make_day();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::get_timeline("2024-03-10", root.string()).dump());
}

void AnswerWrittenDirectly(benchmark::State& state)
{
    static fs::path root = make_day();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::get_timeline_text("2024-03-10", root.string()));
}

// A capture's reload as the bridge answers it: one new shot after the day's others, then the
// answer; with the listing kept between calls, and listed afresh each time (the floor: the
// listing and answer that the day needed before). The day's size is the argument: a shot
// every 120, 30 or 5 s.
void reload(benchmark::State& state, bool kept)
{
    int shots = int(state.range(0));
    fs::path root = make_day(86'400 / shots);
    engine::TimelineCache cache;
    auto answer = [&] {
        if (kept)
            return cache.text("2024-03-10", root.string());
        engine::TimelineCache fresh;
        return fresh.text("2024-03-10", root.string());
    };
    answer();
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        char name[32];
        std::snprintf(name, sizeof name, "02-59-59_%06d.jpg", added++);
        (void)platform::write_file_atomically(root / "2024-03-11" / name, std::string_view("x"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(answer());
    }
    fs::remove_all(root);
}

void ReloadKept(benchmark::State& state) { reload(state, true); }
void ReloadListedAfresh(benchmark::State& state) { reload(state, false); }

BENCHMARK(GetTimeline)->Unit(benchmark::kMillisecond);
BENCHMARK(ReloadKept)->Arg(720)->Arg(2880)->Arg(17280)->Unit(benchmark::kMillisecond);
BENCHMARK(ReloadListedAfresh)->Arg(720)->Arg(2880)->Arg(17280)->Unit(benchmark::kMillisecond);
BENCHMARK(AnswerFromJsonObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(AnswerWrittenDirectly)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
