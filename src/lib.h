#pragma once

#include "core/result.h"
#include "platform/app.h"

// Builds the application and runs its event loop on the calling thread; returns the exit
// code when the loop ends (only the tray's quit ends it).
int run_app();

// The setup step: creates and registers AppState, builds the tray, starts the engine.
Result<void> setup_app(const platform::AppHandle& app);

// A close request hides the window and is refused; every other event is ignored.
void handle_window_event(platform::Window& window, platform::WindowEvent& event);
