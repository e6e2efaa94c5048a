#pragma once

#include "shell/app.h"

namespace engine {

// Starts the retention task, then the capture task, detached on worker threads, each with
// its own copy of the handle. Returns at once.
void start_engine(platform::AppHandle app);

}
