#include "engine/engine.h"

#include "engine/capture.h"
#include "engine/retention.h"
#include "platform/tasks.h"

#include <string>

namespace engine {

namespace {

void spawn_or_die(const char* name, std::function<void()> task)
{
    auto spawned = platform::spawn_detached(std::move(task));
    if (spawned.is_error()) {
        // Without its tasks the program would run on without recording anything.
        fatal(std::string("Cannot start the ") + name + " task: " + spawned.error().message());
    }
}

}

void start_engine(platform::AppHandle app)
{
    spawn_or_die("retention", [app] { retention_loop(app); });
    spawn_or_die("capture", [app] { capture_loop(app); });
}

}
