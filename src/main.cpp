#include "lib.h"

#include <cstdio>
#include <cstdlib>

namespace {

void app_main(int& exit_code)
{
    exit_code = run_app();
}

// The arguments are not read.
int process_entry(int, char**)
{
    int exit_code = 0;
    app_main(exit_code);
    return exit_code;
}

}

int main(int argc, char** argv)
{
    int exit_code = process_entry(argc, argv);
    // The capture and retention tasks are detached and still running: a normal exit would
    // destroy static objects under them. Flush what was written and end without destructors.
    std::fflush(nullptr);
    std::quick_exit(exit_code);
}
