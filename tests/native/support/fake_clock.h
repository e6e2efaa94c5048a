#pragma once

// A clock the test drives: sleeping jumps the time forward at once, and advance() lets a
// stand-in pretend that work took time. Steady and wall time move together.

#include "platform/clock.h"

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
