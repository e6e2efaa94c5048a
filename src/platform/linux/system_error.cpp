#include "core/result.h"

#include <cstring>

// The one definition of Error::from_errno: the system's message is the platform's to give.
Error Error::from_errno(int code)
{
    // strerror_r (GNU form) gives the system's message in the user's language.
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return Error(std::string(text) + " (os error " + std::to_string(code) + ")");
}
