#pragma once

#include "core/result.h"
#include "shell/app.h"

// Builds the application and runs its event loop on the calling thread; returns the exit
// code when the loop ends (only the tray's quit ends it).
int run_app();

// The setup step: creates and registers AppState, builds the tray, starts the engine.
Result<void> setup_app(const platform::AppHandle& app);

// A close request is refused: the window hides while a tray host shows the icon that brings
// it back, and is minimised while none does. Every other event is ignored.
void handle_window_event(const platform::AppHandle& app, platform::AppWindow& window, platform::WindowEvent& event);
