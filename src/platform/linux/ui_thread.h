#pragma once

#include <functional>

namespace platform::linux_ui {

enum class Priority {
    Default,
    // Before anything else that waits in the loop (the first turn's window and setup step).
    First,
};

// The one place where work is handed to the user-interface thread (the default main
// context). Runs at once when called on that thread while its loop runs; from any other
// thread, or while no loop runs, it waits for the loop's next turn. A closure that the loop
// never reaches again (the program is ending) is dropped unrun.
void post(std::function<void()> function, Priority priority = Priority::Default);

}
