#include "platform/time_zone.h"

namespace platform {

std::tm local_calendar(std::time_t seconds)
{
    std::tm parts {};
    localtime_r(&seconds, &parts);
    return parts;
}

}
