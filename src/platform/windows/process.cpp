#include "platform/process.h"

#include <cstdio>

#include <windows.h>

namespace platform {

void end_process(int exit_code)
{
    std::fflush(nullptr);
    // Ends the other threads and the process without the C runtime's exit handlers, which
    // would run the destructors of static objects the detached tasks still use.
    ExitProcess(static_cast<UINT>(exit_code));
}

}
