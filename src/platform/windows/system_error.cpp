#include "core/result.h"

#include <cstring>

// The one definition of Error::from_errno: the C runtime's message for an errno value (the
// portable code's errno values come from the C and C++ runtimes).
Error Error::from_errno(int code)
{
    char buffer[256];
    if (strerror_s(buffer, sizeof buffer, code) != 0)
        buffer[0] = '\0';
    return Error(std::string(buffer) + " (os error " + std::to_string(code) + ")");
}
