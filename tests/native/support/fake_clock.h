#pragma once

// A clock the test drives: sleeping jumps the time forward at once, and advance() lets a
// stand-in pretend that work took time. Steady and wall time move together.

#include "platform/clock.h"

#include <ctime>
#include <mutex>
#include <vector>

class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(WallTime wall_start) : m_wall_start(wall_start) { }

    SteadyTime steady_now() override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    WallTime wall_now() override
    {
        std::lock_guard lock(m_mutex);
        return m_wall_start + std::chrono::duration_cast<WallTime::duration>(m_now - SteadyTime {});
    }
    void sleep_until(SteadyTime time) override
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(time);
        if (time > m_now)
            m_now = time;
    }

    // Starts over at the given wall time, with no sleeps recorded.
    void reset(WallTime wall_start)
    {
        std::lock_guard lock(m_mutex);
        m_wall_start = wall_start;
        m_now = {};
        m_sleeps.clear();
    }

    // The wall clock set forward or back (the user changed it); steady time goes on.
    void set_wall_back(std::chrono::nanoseconds duration)
    {
        std::lock_guard lock(m_mutex);
        m_wall_start -= std::chrono::duration_cast<WallTime::duration>(duration);
    }

    void advance(std::chrono::nanoseconds duration)
    {
        std::lock_guard lock(m_mutex);
        m_now += duration;
    }
    // Time since the clock started.
    std::chrono::milliseconds elapsed()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(steady_now() - SteadyTime {});
    }
    std::vector<SteadyTime> sleeps()
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    std::mutex m_mutex;
    WallTime m_wall_start;
    SteadyTime m_now {};
    std::vector<SteadyTime> m_sleeps;
};

// 2024-03-10 12:00:00 UTC plus the offset.
inline platform::Clock::WallTime wall_time_utc(int year, unsigned month, unsigned day, int hour, int minute,
    int second, std::chrono::milliseconds offset = {})
{
    using namespace std::chrono;
    sys_days date = year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day));
    return time_point_cast<system_clock::duration>(date + hours(hour) + minutes(minute) + seconds(second) + offset);
}

// The given wall-clock reading in the process's local time zone, plus the offset. A reading
// the zone skips or repeats (a clock change) is not for this helper.
inline platform::Clock::WallTime wall_time_local(int year, unsigned month, unsigned day, int hour, int minute,
    int second, std::chrono::milliseconds offset = {})
{
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = int(month) - 1;
    parts.tm_mday = int(day);
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    auto time = std::chrono::system_clock::from_time_t(std::mktime(&parts));
    return std::chrono::time_point_cast<platform::Clock::WallTime::duration>(time + offset);
}
