#include "core/result.h"

#include <cstdio>
#include <cstdlib>

void fatal(std::string_view text)
{
    // One write, so the line is not torn by another thread's output.
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::abort();
}
