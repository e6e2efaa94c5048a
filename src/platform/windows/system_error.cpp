#include "core/result.h"
#include "platform/windows/text.h"

#include <cstring>

// The one definition of Error::from_errno: the C runtime's message for an errno value (the
// portable code's errno values come from the C and C++ runtimes).
Error Error::from_errno(int code)
{
    char buffer[256];
    if (strerror_s(buffer, sizeof buffer, code) != 0)
        buffer[0] = '\0';
    return Error(std::string(buffer) + " (os error " + std::to_string(code) + ")", std::error_code(code, std::generic_category()));
}

// The C runtime's codes are errno values, the system's are GetLastError() codes.
Error Error::from_error_code(std::error_code code)
{
    if (code.category() == std::generic_category())
        return Error(from_errno(code.value()).message(), code);
    if (code.category() == std::system_category())
        return Error(platform::windows::system_error(static_cast<unsigned long>(code.value())).message(), code);
    return Error(code.message(), code);
}
