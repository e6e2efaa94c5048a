// Unix seconds and local readings of wall-clock times, in zones other than UTC.

#include "platform/clock.h"

#include "support/fake_clock.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using platform::Clock;

TEST(UnixSeconds, RoundDownAndStartAt1970)
{
    const Clock::WallTime epoch {};
    EXPECT_EQ(platform::unix_seconds(epoch), std::optional<std::uint64_t>(0));
    EXPECT_EQ(platform::unix_seconds(epoch + nanoseconds(999'999'999)), std::optional<std::uint64_t>(0));
    EXPECT_EQ(platform::unix_seconds(epoch + seconds(1)), std::optional<std::uint64_t>(1));
    EXPECT_EQ(platform::unix_seconds(epoch - nanoseconds(1)), std::nullopt);
    EXPECT_EQ(platform::unix_seconds(wall_time_utc(2024, 3, 10, 12, 0, 0, milliseconds(250))),
        std::optional<std::uint64_t>(1'710'072'000));
}

TEST(LocalReadings, DateAndTimeOnBothSidesOfTheZonesTurns)
{
    struct Case {
        const char* zone;
        Clock::WallTime time;
        const char* reading; // "%Y-%m-%d %H:%M:%S"
    };
    const Case cases[] = {
        // A half-hour zone: the local day turns at 18:30 UTC.
        { "Asia/Kolkata", wall_time_utc(2024, 3, 10, 18, 29, 59, milliseconds(999)), "2024-03-10 23:59:59" },
        { "Asia/Kolkata", wall_time_utc(2024, 3, 10, 18, 30, 0), "2024-03-11 00:00:00" },
        // Clocks go forward at 01:00 UTC: 02:00 to 03:00 local is skipped.
        { "Europe/Berlin", wall_time_utc(2024, 3, 31, 0, 59, 59), "2024-03-31 01:59:59" },
        { "Europe/Berlin", wall_time_utc(2024, 3, 31, 1, 0, 0), "2024-03-31 03:00:00" },
        // Clocks go back at 06:00 UTC: 01:00 to 02:00 local comes twice.
        { "America/New_York", wall_time_utc(2024, 11, 3, 5, 59, 59), "2024-11-03 01:59:59" },
        { "America/New_York", wall_time_utc(2024, 11, 3, 6, 0, 0), "2024-11-03 01:00:00" },
        // West of UTC the local day turns after UTC's.
        { "America/New_York", wall_time_utc(2024, 3, 11, 3, 59, 59), "2024-03-10 23:59:59" },
        { "America/New_York", wall_time_utc(2024, 3, 11, 4, 0, 0), "2024-03-11 00:00:00" },
    };
    for (const Case& test : cases) {
        ScopedTimeZone zone(test.zone);
        SCOPED_TRACE(testing::Message() << test.zone << " " << test.reading);
        ASSERT_NE(utc_offset_at(system_clock::to_time_t(test.time)), 0) << "no zone data for " << test.zone;
        EXPECT_EQ(platform::format_local(test.time, "%Y-%m-%d %H:%M:%S"), test.reading);
        auto date = platform::local_date(test.time);
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
        EXPECT_EQ(std::string(text), std::string(test.reading).substr(0, 10));
    }
}

}
