#pragma once

#include <functional>

namespace platform::linux_ui {

enum class Priority {
    Default,
    // Before anything else that waits in the loop (the first turn's window and setup step).
    First,
};

// The one place where work is handed to the user-interface thread (the default main
// context). Always waits for the loop's next turn, from that thread as from any other. A
// closure that the loop never reaches again (the program is ending) is dropped unrun.
void post(std::function<void()> function, Priority priority = Priority::Default);

// Runs the work at once when called on the user-interface thread while it owns the loop's
// context, so that it keeps its order with what the caller does next there (an event before
// the answer of the call that emitted it); from any other thread it is posted.
void run_or_post(std::function<void()> function);

}
