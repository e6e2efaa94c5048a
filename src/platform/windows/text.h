#pragma once

// Text at the boundary of the Windows API: its W functions take UTF-16, the program keeps
// UTF-8; and the system's message for a Windows error code.

#include "core/result.h"

#include <string>
#include <string_view>

namespace platform::windows {

// Invalid UTF-8 becomes U+FFFD.
std::wstring wide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

// "Access is denied. (os error 5)": the system's message for a GetLastError() code, in the
// user's language, and the code.
Error system_error(unsigned long code);
// The same for the calling thread's last error.
Error last_error();

}
