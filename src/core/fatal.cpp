#include "core/result.h"

#include <cstdio>
#include <cstdlib>

void fatal(std::string_view text, FatalEnd end)
{
    // One write, so the line is not torn by another thread's output.
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (end == FatalEnd::Exit)
        std::_Exit(1);
    std::abort();
}

void fatal(const Error& error, FatalEnd end)
{
    fatal("quenlory: fatal error: " + error.message(), end);
}
