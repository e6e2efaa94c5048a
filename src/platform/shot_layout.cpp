#include "platform/shot_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

double shot_scale(const std::vector<LogicalOutput>& outputs)
{
    double scale = 1;
    for (const LogicalOutput& output : outputs) {
        if (std::isfinite(output.scale))
            scale = std::max(scale, output.scale);
    }
    return scale;
}

namespace {

std::int64_t scaled_edge(std::int64_t edge, double scale)
{
    double value = std::round(double(edge) * scale);
    constexpr double LOW = std::numeric_limits<std::int32_t>::min();
    constexpr double HIGH = std::numeric_limits<std::int32_t>::max();
    return std::int64_t(std::clamp(value, LOW, HIGH));
}

}

std::vector<ShotRect> place_in_shot(const std::vector<LogicalOutput>& outputs)
{
    const double scale = shot_scale(outputs);
    std::vector<ShotRect> placed;
    placed.reserve(outputs.size());
    for (const LogicalOutput& output : outputs) {
        std::int64_t left = scaled_edge(output.x, scale);
        std::int64_t top = scaled_edge(output.y, scale);
        std::int64_t right = scaled_edge(std::int64_t(output.x) + std::max(output.width, 0), scale);
        std::int64_t bottom = scaled_edge(std::int64_t(output.y) + std::max(output.height, 0), scale);
        placed.push_back({ std::int32_t(left), std::int32_t(top), std::uint32_t(std::max<std::int64_t>(right - left, 0)),
            std::uint32_t(std::max<std::int64_t>(bottom - top, 0)) });
    }
    return placed;
}

}
