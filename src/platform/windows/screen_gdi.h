#pragma once

// Screen capture with GDI: the monitors EnumDisplayMonitors lists, in physical pixels, each
// copied from the screen with BitBlt, straight into a canvas of the whole shot.

#include "platform/screen.h"

#include <functional>

namespace platform::windows {

// A monitor's rectangle in desktop coordinates.
struct MonitorPlace {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

using MonitorLister = std::function<Result<std::vector<MonitorPlace>>()>;

// The system's monitors in its order (EnumDisplayMonitors), with the process made per-monitor
// DPI aware first so that the rectangles are in physical pixels.
Result<std::vector<MonitorPlace>> system_monitors();

// A source whose monitors are those the lister gives, each read from the screen at its place.
// The system's own list is system_monitors; a test hands in a layout of its own, which a
// system with a single display cannot show.
std::unique_ptr<ScreenSource> gdi_screens(MonitorLister list_monitors);

// The per-monitor DPI awareness the system accepts: version 2, else version 1, else the
// system-wide one. Once per process; the later calls do nothing.
void become_dpi_aware();

}
