#pragma once

// The end of the process once the application's event loop has returned.

namespace platform {

// Flushes every output stream and ends the process with the exit code, without running the
// destructors of static objects: the detached background tasks are still running and would
// otherwise meet those objects half destroyed.
[[noreturn]] void end_process(int exit_code);

}
