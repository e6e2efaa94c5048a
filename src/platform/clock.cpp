#include "platform/clock.h"

#include "platform/time_zone.h"

#include <ctime>
#include <thread>

namespace platform {

namespace {

class RealClock final : public Clock {
public:
    SteadyTime steady_now() override { return std::chrono::steady_clock::now(); }
    WallTime wall_now() override { return std::chrono::system_clock::now(); }
    void sleep_until(SteadyTime time) override { std::this_thread::sleep_until(time); }
};

std::tm local_tm(Clock::WallTime time)
{
    return local_calendar(std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time)));
}

}

Clock& real_clock()
{
    static RealClock clock;
    return clock;
}

std::optional<std::uint64_t> unix_seconds(Clock::WallTime time)
{
    auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    if (seconds < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(seconds);
}

std::string format_local(Clock::WallTime time, const char* format)
{
    std::tm parts = local_tm(time);
    char buffer[128];
    std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, length);
}

std::chrono::year_month_day local_date(Clock::WallTime time)
{
    std::tm parts = local_tm(time);
    return std::chrono::year_month_day {
        std::chrono::year(parts.tm_year + 1900),
        std::chrono::month(static_cast<unsigned>(parts.tm_mon + 1)),
        std::chrono::day(static_cast<unsigned>(parts.tm_mday)),
    };
}

}
