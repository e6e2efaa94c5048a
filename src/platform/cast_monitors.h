#pragma once

// Which monitor each stream of a screen cast shows, where the desktop gives the streams no
// place of their own.

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// For each stream (its PipeWire node.name) the index of the monitor it shows among the
// monitors (their connector names, as "HEADLESS-1"; a stream beyond the monitors' number
// gets connectors.size(), no monitor): the one
// its node names as KWin names its nodes, "kwin-screencast-<connector>", else the next
// monitor no stream names, in order. KDE's portal gives the streams in the order the user
// picked the monitors, so the order alone is right only where no node names a monitor.
std::vector<std::size_t> monitors_of_streams(const std::vector<std::string>& node_names,
    const std::vector<std::string>& connectors);

}
