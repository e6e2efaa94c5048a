#include "lib.h"
#include "platform/process.h"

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
    // The capture and retention tasks are detached and run until the process ends.
    platform::end_process(process_entry(argc, argv));
}
