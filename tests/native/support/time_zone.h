#pragma once

// The process's local time zone for one test: TZ set and read anew, the previous value
// restored afterwards. Local time is process-wide, so only single-threaded tests use it.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* previous = std::getenv("TZ"))
            m_previous = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_previous)
            setenv("TZ", m_previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_previous;
};

// The zone's offset from UTC in seconds at the given Unix time, to check that the zone's data
// is installed (glibc falls back to UTC silently for an unknown name).
inline long utc_offset_at(std::time_t time)
{
    std::tm parts {};
    localtime_r(&time, &parts);
    return parts.tm_gmtoff;
}
