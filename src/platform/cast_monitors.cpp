#include "platform/cast_monitors.h"

#include <string_view>

namespace platform {

namespace {

constexpr std::string_view KWIN_NODE_PREFIX = "kwin-screencast-";

}

std::vector<std::size_t> monitors_of_streams(const std::vector<std::string>& node_names,
    const std::vector<std::string>& connectors)
{
    constexpr std::size_t NONE = std::size_t(-1);
    std::vector<std::size_t> chosen(node_names.size(), NONE);
    std::vector<bool> taken(connectors.size(), false);
    for (std::size_t i = 0; i < node_names.size(); ++i) {
        std::string_view name = node_names[i];
        if (!name.starts_with(KWIN_NODE_PREFIX))
            continue;
        name.remove_prefix(KWIN_NODE_PREFIX.size());
        for (std::size_t m = 0; m < connectors.size(); ++m) {
            // A monitor is shown by one stream: a second stream naming it is placed by order.
            if (!taken[m] && !connectors[m].empty() && connectors[m] == name) {
                chosen[i] = m;
                taken[m] = true;
                break;
            }
        }
    }
    std::size_t next = 0;
    for (auto& monitor : chosen) {
        if (monitor != NONE)
            continue;
        while (next < taken.size() && taken[next])
            ++next;
        monitor = next;
        if (next < taken.size())
            taken[next] = true;
    }
    return chosen;
}

}
