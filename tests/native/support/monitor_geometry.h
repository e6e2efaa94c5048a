#pragma once

// Where a screen source places its monitors, in desktop coordinates, as a test compares them.

#include "platform/screen.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

struct Geometry {
    int x;
    int y;
    std::uint32_t width;
    std::uint32_t height;
    bool operator==(const Geometry&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Geometry& g)
    {
        return out << g.width << "x" << g.height << (g.x < 0 ? "" : "+") << g.x << (g.y < 0 ? "" : "+") << g.y;
    }
};

inline std::vector<Geometry> geometry_of(const std::vector<std::unique_ptr<platform::Monitor>>& monitors)
{
    std::vector<Geometry> list;
    for (auto& monitor : monitors)
        list.push_back({ monitor->x().value(), monitor->y().value(), monitor->width().value(), monitor->height().value() });
    return list;
}
