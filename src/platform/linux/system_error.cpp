#include "core/result.h"

#include <cstring>

// The one definition of Error::from_errno: the system's message is the platform's to give.
Error Error::from_errno(int code)
{
    // strerror_r (GNU form) gives the system's message in the user's language.
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return Error(std::string(text) + " (os error " + std::to_string(code) + ")", std::error_code(code, std::generic_category()));
}

Error Error::from_error_code(std::error_code code)
{
    // Here the system's codes are errno values.
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return Error(from_errno(code.value()).message(), code);
    return Error(code.message(), code);
}
