#pragma once

// Clocks and local dates. Timers and the capture task read time only through Clock, so a
// test can stand in a clock it controls.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class Clock {
public:
    using SteadyTime = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    // Monotonic time, for timers.
    virtual SteadyTime steady_now() = 0;
    // The system's wall-clock time.
    virtual WallTime wall_now() = 0;
    // Blocks the calling thread until steady_now() reaches the given time.
    virtual void sleep_until(SteadyTime time) = 0;
};

// The process's real clock; safe to use from any thread.
Clock& real_clock();

// Seconds since 1970-01-01 00:00:00 UTC, rounded down; nothing for a time before 1970.
std::optional<std::uint64_t> unix_seconds(Clock::WallTime time);

// strftime() of the time in the local time zone ("%H:%M:%S", "%Y-%m-%d").
std::string format_local(Clock::WallTime time, const char* format);

// The local calendar date of the time.
std::chrono::year_month_day local_date(Clock::WallTime time);

}
