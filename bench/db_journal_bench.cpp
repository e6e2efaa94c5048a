// What one journal command costs from open to close: a day's events, a save, and a year's
// range at twenty events a day. Every call opens, prepares, reads and closes, as the
// commands do.

#include "db/journal.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int EVENTS_PER_DAY = 20;
constexpr int DAYS = 365;

std::filesystem::path g_dir;
std::string g_day_path;  // one day of events
std::string g_year_path; // a year of events

bool fill(const std::string& path, int days)
{
    if (db::init_db(path).is_error() || db::add_tag(path, "main", std::nullopt, "#007AFF").is_error()
        || db::add_tag(path, "sub", 1, "#34C759").is_error())
        return false;
    // Filled in one transaction by a tool of its own, so setting up a year takes no minutes.
    sqlite3* handle = nullptr;
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_open(path.c_str(), &handle) == SQLITE_OK
        && sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(handle, "INSERT INTO events (date, start_minute, end_minute, main_tag_id, sub_tag_id, content) VALUES (date('2024-01-01', ?1 || ' days'), ?2, ?3, 1, 2, ?4)", -1, &insert, nullptr) == SQLITE_OK;
    for (int day = 0; ok && day < days; ++day) {
        for (int slot = 0; ok && slot < EVENTS_PER_DAY; ++slot) {
            // Stored out of order so the range query has sorting to do.
            const int start = ((slot * 7) % EVENTS_PER_DAY) * 60;
            sqlite3_bind_int(insert, 1, day);
            sqlite3_bind_int(insert, 2, start);
            sqlite3_bind_int(insert, 3, start + 45);
            sqlite3_bind_text(insert, 4, "写周报 and review the pull requests", -1, SQLITE_STATIC);
            ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        }
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    return ok;
}

void expect_count(benchmark::State& state, std::size_t count, std::size_t wanted)
{
    if (count != wanted)
        state.SkipWithError("unexpected number of events");
}

void BM_GetEventsOfADay(benchmark::State& state, const std::string* path)
{
    for (auto _ : state) {
        auto events = db::get_events(*path, "2024-01-15");
        if (events.is_error()) {
            state.SkipWithError(events.error().message().c_str());
            break;
        }
        expect_count(state, events.value().size(), EVENTS_PER_DAY);
        benchmark::DoNotOptimize(events);
    }
}

void BM_SaveEvent(benchmark::State& state)
{
    db::Event event { 1, "2024-01-01", 0, 45, 1, 2, "" };
    for (auto _ : state) {
        event.content = std::to_string(state.iterations());
        if (auto saved = db::save_event(g_day_path, event); saved.is_error()) {
            state.SkipWithError(saved.error().message().c_str());
            break;
        }
    }
}

void BM_GetEventsRangeOfAYear(benchmark::State& state)
{
    for (auto _ : state) {
        auto events = db::get_events_range(g_year_path, "2024-01-01", "2024-12-31");
        if (events.is_error()) {
            state.SkipWithError(events.error().message().c_str());
            break;
        }
        expect_count(state, events.value().size(), std::size_t(EVENTS_PER_DAY) * DAYS);
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = double(EVENTS_PER_DAY) * DAYS;
}

}

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quenlory-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    g_dir = pattern;
    g_day_path = (g_dir / "day.db").string();
    g_year_path = (g_dir / "year.db").string();
    // The day file holds the day before and after too, as a real journal would.
    if (!fill(g_day_path, 30) || !fill(g_year_path, DAYS)) {
        std::fprintf(stderr, "could not set up the journal files in %s\n", g_dir.c_str());
        return 1;
    }

    benchmark::RegisterBenchmark("get_events/day, month in file", BM_GetEventsOfADay, &g_day_path)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("get_events/day, year in file", BM_GetEventsOfADay, &g_year_path)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("save_event/update", BM_SaveEvent)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("get_events_range/year, 20 a day", BM_GetEventsRangeOfAYear)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
    return 0;
}
