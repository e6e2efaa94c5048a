#pragma once

// The system's local time zone, which each system reads through calls of its own.

#include <ctime>

namespace platform {

// The calendar fields (tm_year, tm_mon, tm_mday, tm_hour...) of the moment in the local time zone.
std::tm local_calendar(std::time_t seconds);

}
