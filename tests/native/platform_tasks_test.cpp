#include "platform/tasks.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::chrono::milliseconds since_start(FakeClock& clock) { return clock.elapsed(); }

TEST(PeriodicTimer, FirstTickAtOnceThenOnePerPeriodFromTheDueTimes)
{
    FakeClock clock(wall_time_utc(2024, 3, 10, 12, 0, 0));
    platform::PeriodicTimer timer(500ms, clock);
    std::vector<std::chrono::milliseconds> ticks;
    for (int i = 0; i < 4; ++i) {
        timer.tick();
        ticks.push_back(since_start(clock));
        // Work inside a tick does not push the next tick back.
        clock.advance(120ms);
    }
    EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds> { 0ms, 500ms, 1000ms, 1500ms }));
}

TEST(PeriodicTimer, LateTicksComeInABurstUntilCaughtUp)
{
    FakeClock clock(wall_time_utc(2024, 3, 10, 12, 0, 0));
    platform::PeriodicTimer timer(500ms, clock);
    timer.tick();
    clock.advance(1700ms);
    std::vector<std::chrono::milliseconds> ticks;
    for (int i = 0; i < 5; ++i) {
        timer.tick();
        ticks.push_back(since_start(clock));
    }
    // Due at 500, 1000 and 1500: delivered at once; 2000 and 2500 are waited for.
    EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds> { 1700ms, 1700ms, 1700ms, 2000ms, 2500ms }));
    EXPECT_EQ(clock.sleeps().size(), 2u);
}

TEST(PeriodicTimer, RealClockFirstTickDoesNotWait)
{
    platform::PeriodicTimer timer(std::chrono::hours(24));
    auto before = std::chrono::steady_clock::now();
    timer.tick();
    // A day-long period: a wait of any length would show as hours, not a fraction of one.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::hours(1));
}

TEST(SpawnDetached, RunsTheTaskOnAnotherThreadWithoutAnyoneJoiningIt)
{
    std::promise<std::thread::id> ran;
    auto future = ran.get_future();
    auto spawned = platform::spawn_detached([&ran] { ran.set_value(std::this_thread::get_id()); });
    ASSERT_FALSE(spawned.is_error());
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

}
