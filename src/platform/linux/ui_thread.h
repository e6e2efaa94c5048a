#pragma once

#include <functional>

namespace platform::linux_ui {

// The one place where work is handed to the user-interface thread (the default main
// context). Runs at once when called on that thread.
void post(std::function<void()> function);

}
