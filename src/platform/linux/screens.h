#pragma once

// The capture backends behind desktop_screens(), one per kind of desktop session.

#include "platform/screen.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace platform {

// X11 through XRandR 1.5 and (shared-memory) XGetImage, on $DISPLAY.
std::unique_ptr<ScreenSource> x11_screens();

// wlroots compositors: zwlr_screencopy_manager_v1 with outputs placed by zxdg_output_manager_v1.
// Fails to come into being when $WAYLAND_DISPLAY cannot be reached or the compositor offers
// no screencopy; the text says which.
Result<std::unique_ptr<ScreenSource>> wlr_screens();

// The number of wl_output globals the compositor of $WAYLAND_DISPLAY announces; nothing when it
// cannot be reached.
std::optional<std::size_t> wayland_output_count();

// Any other Wayland desktop: the ScreenCast portal with one PipeWire stream per monitor.
std::unique_ptr<ScreenSource> portal_screens();

// A Wayland session: $WAYLAND_DISPLAY is set, or $XDG_SESSION_TYPE is "wayland".
bool is_wayland_session();

}
