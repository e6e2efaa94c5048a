#include "platform/time_zone.h"

#include <windows.h>

namespace platform {

namespace {

constexpr long long UNIX_EPOCH_IN_FILETIME_SECONDS = 11644473600LL;

int day_of_year(const SYSTEMTIME& time)
{
    static constexpr int before_month[] = { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 };
    int year = time.wYear;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return before_month[time.wMonth - 1] + time.wDay - 1 + (leap && time.wMonth > 2 ? 1 : 0);
}

}

// The system's zone with its rules for the moment's year (the zone's rules of that year, then
// SystemTimeToTzSpecificLocalTime), not the C runtime's, which knows only the TZ variable.
std::tm local_calendar(std::time_t seconds)
{
    ULARGE_INTEGER ticks;
    ticks.QuadPart = (static_cast<unsigned long long>(seconds + UNIX_EPOCH_IN_FILETIME_SECONDS)) * 10000000ULL;
    FILETIME utc_file { ticks.LowPart, ticks.HighPart };
    SYSTEMTIME utc {};
    SYSTEMTIME local {};
    TIME_ZONE_INFORMATION zone {};
    bool converted = FileTimeToSystemTime(&utc_file, &utc)
        && (GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) || GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID)
        && SystemTimeToTzSpecificLocalTime(&zone, &utc, &local);
    if (!converted)
        local = utc;
    // Daylight time when the moment's offset is not the zone's standard one.
    FILETIME local_file {};
    SystemTimeToFileTime(&local, &local_file);
    ULARGE_INTEGER local_ticks { { local_file.dwLowDateTime, local_file.dwHighDateTime } };
    long long offset_minutes = (static_cast<long long>(local_ticks.QuadPart) - static_cast<long long>(ticks.QuadPart)) / 600000000LL;
    bool daylight = converted && zone.DaylightDate.wMonth != 0 && offset_minutes != -static_cast<long long>(zone.Bias + zone.StandardBias);

    std::tm parts {};
    parts.tm_year = local.wYear - 1900;
    parts.tm_mon = local.wMonth - 1;
    parts.tm_mday = local.wDay;
    parts.tm_hour = local.wHour;
    parts.tm_min = local.wMinute;
    parts.tm_sec = local.wSecond;
    parts.tm_wday = local.wDayOfWeek;
    parts.tm_yday = day_of_year(local);
    parts.tm_isdst = daylight ? 1 : 0;
    return parts;
}

}
